#pragma once
#include "frame/main_form.h"

namespace fx {

// "ﾌﾞﾗｼ 大" and "ﾌﾞﾗｼ 小": the width of the next stroke, shown by the
// chosen button and by the pointer's outline over the canvas.
void Command7_Click(MainForm& Form1);
void Command8_Click(MainForm& Form1);
// `]` and `[`: the next brush width up or down.
void BrushLarger(MainForm& Form1);
void BrushSmaller(MainForm& Form1);

// A press starts a pure black stroke into the canvas's persistent image, each
// move draws a segment, the release ends it. With Shift held at the press
// the stroke is the eraser's: it brings the fitted picture back under the
// brush. Positions are twips.
void Picture1_MouseDown(MainForm& Form1, int button, int shift, float x, float y);
void Picture1_MouseMove(MainForm& Form1, int button, int shift, float x, float y);
void Picture1_MouseUp(MainForm& Form1, int button, int shift, float x, float y);

// Ctrl+Z: the canvas as it was before its last change kept (a stroke, the
// first "やりなおし", a resize's redraw, a new picture); Ctrl+Shift+Z and
// Ctrl+Y: that change made again. The window's holes stay as they are.
void UndoCanvas(MainForm& Form1);
void RedoCanvas(MainForm& Form1);

}  // namespace fx
