/*
 * Shows a drawing surface inside a border and turns mouse events into handler calls measured in
 * twips. Changes to the surface go through markDirty, which gathers them in surface.dirty and
 * schedules a paint; refresh paints them at once, and paintEvent draws the border and copies the
 * pixels needed. Widget coordinates start at the outer corner and surface coordinates inside the
 * border, so each crossing between them adds or subtracts border. The brush pointer follows Shift
 * through key, enter and move events.
 */
#include "platform/ui/widgets.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/application.h"

namespace fx {

namespace {

// The held buttons as a sum of bits: left and middle together give 1 + 4 = 5.
int vbButtons(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// A parent that is null or not a box counts as having no border.
int parentBorder(QWidget* parent)
{
    auto* box = dynamic_cast<BoxWidget*>(parent);
    return box ? box->border : 0;
}

}  // namespace

BoxWidget::BoxWidget(QWidget* parent, const BoxStyle& style)
    : QWidget(parent),
      autoRedraw(style.autoRedraw),
      autoSize(style.autoSize),
      border(style.border == Border::Flat ? 1 : 2),
      borderKind(style.border),
      back(toQRgb(style.backColour))
{
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    // A child's position counts from its parent's inner area, while Qt places it from the parent's
    // outer corner.
    const int pb = parentBorder(parent);
    setGeometry(twipsToPixelsHalfUp(style.left, tx) + pb, twipsToPixelsHalfUp(style.top, ty) + pb,
                twipsToPixelsHalfUp(style.width, tx), twipsToPixelsHalfUp(style.height, ty));
    // Qt no longer clears the background, so paintEvent must cover the border and the inner area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive even with no button held.
    setMouseTracking(true);
    surface.resize(innerSize(), back);
    setVisible(style.visible);
}

void BoxWidget::setOuterSize(QSize s)
{
    // Keeps the inner size from going negative: with a border of 2 the least outer size is 4 by 4,
    // an inner area of 0 by 0.
    s = s.expandedTo(QSize(2 * border, 2 * border));
    if (s == size())
        return;
    // Off before markDirty below, so the resize is not added to changed; it stays off afterwards.
    watchingChanges = false;
    resize(s);
    surface.resize(innerSize(), back);
    markDirty(surface.image.rect());
}

void BoxWidget::setPicture(const Picture& p)
{
    watchingChanges = false;
    picture = p;
    const QImage* image = p.isEmpty() ? nullptr : PictureAccess::image(p);
    // A box that takes the picture's size takes its pixels too, without
    // making an image of its own first.
    if (autoSize && image && size() != image->size() + QSize(2 * border, 2 * border)) {
        resize(image->size() + QSize(2 * border, 2 * border));
        // The QImage assignment shares the picture's pixels until one side is written to.
        surface.image = *image;
        surface.shown = QImage();
    } else {
        surface.clear(back, image);
    }
    markDirty(surface.image.rect());
}

void BoxWidget::markDirty(const QRect& innerRect)
{
    surface.dirty |= innerRect;
    // Clipped to the image, unlike surface.dirty.
    if (watchingChanges)
        changed |= innerRect & surface.image.rect();
    update(innerRect.translated(border, border));
}

void BoxWidget::refresh()
{
    const bool wasTransient = !surface.shown.isNull();
    surface.shown = QImage();
    // With a transient image dropped or nothing marked dirty, the whole widget is painted;
    // otherwise only the dirty part, so dirty (0, 0) under a border of 2 starts at (2, 2).
    const QRect r = wasTransient || surface.dirty.isEmpty() ? rect() : surface.dirty.translated(border, border);
    // Emptied only after r is taken from it, and before repaint, which paints before it returns.
    surface.dirty = QRect();
    repaint(r);
}

QRect BoxWidget::innerInWindow() const { return {mapTo(window(), QPoint(border, border)), innerSize()}; }

FormWidget* BoxWidget::form() const { return dynamic_cast<FormWidget*>(window()); }

bool BoxWidget::onScreen() const
{
    const QWidget* w = window();
    return isVisible() && w->isVisible() && !(w->windowState() & Qt::WindowMinimized);
}

void BoxWidget::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const int w = width(), h = height();
    // The pixels from one corner to the other, both included. Filled, not
    // drawn with a pen: a pen's line is one device pixel wide, and on a
    // scaled output it would leave the rest of each border pixel unpainted,
    // clear in a translucent window.
    auto line = [&p](int x1, int y1, int x2, int y2, const QColor& colour) {
        p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), colour);
    };
    if (borderKind == Border::Flat) {
        line(0, 0, w - 1, 0, Qt::black);
        line(0, h - 1, w - 1, h - 1, Qt::black);
        line(0, 0, 0, h - 1, Qt::black);
        line(w - 1, 0, w - 1, h - 1, Qt::black);
    } else {
        // Each ring: its top and left edge, then its bottom and right edge.
        const QColor rings[2][2] = {{QColor(160, 160, 160), QColor(255, 255, 255)},
                                    {QColor(105, 105, 105), QColor(227, 227, 227)}};
        for (int i = 0; i < 2; ++i) {
            // Top and left stop one pixel short, leaving the corners to the bottom and right
            // edges: with w = 10 and i = 0 the top covers x 0 to 8.
            line(i, i, w - 2 - i, i, rings[i][0]);
            line(i, i, i, h - 2 - i, rings[i][0]);
            line(i, h - 1 - i, w - 1 - i, h - 1 - i, rings[i][1]);
            line(w - 1 - i, i, w - 1 - i, h - 1 - i, rings[i][1]);
        }
    }
    const QImage& src = surface.displayed();
    // Only the exposed inner part is copied; shifting it back by border gives the matching source
    // pixels.
    const QRect area = e->rect() & QRect(QPoint(border, border), innerSize());
    if (!area.isEmpty() && !src.isNull())
        p.drawImage(area.topLeft(), src, area.translated(-border, -border));
}

void BoxWidget::deliver(MouseHandler* handler, QMouseEvent* e, Qt::MouseButtons buttons)
{
    if (!handler || !*handler)
        return;
    const QPoint pos = e->position().toPoint();
    // At 15 twips a pixel and a border of 2, widget x 12 gives 150; over the left border the
    // result is negative.
    const float x = static_cast<float>((pos.x() - border) * static_cast<double>(TwipsPerPixelX()));
    const float y = static_cast<float>((pos.y() - border) * static_cast<double>(TwipsPerPixelY()));
    const int button = vbButtons(buttons), shift = vbShift(e->modifiers());
    runHandler([&] { (*handler)(button, shift, x, y); });
}

void BoxWidget::setBrushPointer(int diameter)
{
    // Only the first call installs the filter; later ones just change the diameter.
    if (!brush_)
        qApp->installEventFilter(this);
    brush_ = diameter;
    erasing_ = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    setCursor(brushPointer(diameter, erasing_));
}

void BoxWidget::showPointerFor(bool shift)
{
    // Mouse moves come here constantly, so a new cursor is made only when Shift has changed.
    if (!brush_ || shift == erasing_)
        return;
    erasing_ = shift;
    setCursor(brushPointer(*brush_, erasing_));
}

// Shift pressed or let go anywhere in the program, while the pointer rests.
bool BoxWidget::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Shift)
            showPointerFor(e->type() == QEvent::KeyPress);
    }
    // Keys are only watched; returning false lets them reach their target.
    return false;
}

void BoxWidget::enterEvent(QEnterEvent* e)
{
    // Shift may have changed while another program had the keyboard, where the filter sees no key
    // events.
    showPointerFor(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    QWidget::enterEvent(e);
}

void BoxWidget::mousePressEvent(QMouseEvent* e) { deliver(mouseDown, e, e->button()); }
void BoxWidget::mouseMoveEvent(QMouseEvent* e)
{
    showPointerFor(e->modifiers() & Qt::ShiftModifier);
    deliver(mouseMove, e, e->buttons());
}
// Qt has already taken the released button out of buttons(), so button() names it.
void BoxWidget::mouseReleaseEvent(QMouseEvent* e) { deliver(mouseUp, e, e->button()); }

}  // namespace fx
