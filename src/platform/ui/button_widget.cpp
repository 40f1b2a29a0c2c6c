#include "platform/ui/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

#include "platform/ui/application.h"

namespace fx {

ButtonWidget::ButtonWidget(QWidget* parent, const QString& caption, COLORREF backColour) : QPushButton(caption, parent)
{
    const QString colour = QColor(toQRgb(backColour)).name();
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 2px outset %1; }"
                                 "QPushButton:pressed { border-style: inset; }"
                                 "QPushButton:checked { background-color: %2; border: 2px inset %2; }")
                      .arg(colour, QColor(toQRgb(backColour)).darker(125).name()));
    connect(this, &QPushButton::clicked, this, [this] {
        if (inMouseStep_)
            clickedInMouseStep_ = true;
        else
            runClick();
    });
}

void ButtonWidget::runClick()
{
    if (onClick && *onClick)
        runHandler(*onClick);
}

// Qt repaints a pressed or released button at once, and its backing store
// may wait for the server before it paints, so a click was reported only
// after a round trip. Painted in the event loop's next turn instead, with
// whatever the click's handler changes, the button looks the same, and the
// handler starts without the wait.
void ButtonWidget::withoutImmediateRepaint(const std::function<void()>& mouseStep)
{
    inMouseStep_ = true;
    setUpdatesEnabled(false);
    mouseStep();
    setUpdatesEnabled(true);
    inMouseStep_ = false;
    if (std::exchange(clickedInMouseStep_, false))
        runClick();
}

void ButtonWidget::mousePressEvent(QMouseEvent* e)
{
    withoutImmediateRepaint([this, e] { QPushButton::mousePressEvent(e); });
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent* e)
{
    withoutImmediateRepaint([this, e] { QPushButton::mouseReleaseEvent(e); });
}

void ButtonWidget::keyPressEvent(QKeyEvent* e)
{
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(e);
}

}  // namespace fx
