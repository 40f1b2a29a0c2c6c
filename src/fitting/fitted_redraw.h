#pragma once
#include "fitting/fit.h"
#include "frame/main_form.h"

namespace fx {

FittedSize FitPicture(const PictureBox& target, const PictureBox& source);
// The whole of the source stretched to width x height, centred in the target.
void StretchCentred(PictureBox& target, const PictureBox& source, std::int32_t width, std::int32_t height);

// The canvas cleared and the source picture drawn at a new fit, which is
// stored and sizes the capture buffer. No stroke is left to take back.
void FitCanvas(MainForm& Form1);
// The canvas cleared and the source picture drawn at the stored fit. No
// stroke is left to take back.
void RedrawCanvas(MainForm& Form1);

}  // namespace fx
