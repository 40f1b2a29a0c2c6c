#pragma once
// The X server's screen read from its root window, in bands of rows, through memory shared with the server
// (MIT-SHM) where it can, through the socket elsewhere; only the X11 backend and the start-up choice include this.
#include <QPoint>
#include <QRect>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

#include "platform/display/screen_reader.h"

namespace fx {

// What the root window shows on `rows` of `area`, given in the client coordinates of a window whose client area
// begins at `origin` on the root; as ScreenReader::read. Through memory shared with the server when `sharedMemory`
// and the server can share it, else through the socket.
ScreenPixels readRootWindow(xcb_connection_t* c, QPoint origin, const QRect& area, const std::vector<int>& rows,
                            bool sharedMemory);

// The root window of Qt's connection, read as readRootWindow reads it.
std::unique_ptr<ScreenReader> makeRootWindowScreen(bool sharedMemory);

// A rootless X server of a Wayland desktop: its root window shows nothing
// of the screen (GetImage fails, MIT-SHM gives zeros), but the desktop's
// screenshot portal serves X clients too.
bool isXWayland(xcb_connection_t* c);

}  // namespace fx
