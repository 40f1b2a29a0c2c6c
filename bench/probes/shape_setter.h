#pragma once

#include <vector>
#include <xcb/xcb.h>

namespace probe {

// The same layout as the project's Rect: right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
};

// Merges vertically adjacent bands with the same spans, so y-x banded input becomes the region's canonical form
// (the form the server keeps and hands back).
std::vector<Rect> coalesceBands(const std::vector<Rect>& banded);

// Whether an EWMH window manager runs on the first screen: the root's _NET_SUPPORTING_WM_CHECK names a window
// that names itself the same way (a stale property left by a dead manager names a window that is gone).
bool windowManagerRunning(xcb_connection_t* c);

}  // namespace probe
