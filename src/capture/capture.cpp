/*
 * Copies the fitted picture from the canvas into a buffer, draws a thumbnail of the canvas, and
 * saves or copies the result. Command2_Click captures first and opens the save dialog only if that
 * worked. Picture4 links the steps: its picture is what both the save and the clipboard copy read,
 * so it stays available after a cancelled dialog.
 */
#include "capture/capture.h"

#include <algorithm>
#include <cctype>

#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"

namespace fx {

namespace {

void captureFittedRectangle(MainForm& Form1)
{
    const EditorState& s = Form1.state;
    PictureBox& buffer = Form1.Picture4;
    const PictureBox& canvas = Form1.Picture1;
    buffer.setAutoRedraw(true);
    SetStretchBltMode(buffer.hDC(), COLORONCOLOR);
    // The fitted picture is centred on the canvas, so the margins around it are left out. The
    // offsets are in pixels, hence the conversion from twips.
    const std::int32_t left = CentreOffset(TwipsToScreenPixels(canvas.ScaleWidth(), TwipsPerPixelX()), s.FitWidth);
    const std::int32_t top = CentreOffset(TwipsToScreenPixels(canvas.ScaleHeight(), TwipsPerPixelY()), s.FitHeight);
    StretchBlt(buffer.hDC(), 0, 0, s.FitWidth, s.FitHeight, canvas.hDC(), left, top, s.FitWidth, s.FitHeight, SRCCOPY);
    buffer.Refresh();
    buffer.setAutoRedraw(false);
}

void drawThumbnail(MainForm& Form1)
{
    PictureBox& thumbnail = Form1.Picture2;
    thumbnail.setAutoRedraw(true);
    // Clears the previous thumbnail, which could otherwise show around a new one of another shape.
    thumbnail.setPicture(LoadPicture());
    const FittedSize fit = FitPicture(thumbnail, Form1.Picture1);
    StretchCentred(thumbnail, Form1.Picture1, fit.width, fit.height);
    thumbnail.Refresh();
    thumbnail.setAutoRedraw(false);
}

// A typed extension names the type; any other name takes the type chosen.
PictureFormat formatOf(const std::string& path, short filterIndex)
{
    const std::size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder: "/a.b/photo" has no extension.
    std::string extension =
        dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Tested before the filter, so "x.bmp" stays BMP even with PNG chosen (index 2). "x.PNG" gives
    // PNG under either filter, and "x.jpg" follows the filter.
    if (extension == "bmp")
        return PictureFormat::Bmp;
    return extension == "png" || filterIndex == 2 ? PictureFormat::Png : PictureFormat::Bmp;
}

void saveCapture(MainForm& Form1)
{
    CommonDialog& dialog = Form1.CommonDialog2;
    try {
        dialog.Filter = "ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)|*.bmp|PNG ファイル(*.png)|*.png";
        // Filters count from 1, so each save starts at BMP whatever was chosen last time.
        dialog.FilterIndex = 1;
        dialog.InitDir = SaveFolder();
        dialog.DefaultExt = "bmp";
        dialog.Flags = OFN_OVERWRITEPROMPT;
        dialog.ShowSave();
        if (dialog.FileName() == "")
            return;
        Form1.state.SavePath = dialog.FileName();
        SavePicture(Form1.Picture4.picture(), Form1.state.SavePath, formatOf(dialog.FileName(), dialog.FilterIndex));
    } catch (const RuntimeError& e) {
        const std::string message = e.number() == ErrorNumber::InvalidPropertyValue
                                        ? "画像がありません。書き込みを中止します。"
                                        : e.description() + "書き込みを中止します。";
        MsgBox(message, 0, "注意");
    }
}

}  // namespace

std::string SaveFolder()
{
    const std::string own = AppPath();
    return IsWritableFolder(own) ? own : UserPicturesFolder();
}

void CaptureAndThumbnail(MainForm& Form1)
{
    captureFittedRectangle(Form1);
    drawThumbnail(Form1);
    // Comes last: if an earlier step throws, Picture4 keeps the picture of the previous capture.
    Form1.Picture4.setPicture(Form1.Picture4.Image());
}

void CopyCapture(MainForm& Form1)
{
    // With nothing captured yet, the clipboard keeps what it holds.
    if (!Form1.Picture4.picture().isEmpty())
        CopyToClipboard(Form1.Picture4.picture());
}

void Command2_Click(MainForm& Form1)
{
    // What shows through a hole that the screen would not give is not saved
    // as white: the user hears why, as for a failed save, and nothing is written.
    try {
        CaptureAndThumbnail(Form1);
    } catch (const RuntimeError& e) {
        if (e.number() != ErrorNumber::ScreenUnreadable)
            throw;
        MsgBox(e.description(), 0, "注意");
        return;
    }
    saveCapture(Form1);
}

}  // namespace fx
