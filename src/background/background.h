#pragma once
#include "frame/forms.h"

namespace fx {

// "背景画像": choose a picture, draw it fitted in the background window, show it.
void Command12_Click(Forms& forms);
// The background command's steps once it has a file name, from the dialog or
// a file dropped on the background window.
void ShowBackground(Forms& forms, const std::string& fileName);
void Form3_Resize(BackgroundForm& Form3);

}  // namespace fx
