#include "platform/ui/hole_cover.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/display/painted_holes.h"

namespace fx {

namespace {

const QString CoverName = QStringLiteral("fenestrix-hole-cover");

// Paints its window's holes clear, over everything below it, and keeps the
// window's size. Masks on the controls would do it too, but Qt compares masks
// with the area it repaints box by box: minutes for a few hundred thousand
// holes.
class HoleCoverWidget : public QWidget, public HoleCover {
public:
    explicit HoleCoverWidget(QWidget& window) : QWidget(&window)
    {
        setObjectName(CoverName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window.rect());
        window.installEventFilter(this);
    }

    void setHoles(const QRegion& holes) override
    {
        holes_ = holes;
        // The topmost child clears the holes over whatever the controls paint.
        raise();
        setVisible(!holes_.isEmpty());
    }
    [[nodiscard]] const QRegion& holes() const override { return holes_; }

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
        p.setClipRegion(e->region() & holes_);
        p.fillRect(rect(), Qt::transparent);
    }

private:
    QRegion holes_;
};

HoleCover* coverOf(QWidget& window, bool make)
{
    auto* cover = static_cast<HoleCoverWidget*>(window.findChild<QWidget*>(CoverName, Qt::FindDirectChildrenOnly));
    if (!cover && make)
        cover = new HoleCoverWidget(window);
    return cover;
}

}  // namespace

void coverHolesOfWindows() { takeHoleCoversFrom(&coverOf); }

}  // namespace fx
