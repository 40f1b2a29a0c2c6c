/*
 * Carries sizes, pixels and input between Qt's widgets and the program's handlers, converting
 * twips, colours and button masks on the way. A form's size arrives from setOuter or, after a Qt
 * event, through syncFromSystem; both call runResize only when it is new. A box keeps a persistent
 * image and, once surface is asked for the screen, a transient copy that is painted instead.
 * Drawing is reported through drawn, and refresh drops the copy. Changes that may alter the screen
 * also advance one shared counter, by which earlier readings can be recognised as old.
 */
#include "platform/widgets.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/application.h"
#include "platform/x11.h"

namespace fx {

namespace {
std::uint64_t generation = 0;
// Not owned: a context adds itself when constructed and takes itself out when destroyed.
std::vector<DeviceContext*> contexts;

int vbButtons(Qt::MouseButtons b)
{
    // The bits add up: left and middle together give 1 + 4 = 5.
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

int parentBorder(QWidget* parent)
{
    auto* box = dynamic_cast<BoxWidget*>(parent);
    return box ? box->border : 0;
}

// COLORREF has red in its lowest byte where QRgb has blue: 0x0000ff becomes 0xffff0000, an opaque
// red.
QRgb toQRgb(COLORREF c) { return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
}  // namespace

std::uint64_t screenGeneration() { return generation; }
void screenMayHaveChanged() { ++generation; }

int twipsToPixelsNearest(float twips, float tpp)
{
    // Halves go up on both sides of zero: at 15 twips per pixel, 112.5 gives 8 and -112.5 gives
    // -7.
    return static_cast<int>(std::floor(static_cast<double>(twips) / tpp + 0.5));
}

// Rounded up, so that a size set to a minimum never reads back below it; the
// tolerance keeps a size read back from pixels from growing by one.
int twipsToPixelsUp(float twips, float tpp)
{
    // At 15 twips per pixel 301 gives 21, but 300.001 is within the tolerance and gives 20.
    return static_cast<int>(std::ceil(static_cast<double>(twips) / tpp - 1e-4));
}

DeviceContext::DeviceContext(BoxWidget& b, bool s) : box(b), screen(s) { contexts.push_back(this); }
DeviceContext::~DeviceContext() { std::erase(contexts, this); }
const std::vector<DeviceContext*>& DeviceContext::all() { return contexts; }

FormWidget::FormWidget(const QString& caption)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_QuitOnClose, true);
}

QMargins FormWidget::frame() const
{
    QWindow* w = windowHandle();
    // Until the form is shown the margins count as zero, so outer and client size are then the
    // same.
    return w && isVisible() ? w->frameMargins() : QMargins();
}

int FormWidget::state() const
{
    const Qt::WindowStates s = windowState();
    // Tested first, because a minimised window can carry the maximised flag too.
    if (s & Qt::WindowMinimized)
        return 1;
    if (s & Qt::WindowMaximized)
        return 2;
    return 0;
}

void FormWidget::setOuter(QSize size)
{
    // The size is recorded before resize(), which can deliver its event before returning:
    // syncFromSystem then finds the size already handled and does not run Resize a second time.
    outer = size;
    const bool changed = handledOuter_ != size;
    handledOuter_ = size;
    // Oldest first; syncFromSystem relies on this order to tell a late report from the latest one.
    requested_.push_back(size);
    if (requested_.size() > 16)  // a request the window system never answered
        requested_.erase(requested_.begin());
    const QMargins m = frame();
    resize(std::max(1, size.width() - m.left() - m.right()), std::max(1, size.height() - m.top() - m.bottom()));
    screenMayHaveChanged();
    if (changed)
        runResize();
}

void FormWidget::syncFromSystem()
{
    if (!isVisible())
        return;
    const QSize real = size().grownBy(frame());
    const int st = state();
    // A window manager may still report sizes the program asked for before
    // its latest request; those are already superseded.
    if (auto it = std::find(requested_.begin(), requested_.end(), real); it != requested_.end()) {
        // With A, B and C requested, a report of B drops A and B and is stale because C is still
        // awaited.
        const bool stale = it + 1 != requested_.end();
        requested_.erase(requested_.begin(), it + 1);
        // A change of state is handled even when the size that came with it is stale.
        if (stale && handledState_ == st)
            return;
    } else {
        // A size nobody asked for, such as one the user dragged, ends the wait for all earlier
        // requests.
        requested_.clear();
    }
    if (handledOuter_ == real && handledState_ == st)
        return;
    // Set before the handler runs, so that it reads the new size.
    outer = real;
    handledOuter_ = real;
    runResize();
}

void FormWidget::runResize()
{
    handledState_ = state();
    if (resizeHandler && *resizeHandler)
        runHandler(*resizeHandler);
}

bool FormWidget::event(QEvent* e)
{
    // Qt handles the event first, so that the size and state read below are current.
    const bool result = QWidget::event(e);
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        screenMayHaveChanged();
        syncFromSystem();
        break;
    default:
        break;
    }
    return result;
}

void FormWidget::setShapeFromOuter(const std::vector<Rect>& outerRects)
{
    const QMargins m = frame();
    const Rect client{0, 0, width(), height()};
    std::vector<Rect> rects;
    rects.reserve(outerRects.size());
    for (const Rect& r : outerRects) {
        // From the frame's corner to the client's: with margins of 4 and 24, the point (4, 24)
        // becomes (0, 0). Parts over the frame are cut off.
        const Rect c = r.translated(-m.left(), -m.top()).intersected(client);
        if (!c.isEmpty())
            rects.push_back(c);
    }
    x11::setShape(static_cast<std::uint32_t>(winId()), rects);
    shape = std::move(rects);
    screenMayHaveChanged();
    update();
}

BoxWidget::BoxWidget(QWidget* parent, const BoxStyle& style)
    : QWidget(parent),
      autoRedraw(style.autoRedraw),
      autoSize(style.autoSize),
      border(style.border == Border::Flat ? 1 : 2),
      borderKind(style.border),
      back(toQRgb(style.backColour))
{
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    const int pb = parentBorder(parent);
    // Qt places a child from its parent's outer corner, the program from inside the border: 120
    // twips at 15 per pixel within a 2 pixel border gives 8 + 2 = 10.
    setGeometry(twipsToPixelsNearest(style.left, tx) + pb, twipsToPixelsNearest(style.top, ty) + pb,
                twipsToPixelsNearest(style.width, tx), twipsToPixelsNearest(style.height, ty));
    // Qt no longer clears the background, so paintEvent must cover both the border and the inner
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Needs the geometry set above, from which it takes the inner size.
    fitImage();
    setVisible(style.visible);
}

void BoxWidget::setOuterSize(QSize s)
{
    s = s.expandedTo(QSize(2 * border, 2 * border));
    if (s == size())
        return;
    resize(s);
    fitImage();
}

// The persistent image follows the inner size and keeps what it held.
void BoxWidget::fitImage()
{
    const QSize inner = innerSize().expandedTo(QSize(0, 0));
    if (image.size() == inner && !image.isNull())
        return;
    QImage next(inner, QImage::Format_RGB32);
    if (!next.isNull()) {
        // Growth shows the back colour at the right and bottom; what shrinking cuts off there is
        // lost.
        next.fill(back);
        if (!image.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image);
        }
    }
    image = next;
    shown = QImage();
    drawn(image.rect());
}

void BoxWidget::setPicture(const Picture& p)
{
    picture = p;
    // Resizing comes first, so that the image already has the picture's size in the comparison
    // below.
    if (autoSize && !p.isEmpty())
        setOuterSize(QSize(p.width() + 2 * border, p.height() + 2 * border));
    if (!p.isEmpty() && p.impl()->image.size() == image.size()) {
        image = p.impl()->image;
    } else if (!image.isNull()) {
        image.fill(back);
        if (!p.isEmpty()) {
            QPainter painter(&image);
            painter.drawImage(0, 0, p.impl()->image);
        }
    }
    shown = QImage();
    drawn(image.rect());
}

QImage& BoxWidget::surface(bool screen)
{
    if (!screen)
        return image;
    // Copied on first use. Later drawing into the persistent image stays unseen until the copy is
    // dropped.
    if (shown.isNull())
        shown = image.copy();
    return shown;
}

void BoxWidget::drawn(const QRect& innerRect)
{
    // Kept in inner coordinates until the next refresh, whereas update() wants the widget's own,
    // hence the shift by the border.
    dirty_ |= innerRect;
    screenMayHaveChanged();
    update(innerRect.translated(border, border));
}

void BoxWidget::refresh()
{
    const bool wasTransient = !shown.isNull();
    shown = QImage();
    // The transient copy may differ from the image anywhere, so dropping it repaints the whole
    // box, as does a refresh with nothing recorded.
    const QRect r = wasTransient || dirty_.isEmpty() ? rect() : dirty_.translated(border, border);
    dirty_ = QRect();
    repaint(r);
    screenMayHaveChanged();
}

QRect BoxWidget::innerInWindow() const { return {mapTo(window(), QPoint(border, border)), innerSize()}; }

QRect BoxWidget::innerOnRoot() const
{
    return innerInWindow().translated(x11::rootOrigin(static_cast<std::uint32_t>(window()->winId())));
}

bool BoxWidget::onScreen() const
{
    const QWidget* w = window();
    // Qt still counts a minimised window as visible, so its state is tested separately.
    return isVisible() && w->isVisible() && !(w->windowState() & Qt::WindowMinimized);
}

void BoxWidget::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const int w = width(), h = height();
    if (borderKind == Border::Flat) {
        p.setPen(Qt::black);
        p.drawRect(0, 0, w - 1, h - 1);
    } else {
        // In pairs for the outer and inner ring: top and left, then bottom and right. The first
        // lines stop a pixel short, leaving the shared corners to the second shade.
        const QColor shades[4] = {QColor(160, 160, 160), QColor(255, 255, 255), QColor(105, 105, 105),
                                  QColor(227, 227, 227)};
        for (int i = 0; i < 2; ++i) {
            p.setPen(shades[2 * i]);
            p.drawLine(i, i, w - 2 - i, i);
            p.drawLine(i, i, i, h - 2 - i);
            p.setPen(shades[2 * i + 1]);
            p.drawLine(i, h - 1 - i, w - 1 - i, h - 1 - i);
            p.drawLine(w - 1 - i, i, w - 1 - i, h - 1 - i);
        }
    }
    const QImage& src = shown.isNull() ? image : shown;
    const QRect area = e->rect() & QRect(QPoint(border, border), innerSize());
    if (!area.isEmpty() && !src.isNull())
        p.drawImage(area.topLeft(), src, area.translated(-border, -border));
}

void BoxWidget::deliver(MouseHandler* handler, QMouseEvent* e, Qt::MouseButtons buttons)
{
    if (!handler || !*handler)
        return;
    const QPoint pos = e->position().toPoint();
    // Measured from the inner corner, so a point on the left or top border is negative: pixel 1
    // with a border of 2 gives -15 at 15 twips per pixel.
    const float x = static_cast<float>((pos.x() - border) * static_cast<double>(TwipsPerPixelX()));
    const float y = static_cast<float>((pos.y() - border) * static_cast<double>(TwipsPerPixelY()));
    const int button = vbButtons(buttons), shift = vbShift(e->modifiers());
    runHandler([&] { (*handler)(button, shift, x, y); });
}

void BoxWidget::mousePressEvent(QMouseEvent* e) { deliver(mouseDown, e, e->button()); }
// A move passes all buttons held, 0 for none; press and release pass the one that changed.
void BoxWidget::mouseMoveEvent(QMouseEvent* e) { deliver(mouseMove, e, e->buttons()); }
void BoxWidget::mouseReleaseEvent(QMouseEvent* e) { deliver(mouseUp, e, e->button()); }

ButtonWidget::ButtonWidget(QWidget* parent, const QString& caption, COLORREF backColour) : QPushButton(caption, parent)
{
    const QString colour = QColor(toQRgb(backColour)).name();
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 2px outset %1; }"
                                 "QPushButton:pressed { border-style: inset; }")
                      .arg(colour));
    // onClick is looked up at each click, so it may be set or replaced after construction.
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick && *onClick)
            runHandler(*onClick);
    });
}

}  // namespace fx
