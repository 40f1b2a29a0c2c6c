#pragma once
// Shapes of many rectangles for X windows, and the visual of windows that
// paint their holes clear; of the program, only the X11 backend includes this
// (the benchmarks and probes use it too).
#include <cstddef>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/geometry.h"

namespace fx {

// Whether the server's XFixes can be used; asks for its version first.
bool xfixesReady(xcb_connection_t* c);

// The rectangles as X sends them.
std::vector<xcb_rectangle_t> toXcb(const std::vector<Rect>& rects);

// The first screen's 32-bit TrueColor visual, whose alpha a compositing
// manager honours; 0 when it has none.
xcb_visualid_t argbVisual(xcb_connection_t* c);

// The window's ancestor that is a child of the root: a window manager's frame,
// or the window itself.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w);

// How many rectangles one ShapeRectangles request holds: the server reads its
// length from the request's 16-bit field and ignores a longer one.
std::size_t shapeRequestCapacity(xcb_connection_t* c);

// Sets the window's shape of `kind` to the rectangles, in as many requests
// as they take. Each request re-validates a visible window's surroundings.
void sendRectangles(xcb_connection_t* c, xcb_window_t window, uint8_t kind, uint8_t ordering,
                    const std::vector<xcb_rectangle_t>& rects);

// One XFixes region of the rectangles, sent in requests as long as the
// server takes; the caller destroys it.
xcb_xfixes_region_t regionOf(xcb_connection_t* c, const std::vector<xcb_rectangle_t>& rects);

// Gives a window an input shape of any number of rectangles (client
// coordinates): clicks pass through where it is cut away. None takes it away.
// What the window shows does not change, so the server re-validates no
// window around it: about 50 ms for 700,000 rectangles.
void sendInputShape(xcb_connection_t* c, xcb_window_t window, const std::optional<std::vector<Rect>>& rects);

// Gives a window manager's frame the holes of the client window inside it,
// once the client has its input shape: the frame's own input shape (`own`,
// none when it has none, the frame's whole `area` then) outside the client,
// and the client's input shape over it. Where the frame keeps its own input
// shape over the client, a click in a client's hole goes to the frame, not
// through it: mutter does so (GNOME, also under XWayland).
void cutFrameInput(xcb_connection_t* c, xcb_window_t frame, Rect area, xcb_window_t client, Rect clientArea,
                   const std::optional<std::vector<Rect>>& own);

}  // namespace fx
