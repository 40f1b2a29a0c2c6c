#pragma once
#include "frame/main_form.h"

namespace fx {

// "穴あけ": every pure black pixel the canvas displays becomes a hole in the
// main window.
void Command6_Click(MainForm& Form1);
// "やりなおし": the main window gets back its whole rectangle.
void Command1_Click(MainForm& Form1);

}  // namespace fx
