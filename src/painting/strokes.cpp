/*
 * Turns pointer events into strokes on the canvas and replays them for undo and redo. A press
 * opens CurrentStroke and makes a pen, moves draw and record segments, and the release files the
 * stroke in both Strokes and CanvasUndo. Points and widths are recorded in the picture's terms, so
 * a stroke can be drawn again on a different fit. Undo rebuilds the canvas from the picture and
 * the strokes left, while redo of a stroke only draws that one on top.
 */
#include "painting/strokes.h"

#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "painting/brush_sizes.h"
#include "platform/ui/application.h"

namespace fx {

namespace {
constexpr int ShiftMask = 1;

// A pen still owned by an unfinished stroke is released before its handle is
// lost, so every pen is released exactly once whatever order the events come in.
void releasePen(EditorState& s)
{
    if (s.PenHandle != 0)
        DeleteObject(s.PenHandle);
    s.PenHandle = 0;
}

HPEN CreateStrokePen(const EditorState& s, int width, bool erase)
{
    // The eraser's pen takes its paint from FittedCanvas, so the picture has to be fitted before
    // strokes are drawn again.
    return erase ? CreatePicturePen(width, s.FittedCanvas) : CreatePen(PS_SOLID, width, RGB(0, 0, 0));
}

CanvasPoint pixelOf(float x, float y)
{
    const std::int32_t py = TwipsToPixelsRounded(y, TwipsPerPixelY());
    const std::int32_t px = TwipsToPixelsRounded(x, TwipsPerPixelX());
    return {px, py};
}

// A stroke drawn again as the pointer drew it, on the fit the canvas has now.
void DrawStroke(MainForm& Form1, const Stroke& stroke, const CanvasFit& fit)
{
    for (const StrokeLine& line : stroke.lines) {
        const HPEN pen = CreateStrokePen(Form1.state, widthOnCanvas(fit, line.width), line.erase);
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const CanvasPoint p = toCanvas(fit, line.points[i]);
            // The first point only sets the position, so a line of one point draws nothing.
            if (i == 0) {
                MoveToEx(Form1.Picture1.hDC(), p.x, p.y, nullptr);
                continue;
            }
            SelectObject(Form1.Picture1.hDC(), pen);
            LineTo(Form1.Picture1.hDC(), p.x, p.y);
        }
        DeleteObject(pen);
    }
}

void DrawStrokes(MainForm& Form1, const std::vector<Stroke>& strokes)
{
    // The fit is read once for the whole list, so a refit has to come before this call.
    const CanvasFit fit = FittedArea(Form1);
    Form1.Picture1.setAutoRedraw(true);
    for (const Stroke& stroke : strokes)
        DrawStroke(Form1, stroke, fit);
    Form1.Picture1.Refresh();
    Form1.Picture1.setAutoRedraw(false);
}

// The canvas drawn again from the picture and the strokes it holds now.
void DrawCanvasAgain(MainForm& Form1, bool refit)
{
    if (refit)
        RefitCanvas(Form1);
    else
        DrawFittedPicture(Form1);
    // Oldest first, since a later eraser line has to cover the black before it.
    DrawStrokes(Form1, Form1.state.Strokes);
}

void RestoreSource(MainForm& Form1, const SourcePicture& source)
{
    Form1.Picture3.setPicture(source.picture);
    if (source.picture.isEmpty()) {
        Form1.Picture3.setWidth(source.width);
        Form1.Picture3.setHeight(source.height);
    }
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

void BrushLarger(MainForm& Form1)
{
    // From the large button's 20 the next widths are 24 and then 32.
    Form1.state.BrushSize = largerBrush(Form1.state.BrushSize);
    ShowBrush(Form1);
}

void BrushSmaller(MainForm& Form1)
{
    // From the small button's 5 this gives 3, then 1, and stays there.
    Form1.state.BrushSize = smallerBrush(Form1.state.BrushSize);
    ShowBrush(Form1);
}

void Picture1_MouseDown(MainForm& Form1, int, int shift, float x, float y)
{
    EditorState& s = Form1.state;
    releasePen(s);
    // A second button during a stroke goes on with the same stroke.
    if (s.Drawing == False) {
        Form1.Picture1.beginChange();
        s.CurrentStroke = {};
    }
    s.Drawing = True;
    Form1.Picture1.setAutoRedraw(true);
    const bool erase = (shift & ShiftMask) != 0;
    s.PenStyle = PS_SOLID;
    s.PenWidth = s.BrushSize;
    s.PenColor = RGB(0, 0, 0);
    s.PenHandle = CreateStrokePen(s, s.PenWidth, erase);
    const CanvasPoint p = pixelOf(x, y);
    MoveToEx(Form1.Picture1.hDC(), p.x, p.y, &s.LastPoint);
    const CanvasFit fit = FittedArea(Form1);
    // Each press adds a line with its own width and eraser flag, so one stroke can hold both black
    // and erased parts.
    s.CurrentStroke.lines.push_back({widthOnPicture(fit, s.PenWidth), erase, {toPicture(fit, p)}});
}

void Picture1_MouseMove(MainForm& Form1, int, int, float x, float y)
{
    EditorState& s = Form1.state;
    // Moves also come with no button down, when there is no pen to draw with.
    if (s.Drawing == False)
        return;
    const CanvasPoint p = pixelOf(x, y);
    SelectObject(Form1.Picture1.hDC(), s.PenHandle);
    LineTo(Form1.Picture1.hDC(), p.x, p.y);
    Form1.Picture1.Refresh();
    if (!s.CurrentStroke.lines.empty())
        s.CurrentStroke.lines.back().points.push_back(toPicture(FittedArea(Form1), p));
}

void Picture1_MouseUp(MainForm& Form1, int, int, float, float)
{
    EditorState& s = Form1.state;
    // Read before it is cleared: with two buttons held, the first release ends the stroke and the
    // second finds nothing to file.
    const bool wasDrawing = s.Drawing != False;
    s.Drawing = False;
    Form1.Picture1.setAutoRedraw(false);
    releasePen(s);
    // A click that painted nothing is no stroke.
    if (!Form1.Picture1.endChange() || !wasDrawing)
        return;
    CanvasStep step;
    step.kind = CanvasStep::Kind::Stroke;
    step.stroke = std::move(s.CurrentStroke);
    s.CurrentStroke = {};
    s.Strokes.push_back(step.stroke);
    // Measured before the step is moved into the history, which may empty its lines.
    const std::size_t bytes = strokeBytes(step.stroke);
    s.CanvasUndo.push(std::move(step), bytes);
}

void UndoCanvas(MainForm& Form1)
{
    EditorState& s = Form1.state;
    // An unfinished stroke is not in Strokes yet, so a redraw now would lose what it has painted
    // so far.
    if (s.Drawing != False)
        return;
    const CanvasStep* step = s.CanvasUndo.undo();
    if (!step)
        return;
    switch (step->kind) {
    case CanvasStep::Kind::Stroke:
        if (!s.Strokes.empty())
            s.Strokes.pop_back();
        DrawCanvasAgain(Form1, false);
        break;
    case CanvasStep::Kind::Wipe:
        s.Strokes = step->strokes;
        DrawCanvasAgain(Form1, false);
        break;
    case CanvasStep::Kind::Open:
        // The source goes back first, because the redraw fits whatever picture is held at that
        // moment.
        RestoreSource(Form1, step->before);
        s.Strokes = step->strokes;
        DrawCanvasAgain(Form1, true);
        break;
    }
}

void RedoCanvas(MainForm& Form1)
{
    EditorState& s = Form1.state;
    if (s.Drawing != False)
        return;
    const CanvasStep* step = s.CanvasUndo.redo();
    if (!step)
        return;
    switch (step->kind) {
    case CanvasStep::Kind::Stroke:
        // Drawn over what is there, as it was drawn the first time.
        s.Strokes.push_back(step->stroke);
        // What lies under the stroke is already on the canvas, so the picture and the older
        // strokes are not redrawn.
        DrawStrokes(Form1, {step->stroke});
        break;
    case CanvasStep::Kind::Wipe:
        s.Strokes.clear();
        DrawCanvasAgain(Form1, false);
        break;
    case CanvasStep::Kind::Open:
        RestoreSource(Form1, step->after);
        s.Strokes.clear();
        DrawCanvasAgain(Form1, true);
        break;
    }
}

}  // namespace fx
