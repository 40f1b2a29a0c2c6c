/*
 * Responds to a new size of the main window. The holes are closed first, whatever the size, and
 * resizeAction then chooses between doing nothing, one correction and a full layout.
 */
#include "app/form1_resize.h"

#include "fitting/fitted_redraw.h"
#include "frame/resize_layout.h"
#include "holes/punch.h"

namespace fx {

void Form1_Resize(MainForm& Form1)
{
    Command1_Click(Form1);
    switch (resizeAction(Form1.WindowState(), Form1.Width(), Form1.Height(), Form1Minimum)) {
    // One call corrects one dimension at most: at 6000 x 5000 twips the width becomes 7000 and the
    // height is left alone.
    case ResizeAction::Stop: return;
    case ResizeAction::SetMinimumWidth: Form1.setWidth(Form1Minimum.width); return;
    case ResizeAction::SetMinimumHeight: Form1.setHeight(Form1Minimum.height); return;
    case ResizeAction::Layout: break;
    }
    const Form1Layout layout = form1Layout(Form1.Width(), Form1.Height(), Form1.ScaleHeight());
    Form1.Picture1.setWidth(layout.canvasWidth);
    Form1.Picture1.setHeight(layout.canvasHeight);
    for (CommandButton* button : {&Form1.Command1, &Form1.Command2, &Form1.Command5, &Form1.Command6, &Form1.Command7,
                                  &Form1.Command8, &Form1.Command10, &Form1.Command12})
        button->setLeft(layout.controlsLeft);
    Form1.Picture2.setLeft(layout.controlsLeft);
    // Last, because the fit is computed from the canvas size set above.
    FitCanvas(Form1);
}

}  // namespace fx
