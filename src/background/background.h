#pragma once
#include "frame/forms.h"

namespace fx {

// "背景画像": choose a picture, draw it fitted in the background window, show it.
void Command12_Click(Forms& forms);
void Form3_Resize(Forms& forms);

}  // namespace fx
