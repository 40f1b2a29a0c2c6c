/*
 * Builds both windows from fixed positions in twips and keeps two things in step with the editor
 * state: the capture buffer's size with the stored fit, and the brush buttons and pointer with
 * BrushSize. SizeCaptureBuffer has to run again after each change of the fit, as it reads the fit
 * only when called.
 */
#include "frame/main_form.h"

#include "platform/ui/application.h"

namespace fx {

namespace {

BoxStyle box(float left, float top, float width, float height, Border border)
{
    BoxStyle s;
    s.left = left;
    s.top = top;
    s.width = width;
    s.height = height;
    s.border = border;
    return s;
}

BoxStyle hidden(BoxStyle s, bool autoRedraw, bool autoSize)
{
    s.visible = false;
    s.autoRedraw = autoRedraw;
    s.autoSize = autoSize;
    return s;
}
}  // namespace

// Members are built in the order the struct declares them, whatever the order of this list, and
// that order is the tab order. Picture4 takes Picture1 as its parent, so it has to be declared
// after it; its position is relative to the canvas.
MainForm::MainForm()
    : Form("Fenestrix Ver2.0", 7755, 5025),
      Picture1(*this, box(120, 120, 6495, 4815, Border::Flat)),
      Picture2(*this, box(6720, 4080, 975, 705, Border::Flat)),
      Command2(*this, "ｷｬﾌﾟﾁｬｰ", 6720, 3600, 975, 375, ButtonColour),
      Command5(*this, "画像を開く", 6720, 120, 975, 375, ButtonColour),
      Command6(*this, "穴あけ", 6720, 2040, 975, 375, ButtonColour),
      Command1(*this, "やりなおし", 6720, 2400, 975, 375, ButtonColour),
      Picture3(*this, hidden(box(3090, 990, 810, 810, Border::Sunken3D), true, true)),
      Command7(*this, "ﾌﾞﾗｼ 大", 6720, 720, 975, 375, ButtonColour),
      Command8(*this, "ﾌﾞﾗｼ 小", 6720, 1080, 975, 375, ButtonColour),
      Command10(*this, "やりなおし", 6720, 1440, 975, 375, ButtonColour),
      Command12(*this, "背景画像", 6720, 3000, 975, 375, ButtonColour),
      Picture4(Picture1, hidden(box(960, 2280, 1095, 855, Border::Sunken3D), false, false))
{
    // Both buttons carry the same caption, so only the descriptions tell them apart for assistive
    // tools.
    Command10.setAccessibleDescription("画像を描き直し、ブラシで塗ったところを消します");
    Command1.setAccessibleDescription("「穴あけ」であけた穴をふさぎます");
    // What each button does and its key, while the pointer rests on it; the
    // two "やりなおし" in the words of their descriptions.
    Command5.setToolTip("前景の画像を開いて、キャンバスに合わせて表示します (Ctrl+O)");
    // The 20 here and the 5 below are the sizes ShowBrush compares with; change them together.
    Command7.setToolTip("ブラシの太さを 20 画素にします (] で太く、[ で細く、Shift を押しながら塗ると消しゴム)");
    Command8.setToolTip("ブラシの太さを 5 画素にします (] で太く、[ で細く、Shift を押しながら塗ると消しゴム)");
    Command10.setToolTip("画像を描き直し、ブラシで塗ったところを消します (Ctrl+Z で元に戻せます)");
    Command6.setToolTip("キャンバスの黒いところをすべて、ウィンドウの穴にします");
    Command1.setToolTip("「穴あけ」であけた穴をふさぎます");
    Command12.setToolTip("背景の画像を開いて、別のウィンドウに表示します (Ctrl+B)");
    Command2.setToolTip("画像の上に画面が見せているものを取り込み、ファイルに保存します (Ctrl+S、Ctrl+C でコピー)");
}

BackgroundForm::BackgroundForm()
    : Form("Fenestrix", 5550, 4200),
      Picture1(*this, box(120, 120, 5295, 3975, Border::Flat)),
      source(*this, hidden(box(120, 120, 810, 810, Border::Sunken3D), true, true))
{
}

void SizeCaptureBuffer(MainForm& Form1)
{
    PictureBox& buffer = Form1.Picture4;
    // The border is outer less inner size, measured before either side is set. With 60 twips of
    // border, 15 twips per pixel and a FitWidth of 300, the outer width becomes 4560, leaving 4500
    // inside, which is 300 pixels.
    const double borderX = static_cast<double>(buffer.Width()) - buffer.ScaleWidth();
    const double borderY = static_cast<double>(buffer.Height()) - buffer.ScaleHeight();
    buffer.setWidth(static_cast<float>(static_cast<double>(TwipsPerPixelX()) * Form1.state.FitWidth + borderX));
    buffer.setHeight(static_cast<float>(static_cast<double>(TwipsPerPixelY()) * Form1.state.FitHeight + borderY));
}

void Form1_Load(MainForm& Form1)
{
    Form1.Picture1.setPicture(LoadPicture());
    // While the fit is still its initial 0 x 0, this shrinks the buffer to its border alone.
    SizeCaptureBuffer(Form1);
    Form1.Picture4.setVisible(false);
    ShowBrush(Form1);
}

void ShowBrush(MainForm& Form1)
{
    // A size other than 20 or 5, such as 12, leaves both buttons unchecked, while the pointer
    // still follows it.
    Form1.Command7.setChecked(Form1.state.BrushSize == 20);
    Form1.Command8.setChecked(Form1.state.BrushSize == 5);
    Form1.Picture1.setBrushPointer(Form1.state.BrushSize);
}

}  // namespace fx
