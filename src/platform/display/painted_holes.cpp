#include "platform/display/painted_holes.h"

#include <QWidget>

#include "platform/qt_convert.h"

namespace fx {

namespace {
HoleCoverSource covers = nullptr;
}  // namespace

void takeHoleCoversFrom(HoleCoverSource source) { covers = source; }

void paintHolesClear(QWidget& window, const std::optional<std::vector<Rect>>& kept)
{
    // The holes from the same bands the input shape is made of, in one pass
    // where they are bands inside the window, as a punch gives them, and
    // made into a region once.
    QRegion holes;
    if (kept) {
        const Rect whole{0, 0, window.width(), window.height()};
        if (const std::optional<std::vector<Rect>> cut = cutInBands(whole, *kept))
            holes = toQRegion(*cut);
        else
            holes = QRegion(window.rect()) - toQRegion(*kept);
    }
    HoleCover* cover = covers ? covers(window, true) : nullptr;
    if (!cover)
        return;
    // Only what changes is painted again.
    const QRegion changed = cover->holes().xored(holes);
    cover->setHoles(holes);
    window.update(changed);
}

QRegion paintedHoles(const QWidget& window)
{
    // Asked not to make one, the source only looks the cover up.
    const HoleCover* cover = covers ? covers(const_cast<QWidget&>(window), false) : nullptr;
    return cover ? cover->holes() : QRegion();
}

}  // namespace fx
