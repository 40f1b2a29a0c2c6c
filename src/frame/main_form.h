#pragma once
#include "frame/editor_state.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace fx {

constexpr COLORREF ButtonColour = 0x00FFFFC0;

// The main window with its controls, created in tab order, and its state.
struct MainForm : Form {
    MainForm();

    PictureBox Picture1;  // the canvas
    PictureBox Picture2;  // the thumbnail box
    CommandButton Command2;
    CommandButton Command5;
    CommandButton Command6;
    CommandButton Command1;
    PictureBox Picture3;  // the source picture box, hidden
    CommandButton Command7;
    CommandButton Command8;
    CommandButton Command10;
    CommandButton Command12;
    PictureBox Picture4;  // the capture buffer, hidden, inside the canvas
    CommonDialog CommonDialog1;
    CommonDialog CommonDialog2;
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
