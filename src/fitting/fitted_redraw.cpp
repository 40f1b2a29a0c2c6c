/*
 * Draws one picture box into another, centred and in proportion. FitCanvas computes a new fit,
 * stores it and then calls RedrawCanvas, which relies on the stored fit alone and can be used by
 * itself to repaint. The capture code reads the same stored fit to find the picture on the canvas.
 */
#include "fitting/fitted_redraw.h"

#include "frame/units.h"
#include "platform/ui/application.h"

namespace fx {

FittedSize FitPicture(const PictureBox& target, const PictureBox& source)
{
    return fitSize(target.ScaleWidth(), target.ScaleHeight(), source.ScaleWidth(), source.ScaleHeight(),
                   TwipsPerPixelX(), TwipsPerPixelY());
}

void StretchCentred(PictureBox& target, const PictureBox& source, std::int32_t width, std::int32_t height)
{
    SetStretchBltMode(target.hDC(), COLORONCOLOR);
    // The boxes report twips but StretchBlt takes pixels, so the sizes are converted before
    // centring.
    const std::int32_t targetWidth = TwipsToScreenPixels(target.ScaleWidth(), TwipsPerPixelX());
    const std::int32_t targetHeight = TwipsToScreenPixels(target.ScaleHeight(), TwipsPerPixelY());
    const std::int32_t sourceWidth = TwipsToScreenPixels(source.ScaleWidth(), TwipsPerPixelX());
    const std::int32_t sourceHeight = TwipsToScreenPixels(source.ScaleHeight(), TwipsPerPixelY());
    const std::int32_t x = CentreOffset(targetWidth, width);
    const std::int32_t y = CentreOffset(targetHeight, height);
    StretchBlt(target.hDC(), x, y, width, height, source.hDC(), 0, 0, sourceWidth, sourceHeight, SRCCOPY);
}

void FitCanvas(MainForm& Form1)
{
    EditorState& s = Form1.state;
    const FittedSize fit = FitPicture(Form1.Picture1, Form1.Picture3);
    s.FitHeight = fit.height;
    s.FitWidth = fit.width;
    // After the fit is stored, because the buffer's size is computed from it.
    SizeCaptureBuffer(Form1);
    RedrawCanvas(Form1);
}

void RedrawCanvas(MainForm& Form1)
{
    // The strokes' old pixels must not come back over the new drawing.
    Form1.state.StrokeUndo.clear();
    Form1.Picture1.setAutoRedraw(true);
    Form1.Picture1.setPicture(LoadPicture());
    StretchCentred(Form1.Picture1, Form1.Picture3, Form1.state.FitWidth, Form1.state.FitHeight);
    Form1.Picture1.Refresh();
    // Left off afterwards: the capture reads the canvas without setting this mode itself.
    Form1.Picture1.setAutoRedraw(false);
}

}  // namespace fx
