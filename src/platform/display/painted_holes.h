#pragma once
// Holes painted clear over a window, where the display system cannot cut them (Wayland) or a compositor shows what
// is behind a window with an alpha channel (X11 with one); only the display backends include this.
#include <QRegion>
#include <optional>
#include <vector>

#include "platform/geometry.h"

class QWidget;

namespace fx {

// Paints clear what lies outside `kept` (client coordinates) from the next paint on, over the controls it crosses;
// none: the whole window is painted.
void paintHolesClear(QWidget& window, const std::optional<std::vector<Rect>>& kept);
// The holes painted clear now, in client coordinates.
[[nodiscard]] QRegion paintedHoles(const QWidget& window);

}  // namespace fx
