#pragma once
#include "fitting/fit.h"
#include "frame/main_form.h"

namespace fx {

FittedSize FitPicture(const PictureBox& target, const PictureBox& source);
// The whole of the source stretched to width x height, centred in the target.
void StretchCentred(PictureBox& target, const PictureBox& source, std::int32_t width, std::int32_t height);

// Where the stored fit puts the source picture on the canvas, and the
// picture's own size: what maps strokes between the two.
CanvasFit FittedArea(const MainForm& Form1);

// The canvas cleared and the source picture drawn at the stored fit, which
// is kept as what the eraser brings back. The strokes are not drawn.
void DrawFittedPicture(MainForm& Form1);
// A new fit worked out for the source picture and stored, the capture buffer
// sized from it, and the picture drawn there. The strokes are not drawn.
void RefitCanvas(MainForm& Form1);

// The canvas drawn afresh without its strokes, at a new fit (a resize) or at
// the stored one (the first "やりなおし"): one step that can be taken back,
// where there were strokes.
void FitCanvas(MainForm& Form1);
void RedrawCanvas(MainForm& Form1);

// A new picture in the source box, fitted on the canvas without strokes: one
// step that takes back to the picture before, with its strokes.
void ShowNewPicture(MainForm& Form1, const Picture& picture);

}  // namespace fx
