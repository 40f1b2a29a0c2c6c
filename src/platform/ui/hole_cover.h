#pragma once
// The child widget that paints a window's holes clear, the display part's
// HoleCover; only the platform's own sources include this.

namespace fx {

// Gives the display part a cover for each window it paints holes clear in.
void coverHolesOfWindows();

}  // namespace fx
