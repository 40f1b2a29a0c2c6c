/*
 * Takes a picture from the dialog, a file name or the clipboard and passes it to ShowNewPicture,
 * which fits it and records the undo step.
 */
#include "fitting/open_redraw.h"

#include "fitting/fitted_redraw.h"
#include "platform/ui/clipboard.h"

namespace fx {

void SetPictureFilter(CommonDialog& dialog)
{
    // The second entry: the other names of the same formats, and the other
    // formats the loader opens.
    dialog.Filter = "画像ﾌｧｲﾙ(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif|"
                    "その他の画像ファイル(*.jpeg;*.jpe;*.jfif;*.dib;*.png;*.webp;*.tif;*.tiff)|"
                    "*.jpeg;*.jpe;*.jfif;*.dib;*.png;*.webp;*.tif;*.tiff";
    dialog.FilterIndex = 1;
    dialog.Flags = OFN_FILEMUSTEXIST;
}

void Command5_Click(MainForm& Form1)
{
    SetPictureFilter(Form1.CommonDialog1);
    Form1.CommonDialog1.ShowOpen();
    // Without a name, ImagePath, the picture and the undo history stay as they were.
    if (Form1.CommonDialog1.FileName() == "")
        return;
    OpenPicture(Form1, Form1.CommonDialog1.FileName());
}

void OpenPicture(MainForm& Form1, const std::string& fileName)
{
    Form1.state.ImagePath = fileName;
    ShowNewPicture(Form1, LoadPicture(Form1.state.ImagePath));
}

void PastePicture(MainForm& Form1)
{
    const Picture pasted = PictureFromClipboard();
    // Going on would put an empty picture in the source box and record a step for it.
    if (pasted.isEmpty())
        return;
    ShowNewPicture(Form1, pasted);
}

// With no strokes left, a further click redraws but adds no undo step.
void Command10_Click(MainForm& Form1) { RedrawCanvas(Form1); }

}  // namespace fx
