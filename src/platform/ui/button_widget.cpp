#include "platform/ui/widgets.h"

#include <QKeyEvent>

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
        if (onClick && *onClick)
            runHandler(*onClick);
    });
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
