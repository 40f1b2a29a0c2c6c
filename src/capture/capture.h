#pragma once
#include "frame/main_form.h"

namespace fx {

// "ｷｬﾌﾟﾁｬｰ": what the screen shows over the fitted picture into the capture
// buffer, a thumbnail of the whole canvas, then the save.
void Command2_Click(MainForm& Form1);

// The first two stages: the screen over the fitted picture into the capture
// buffer, the thumbnail, and the buffer's image as its picture.
void CaptureAndThumbnail(MainForm& Form1);

// Ctrl+C: the last capture, as the thumbnail shows it, onto the clipboard;
// nothing before the first capture.
void CopyCapture(MainForm& Form1);

// The folder the save dialog starts in: the program's own where the user can
// write there, else the user's pictures folder.
std::string SaveFolder();

}  // namespace fx
