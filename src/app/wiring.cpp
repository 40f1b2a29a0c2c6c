/*
 * Joins the windows' events, shortcuts and file drops to the functions that carry them out. Form1
 * is wired at once, the background window through a hook that receives it as a BackgroundForm. The
 * lambdas hold references to the forms, so `forms` must outlive every event.
 */
#include "app/wiring.h"

#include "app/form1_resize.h"
#include "background/background.h"
#include "capture/capture.h"
#include "fitting/open_redraw.h"
#include "holes/punch.h"
#include "painting/strokes.h"
#include "platform/errors.h"
#include "platform/ui/application.h"

namespace fx {

namespace {
// A drop of several files is refused: the commands open one picture.
const std::string& onlyFile(const std::vector<std::string>& paths)
{
    // An empty list is refused too, which keeps front() valid. The reference returned points into
    // the caller's list and lasts only as long as that list.
    if (paths.size() != 1)
        throw RuntimeError(ErrorNumber::PathAccess, "ファイルは一つずつドロップしてください。");
    return paths.front();
}
}  // namespace

void wire(Forms& forms)
{
    MainForm& f = forms.Form1;
    f.Load = [&f] { Form1_Load(f); };
    f.Resize = [&f] { Form1_Resize(f); };
    f.Command5.Click = [&f] { Command5_Click(f); };
    f.Command10.Click = [&f] { Command10_Click(f); };
    f.Command7.Click = [&f] { Command7_Click(f); };
    f.Command8.Click = [&f] { Command8_Click(f); };
    f.Picture1.MouseDown = [&f](int b, int s, float x, float y) { Picture1_MouseDown(f, b, s, x, y); };
    f.Picture1.MouseMove = [&f](int b, int s, float x, float y) { Picture1_MouseMove(f, b, s, x, y); };
    f.Picture1.MouseUp = [&f](int b, int s, float x, float y) { Picture1_MouseUp(f, b, s, x, y); };
    f.Command6.Click = [&f] { Command6_Click(f); };
    f.Command1.Click = [&f] { Command1_Click(f); };
    // Takes all the forms, not just Form1, because the command also works on the background
    // window.
    f.Command12.Click = [&forms] { Command12_Click(forms); };
    f.Command2.Click = [&f] { Command2_Click(f); };
    // onlyFile throws before OpenPicture is entered, so a refused drop leaves the current picture
    // as it was.
    f.FilesDropped = [&f](const std::vector<std::string>& paths) { OpenPicture(f, onlyFile(paths)); };
    f.Command5.setShortcut("Ctrl+O");
    f.Command12.setShortcut("Ctrl+B");
    f.Command2.setShortcut("Ctrl+S");
    f.addShortcut("Ctrl+Z", [&f] { UndoCanvas(f); });
    f.addShortcut("Ctrl+Shift+Z", [&f] { RedoCanvas(f); });
    f.addShortcut("Ctrl+Y", [&f] { RedoCanvas(f); });
    f.addShortcut("]", [&f] { BrushLarger(f); });
    f.addShortcut("[", [&f] { BrushSmaller(f); });
    f.addShortcut("Ctrl+C", [&f] { CopyCapture(f); });
    f.addShortcut("Ctrl+V", [&f] { PastePicture(f); });
    f.addShortcut("Ctrl+Q", CloseAllWindows);
    // Shortcuts added to Form1 are not relied on here: Ctrl+Q is registered again for this window.
    // Its drops go to ShowBackground, so they change the background and not the foreground
    // picture.
    forms.form3Created = [&forms](BackgroundForm& f3) {
        f3.addShortcut("Ctrl+Q", CloseAllWindows);
        f3.Resize = [&f3] { Form3_Resize(f3); };
        f3.FilesDropped = [&forms](const std::vector<std::string>& paths) { ShowBackground(forms, onlyFile(paths)); };
    };
}

}  // namespace fx
