#include "painting/strokes.h"

#include "frame/units.h"
#include "platform/ui/application.h"

namespace fx {

namespace {
// A pen still owned by an unfinished stroke is released before its handle is
// lost, so every pen is released exactly once whatever order the events come in.
void releasePen(EditorState& s)
{
    if (s.PenHandle != 0)
        DeleteObject(s.PenHandle);
    s.PenHandle = 0;
}
}  // namespace

void Command7_Click(MainForm& Form1)
{
    Form1.state.BrushSize = 20;
    ShowBrush(Form1);
}

void Command8_Click(MainForm& Form1)
{
    Form1.state.BrushSize = 5;
    ShowBrush(Form1);
}

void Picture1_MouseDown(MainForm& Form1, int, int, float x, float y)
{
    EditorState& s = Form1.state;
    releasePen(s);
    // A second button during a stroke goes on with the same stroke.
    if (s.Drawing == False)
        Form1.Picture1.beginChange();
    s.Drawing = True;
    Form1.Picture1.setAutoRedraw(true);
    s.PenStyle = PS_SOLID;
    s.PenWidth = s.BrushSize;
    s.PenColor = RGB(0, 0, 0);
    s.PenHandle = CreatePen(s.PenStyle, s.PenWidth, s.PenColor);
    const std::int32_t py = TwipsToPixelsRounded(y, TwipsPerPixelY());
    const std::int32_t px = TwipsToPixelsRounded(x, TwipsPerPixelX());
    MoveToEx(Form1.Picture1.hDC(), px, py, &s.LastPoint);
}

void Picture1_MouseMove(MainForm& Form1, int, int, float x, float y)
{
    EditorState& s = Form1.state;
    if (s.Drawing == False)
        return;
    const std::int32_t py = TwipsToPixelsRounded(y, TwipsPerPixelY());
    const std::int32_t px = TwipsToPixelsRounded(x, TwipsPerPixelX());
    SelectObject(Form1.Picture1.hDC(), s.PenHandle);
    LineTo(Form1.Picture1.hDC(), px, py);
    Form1.Picture1.Refresh();
}

void Picture1_MouseUp(MainForm& Form1, int, int, float, float)
{
    EditorState& s = Form1.state;
    s.Drawing = False;
    Form1.Picture1.setAutoRedraw(false);
    releasePen(s);
    const ImageChange change = Form1.Picture1.endChange();
    if (!change.isEmpty())
        s.StrokeUndo.push(change, change.bytes());
}

void UndoStroke(MainForm& Form1)
{
    if (Form1.state.Drawing != False)
        return;
    const std::optional<ImageChange> last = Form1.state.StrokeUndo.pop();
    if (!last)
        return;
    Form1.Picture1.setAutoRedraw(true);
    Form1.Picture1.undoChange(*last);
    Form1.Picture1.Refresh();
    Form1.Picture1.setAutoRedraw(false);
}

}  // namespace fx
