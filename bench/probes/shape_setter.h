#pragma once

#include <vector>
#include <xcb/xcb.h>

#include "platform/geometry.h"

namespace probe {

using Rect = fx::Rect;

// Merges vertically adjacent bands with the same spans, so y-x banded input becomes the region's canonical form
// (the form the server keeps and hands back).
std::vector<Rect> coalesceBands(const std::vector<Rect>& banded);

// Whether an EWMH window manager runs on the first screen: the root's _NET_SUPPORTING_WM_CHECK names a window
// that names itself the same way (a stale property left by a dead manager names a window that is gone).
bool windowManagerRunning(xcb_connection_t* c);

// Gives a shown window a bounding shape of very many rectangles (y-x banded,
// client coordinates) in a time that grows about with their number, as the
// program did before it stopped cutting shapes larger than one request: the
// window is emptied first, so the server never paints what lies behind
// through each hole one by one; `framed`: a window manager's frame copies the
// shape, and is waited for. Measured with the worst case of a 1920x1080
// canvas (692,282 rectangles): 16-bit ShapeRectangles requests took 3 to
// 10 s, this 0.23 to 0.31 s without a window manager.
void sendLargeShape(xcb_connection_t* c, xcb_window_t window, const std::vector<Rect>& rects, bool framed);

}  // namespace probe
