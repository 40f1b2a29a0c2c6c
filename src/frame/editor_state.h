#pragma once
#include <cstdint>
#include <string>

#include "frame/canvas_strokes.h"
#include "frame/undo_history.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"

namespace fx {

// The changes Ctrl+Z takes back: the most kept, and the memory they may take.
constexpr std::size_t UndoSteps = 50;
constexpr std::size_t UndoBytes = std::size_t{256} * 1024 * 1024;

// The source box's picture and its size in twips, which an empty box keeps
// from before.
struct SourcePicture {
    Picture picture;
    float width = 0;
    float height = 0;
};

// One change to the canvas, holding what it needs to go both ways.
struct CanvasStep {
    enum class Kind { Stroke, Wipe, Open };
    Kind kind = Kind::Stroke;
    // A stroke: what it drew.
    Stroke stroke;
    // A wipe (the first "やりなおし", a resize) or an open: the strokes it took away.
    std::vector<Stroke> strokes;
    // An open: the picture before it and the one it opened.
    SourcePicture before;
    SourcePicture after;
};

// The main window's variables, shared by its handlers.
struct EditorState {
    std::int16_t Drawing = 0;  // true is -1
    std::int32_t PenStyle = 0;
    std::int32_t PenWidth = 0;
    COLORREF PenColor = 0;
    HPEN PenHandle = 0;
    Point LastPoint;
    std::int32_t BrushSize = 0;
    std::string ImagePath;
    std::string SavePath;
    std::string BackgroundPath;
    std::int32_t FitHeight = 0;
    std::int32_t FitWidth = 0;
    // The strokes on the canvas now, oldest first, in the picture's own
    // pixels; the stroke being drawn is not among them yet.
    std::vector<Stroke> Strokes;
    Stroke CurrentStroke;
    // The canvas as the fitted redraw left it, without strokes: what the eraser brings back.
    Picture FittedCanvas;
    UndoHistory<CanvasStep> CanvasUndo{UndoSteps, UndoBytes};
};

constexpr std::int16_t True = -1;
constexpr std::int16_t False = 0;

}  // namespace fx
