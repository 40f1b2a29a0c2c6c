#pragma once
// Closing a window safely on Qt 6.4's Wayland plugin; only the platform's own sources include this.

class QWidget;

namespace fx {

// Lets the compositor show `window`'s last frame before the window is hidden,
// for at most 100 ms, without taking input meanwhile. Qt 6.4's Wayland plugin
// frees a window's frame callback on a thread of its own, without a lock,
// while hiding the window frees it too: a window hidden while its last frame
// is not yet shown may crash the program (wl_proxy_unref's assertion). Does
// nothing on other platforms.
void letLastFrameShow(QWidget& window);

}  // namespace fx
