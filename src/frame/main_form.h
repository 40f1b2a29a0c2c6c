#pragma once
#include "frame/editor_state.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace fx {

constexpr COLORREF ButtonColour = 0x00FFFFC0;

// The main window (caption "Fenestrix Ver2.0") with its controls, created in tab order, and its state;
// docs/architecture.md has each button's handler.
struct MainForm : Form {
    MainForm();

    PictureBox Picture1;         // the canvas
    PictureBox Picture2;         // the thumbnail box
    CommandButton Command2;      // ｷｬﾌﾟﾁｬｰ: the capture
    CommandButton Command5;      // 画像を開く: opens the foreground picture
    CommandButton Command6;      // 穴あけ: punches the holes
    CommandButton Command1;      // やりなおし: closes the holes
    PictureBox Picture3;         // the source picture box, hidden
    CommandButton Command7;      // ﾌﾞﾗｼ 大: the 20-pixel brush
    CommandButton Command8;      // ﾌﾞﾗｼ 小: the 5-pixel brush
    CommandButton Command10;     // やりなおし: redraws the picture without the strokes
    CommandButton Command12;     // 背景画像: opens the background window
    PictureBox Picture4;         // the capture buffer, hidden, inside the canvas
    CommonDialog CommonDialog1;  // opens pictures
    CommonDialog CommonDialog2;  // saves the capture
    EditorState state;
};

// The background window.
struct BackgroundForm : Form {
    BackgroundForm();

    PictureBox Picture1;  // the background canvas
    PictureBox source;    // the background picture, hidden: the main window keeps its own
};

void Form1_Load(MainForm& Form1);

// The brush of `BrushSize`: its button checked, its outline as the pointer
// over the canvas (a small cross before a brush is chosen).
void ShowBrush(MainForm& Form1);

// The capture buffer's inner area is the stored fit, whatever the DPI.
void SizeCaptureBuffer(MainForm& Form1);

}  // namespace fx
