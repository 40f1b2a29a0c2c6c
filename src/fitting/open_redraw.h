#pragma once
#include "frame/main_form.h"

namespace fx {

// "画像を開く": choose a picture and show it fitted in the canvas.
void Command5_Click(MainForm& Form1);
// The open command's steps once it has a file name, from the dialog, the
// command line or a file dropped on the window.
void OpenPicture(MainForm& Form1, const std::string& fileName);
// Ctrl+V: the clipboard's image opened as the picture, as a file would be;
// nothing happens when the clipboard holds no image. No file name is kept.
void PastePicture(MainForm& Form1);
// "やりなおし": the picture again at the stored fit, without the strokes.
void Command10_Click(MainForm& Form1);

// The open dialog settings that the open and background commands share.
void SetPictureFilter(CommonDialog& dialog);

}  // namespace fx
