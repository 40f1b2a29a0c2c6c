#pragma once
// X11 calls; only the platform's own sources include this.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace fx::x11 {

// Gives the window exactly this shape, in as many requests as its size
// needs; clicks pass through where it is cut away.
void setShape(std::uint32_t window, const std::vector<Rect>& rects);
// The window's bounding shape as the server holds it.
std::vector<Rect> shapeOf(std::uint32_t window);
// Where the window's top-left corner lies on the root window.
QPoint rootOrigin(std::uint32_t window);
// One read of what the screen shows in `area`, clipped to the root window;
// `grabbed` receives the part read.
QImage grabRoot(const QRect& area, QRect* grabbed);
QRect rootGeometry();

}  // namespace fx::x11
