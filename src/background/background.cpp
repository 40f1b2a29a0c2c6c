/*
 * Shows a second picture in a window behind the main one. A name from the dialog or from a drop
 * goes through ShowBackground, which keeps the loaded picture in the window's hidden `source` box.
 * Each drawing starts again from that box, so repeated resizing does not degrade the picture.
 */
#include "background/background.h"

#include "fitting/fitted_redraw.h"
#include "fitting/open_redraw.h"
#include "frame/resize_layout.h"

namespace fx {

namespace {
// The background canvas cleared and the source picture drawn fitted into it.
void drawBackground(PictureBox& canvas, const PictureBox& source)
{
    // Cleared first, or parts of the former drawing would remain beside a picture that does not
    // fill the canvas.
    canvas.setPicture(LoadPicture());
    const FittedSize fit = FitPicture(canvas, source);
    StretchCentred(canvas, source, fit.width, fit.height);
    canvas.Refresh();
}
}  // namespace

void Command12_Click(Forms& forms)
{
    MainForm& Form1 = forms.Form1;
    SetPictureFilter(Form1.CommonDialog1);
    Form1.CommonDialog1.ShowOpen();
    // An empty name means that no file was chosen; the current background stays.
    if (Form1.CommonDialog1.FileName() == "")
        return;
    ShowBackground(forms, Form1.CommonDialog1.FileName());
}

void ShowBackground(Forms& forms, const std::string& fileName)
{
    forms.Form1.state.BackgroundPath = fileName;
    // Loaded before the window is first referred to: a picture that cannot
    // be read leaves the window uncreated.
    const Picture picture = LoadPicture(forms.Form1.state.BackgroundPath);
    BackgroundForm& Form3 = forms.Form3();
    // The source box is filled before drawing, because the fit is computed from its size.
    Form3.source.setPicture(picture);
    Form3.Picture1.setAutoRedraw(true);
    drawBackground(Form3.Picture1, Form3.source);
    Form3.ShowBehind(forms.Form1);
}

void Form3_Resize(BackgroundForm& Form3)
{
    // Set ahead of the switch, so it holds on the early returns too.
    Form3.Picture1.setAutoRedraw(true);
    switch (resizeAction(Form3.WindowState(), Form3.Width(), Form3.Height(), Form3Minimum)) {
    case ResizeAction::Stop: return;
    case ResizeAction::SetMinimumWidth: Form3.setWidth(Form3Minimum.width); return;
    case ResizeAction::SetMinimumHeight: Form3.setHeight(Form3Minimum.height); return;
    case ResizeAction::Layout: break;
    }
    // Reached with an acceptable or maximised size only; the canvas is resized before the picture
    // is fitted to it.
    const Form3Layout layout = form3Layout(Form3.Width(), Form3.Height(), Form3.ScaleHeight());
    Form3.Picture1.setWidth(layout.canvasWidth);
    Form3.Picture1.setHeight(layout.canvasHeight);
    drawBackground(Form3.Picture1, Form3.source);
}

}  // namespace fx
