#pragma once
// Shapes of many rectangles for X windows; only the X11 backend includes this.
#include <vector>
#include <xcb/xcb.h>

#include "platform/geometry.h"

namespace fx {

// Gives a shown window a shape of very many rectangles (y-x banded, client
// coordinates) in a time that grows about with their number. The window is
// emptied first, so the server never paints what lies behind through each hole
// one by one: it shows nothing for a moment. `framed`: a window manager's frame
// copies the shape, and is waited for.
void sendLargeShape(xcb_connection_t* c, xcb_window_t window, const std::vector<Rect>& rects, bool framed);

}  // namespace fx
