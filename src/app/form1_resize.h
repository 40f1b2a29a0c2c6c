#pragma once
#include "frame/main_form.h"

namespace fx {

// Takes the holes away, keeps the minimum size, lays the controls out and
// draws the picture fitted anew.
void Form1_Resize(MainForm& Form1);

}  // namespace fx
