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

}  // namespace probe
