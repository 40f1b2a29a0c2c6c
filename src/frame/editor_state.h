#pragma once
#include <cstdint>
#include <string>

#include "frame/undo_history.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"

namespace fx {

// The strokes Ctrl+Z takes back: the most kept, and the memory they may take.
constexpr std::size_t UndoStrokes = 50;
constexpr std::size_t UndoBytes = std::size_t{256} * 1024 * 1024;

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
    // What each stroke on the canvas painted over, since the canvas was last drawn afresh.
    UndoHistory<ImageChange> StrokeUndo{UndoStrokes, UndoBytes};
};

constexpr std::int16_t True = -1;
constexpr std::int16_t False = 0;

}  // namespace fx
