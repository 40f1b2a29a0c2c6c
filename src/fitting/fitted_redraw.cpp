/*
 * Fits the hidden source box's picture into the canvas, draws it centred and records what undo
 * needs to take the change back. RefitCanvas stores a new fit in the shared state before it sizes
 * the capture buffer and draws, since both steps read it from there; RedrawCanvas draws at the fit
 * already stored. Strokes leave the state for an undo step before the canvas is redrawn, so the
 * state and the bare canvas agree.
 */
#include "fitting/fitted_redraw.h"

#include <algorithm>

#include "frame/units.h"
#include "platform/ui/application.h"

namespace fx {

namespace {
// Four bytes a pixel, so a 10000 x 8000 picture counts 320,000,000 bytes. That is more than
// UndoBytes (268,435,456), and push then clears the whole history instead of keeping the step.
std::size_t pictureBytes(const Picture& p) { return static_cast<std::size_t>(p.width()) * p.height() * 4; }

SourcePicture sourceOf(const MainForm& Form1)
{
    return {Form1.Picture3.picture(), Form1.Picture3.Width(), Form1.Picture3.Height()};
}

// The strokes leave the canvas as one step that can bring them back.
void WipeStrokes(MainForm& Form1)
{
    EditorState& s = Form1.state;
    if (s.Strokes.empty())
        return;
    CanvasStep step;
    step.kind = CanvasStep::Kind::Wipe;
    step.strokes = std::move(s.Strokes);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    s.Strokes.clear();
    // Measured before the push: within one call, the step could be moved away before its strokes
    // were counted.
    const std::size_t bytes = strokeBytes(step.strokes);
    s.CanvasUndo.push(std::move(step), bytes);
}
}  // namespace

FittedSize FitPicture(const PictureBox& target, const PictureBox& source)
{
    return fitSize(target.ScaleWidth(), target.ScaleHeight(), source.ScaleWidth(), source.ScaleHeight(),
                   TwipsPerPixelX(), TwipsPerPixelY());
}

void StretchCentred(PictureBox& target, const PictureBox& source, std::int32_t width, std::int32_t height)
{
    // This mode drops or repeats pixels without blending them, so scaling adds no colours; the
    // hole search depends on exact black.
    SetStretchBltMode(target.hDC(), COLORONCOLOR);
    const std::int32_t targetWidth = TwipsToScreenPixels(target.ScaleWidth(), TwipsPerPixelX());
    const std::int32_t targetHeight = TwipsToScreenPixels(target.ScaleHeight(), TwipsPerPixelY());
    const std::int32_t sourceWidth = TwipsToScreenPixels(source.ScaleWidth(), TwipsPerPixelX());
    const std::int32_t sourceHeight = TwipsToScreenPixels(source.ScaleHeight(), TwipsPerPixelY());
    const std::int32_t x = CentreOffset(targetWidth, width);
    const std::int32_t y = CentreOffset(targetHeight, height);
    StretchBlt(target.hDC(), x, y, width, height, source.hDC(), 0, 0, sourceWidth, sourceHeight, SRCCOPY);
}

// The same offsets StretchCentred draws at.
CanvasFit FittedArea(const MainForm& Form1)
{
    // The offsets use the canvas's present size with the stored fit, so they match the drawn
    // picture only if every resize is followed by a refit.
    const PictureBox& canvas = Form1.Picture1;
    const PictureBox& source = Form1.Picture3;
    CanvasFit fit;
    fit.width = Form1.state.FitWidth;
    fit.height = Form1.state.FitHeight;
    fit.left = CentreOffset(TwipsToScreenPixels(canvas.ScaleWidth(), TwipsPerPixelX()), fit.width);
    fit.top = CentreOffset(TwipsToScreenPixels(canvas.ScaleHeight(), TwipsPerPixelY()), fit.height);
    fit.pictureWidth = TwipsToScreenPixels(source.ScaleWidth(), TwipsPerPixelX());
    fit.pictureHeight = TwipsToScreenPixels(source.ScaleHeight(), TwipsPerPixelY());
    return fit;
}

void DrawFittedPicture(MainForm& Form1)
{
    Form1.Picture1.setAutoRedraw(true);
    Form1.Picture1.setPicture(LoadPicture());
    StretchCentred(Form1.Picture1, Form1.Picture3, Form1.state.FitWidth, Form1.state.FitHeight);
    // Taken before any stroke is drawn over the picture, so the eraser has a bare canvas to copy
    // from.
    Form1.state.FittedCanvas = Form1.Picture1.Image();
    Form1.Picture1.Refresh();
    Form1.Picture1.setAutoRedraw(false);
}

void RefitCanvas(MainForm& Form1)
{
    EditorState& s = Form1.state;
    const FittedSize fit = FitPicture(Form1.Picture1, Form1.Picture3);
    s.FitHeight = fit.height;
    s.FitWidth = fit.width;
    SizeCaptureBuffer(Form1);
    DrawFittedPicture(Form1);
}

void FitCanvas(MainForm& Form1)
{
    // The wiped strokes are in picture pixels, so their undo step stays valid under the new fit.
    WipeStrokes(Form1);
    RefitCanvas(Form1);
}

void RedrawCanvas(MainForm& Form1)
{
    WipeStrokes(Form1);
    DrawFittedPicture(Form1);
}

void ShowNewPicture(MainForm& Form1, const Picture& picture)
{
    EditorState& s = Form1.state;
    CanvasStep step;
    step.kind = CanvasStep::Kind::Open;
    // Copied before setPicture replaces the picture and may change the box's size.
    step.before = sourceOf(Form1);
    step.strokes = std::move(s.Strokes);
    s.Strokes.clear();
    Form1.Picture3.setPicture(picture);
    step.after = sourceOf(Form1);
    // One of the two pictures is always the one the canvas shows: the step
    // holds the other one beside it.
    const std::size_t bytes =
        std::max(pictureBytes(step.before.picture), pictureBytes(step.after.picture)) + strokeBytes(step.strokes);
    // Pushed even when there were no strokes, unlike a wipe, because the picture itself has
    // changed.
    s.CanvasUndo.push(std::move(step), bytes);
    RefitCanvas(Form1);
}

}  // namespace fx
