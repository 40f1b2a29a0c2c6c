#pragma once
// Holes painted clear over a window, where the display system cannot cut them (Wayland) or a compositor shows what
// is behind a window with an alpha channel (X11 with one); only the display backends include this.
#include <QRegion>
#include <optional>
#include <vector>

#include "platform/geometry.h"

class QWidget;

namespace fx {

// What paints a window's holes clear over everything the window shows; the ui
// part makes one for each window that needs it.
class HoleCover {
public:
    // Paints `holes` (client coordinates) clear from the next paint on.
    virtual void setHoles(const QRegion& holes) = 0;
    [[nodiscard]] virtual const QRegion& holes() const = 0;

protected:
    ~HoleCover() = default;
};

// The cover of `window`, made when `make` is true and it has none yet; else
// none where it has none. The ui part registers the one source.
using HoleCoverSource = HoleCover* (*)(QWidget& window, bool make);
void takeHoleCoversFrom(HoleCoverSource source);

// Paints clear what lies outside `kept` (client coordinates) from the next paint on, over the controls it crosses;
// none: the whole window is painted.
void paintHolesClear(QWidget& window, const std::optional<std::vector<Rect>>& kept);
// The holes painted clear now, in client coordinates.
[[nodiscard]] QRegion paintedHoles(const QWidget& window);

}  // namespace fx
