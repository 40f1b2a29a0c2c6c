#include "platform/display/painted_holes.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/qt_convert.h"

namespace fx {

namespace {

const QString CoverName = QStringLiteral("fenestrix-hole-cover");

// Paints its window's holes clear, over everything below it, and keeps the
// window's size. Masks on the controls would do it too, but Qt compares masks
// with the area it repaints box by box: minutes for a few hundred thousand
// holes.
class HoleCover : public QWidget {
public:
    explicit HoleCover(QWidget& window) : QWidget(&window)
    {
        setObjectName(CoverName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window.rect());
        window.installEventFilter(this);
    }

    QRegion holes;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parent() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRegion(e->region() & holes);
        p.fillRect(rect(), Qt::transparent);
    }
};

HoleCover* coverOf(const QWidget& window)
{
    return static_cast<HoleCover*>(window.findChild<QWidget*>(CoverName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void paintHolesClear(QWidget& window, const std::optional<std::vector<Rect>>& kept)
{
    QRegion holes;
    if (kept)
        holes = QRegion(window.rect()) - toQRegion(*kept);
    HoleCover* cover = coverOf(window);
    if (!cover)
        cover = new HoleCover(window);
    // Only what changes is painted again.
    const QRegion changed = cover->holes.xored(holes);
    cover->holes = holes;
    // The topmost child clears the holes over whatever the controls paint.
    cover->raise();
    cover->setVisible(!holes.isEmpty());
    window.update(changed);
}

QRegion paintedHoles(const QWidget& window)
{
    const HoleCover* cover = coverOf(window);
    return cover ? cover->holes : QRegion();
}

}  // namespace fx
