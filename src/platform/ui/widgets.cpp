/*
 * Implements the Qt widgets behind the program's windows, boxes and buttons, and turns Qt's events
 * into calls of the program's handlers with sizes in pixels and mouse positions in twips. A form's
 * size can change from two sides: setOuter applies the program's request, while event() passes the
 * window system's reports to syncFromSystem, and both end in runResize unless the size was already
 * handled. A box draws from its Surface: drawing marks areas dirty, and paintEvent copies the
 * pixels inside the border. Forms and device contexts enter themselves in file-wide lists as they
 * are made and leave them when destroyed. While a DesktopWait lives, size reports are held back
 * and caught up afterwards.
 */
#include "platform/ui/widgets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/event_loop.h"

namespace fx {

namespace {
// Counts the DesktopWait objects alive, so that nested waits hold the forms until the last one
// ends.
int desktopWaits = 0;
std::vector<DeviceContext*> contexts;
std::vector<FormWidget*> forms;

// Adds up a bit for each button: left 1, right 2, middle 4. Left and middle held together give 5;
// other buttons give 0.
int vbButtons(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// Shift 1, Control 2, Alt 4, added up: Shift with Alt gives 5.
int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// A control inside a box is placed from the box's inner corner, so its position needs the box's
// border added. A null parent or one that is no box gives 0.
int parentBorder(QWidget* parent)
{
    auto* box = dynamic_cast<BoxWidget*>(parent);
    return box ? box->border : 0;
}
}  // namespace

// The blank cursor reaches the display server before the portal is asked.
DesktopWait::DesktopWait()
{
    ++desktopWaits;
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    // Without this the cursor change could stay in Qt's queue while the program waits.
    QGuiApplication::sync();
}

DesktopWait::~DesktopWait()
{
    QGuiApplication::restoreOverrideCursor();
    // An outer wait is still running: its own end will do the catching up.
    if (--desktopWaits > 0)
        return;
    // After the handler that waited, not inside it.
    QTimer::singleShot(0, qApp, [] {
        // Walks a copy, because a resize handler may make a form and so change the list. The flag
        // is cleared before the sync, so a handler that begins another wait can have it set again.
        for (FormWidget* form : std::vector<FormWidget*>(forms))
            if (std::exchange(form->syncHeld_, false))
                form->syncFromSystem();
    });
}

// Adding a half and taking the floor sends halves upwards on both sides of zero. At 15 twips a
// pixel, 112.5 twips is 7.5 pixels and gives 8, while -112.5 gives -7; a plain cast would cut
// towards zero.
int twipsToPixelsHalfUp(float twips, float tpp)
{
    return static_cast<int>(std::floor(static_cast<double>(twips) / tpp + 0.5));
}

// The tolerance keeps a size read back from pixels from growing by one.
int twipsToPixelsUp(float twips, float tpp)
{
    // A quotient of 100.00005 still gives 100, but 100.01 gives 101.
    return static_cast<int>(std::ceil(static_cast<double>(twips) / tpp - 1e-4));
}

// Keeps the old pixels at the top left and fills any new area with `back`. Negative sides count as
// 0. A size without area makes a null image, so the code that uses the surface has to allow for
// one.
void Surface::resize(QSize inner, QRgb back)
{
    inner = inner.expandedTo(QSize(0, 0));
    if (image.size() == inner && !image.isNull())
        return;
    QImage next(inner, QImage::Format_RGB32);
    if (!next.isNull()) {
        next.fill(back);
        if (!image.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image);
        }
    }
    image = next;
    shown = QImage();
}

void Surface::clear(QRgb back, const QImage* picture)
{
    shown = QImage();
    // At equal size the picture covers every pixel, so filling first would be wasted. At another
    // size it is drawn at the top left over `back`: a larger one is cropped, a smaller one leaves
    // `back` around it.
    if (picture && picture->size() == image.size()) {
        image = *picture;  // shared until drawn into
        return;
    }
    if (image.isNull())
        return;
    image.fill(back);
    if (picture) {
        QPainter painter(&image);
        painter.drawImage(0, 0, *picture);
    }
}

DeviceContext::DeviceContext(BoxWidget& b, bool s) : box(b), screen(s) { contexts.push_back(this); }
DeviceContext::~DeviceContext() { std::erase(contexts, this); }
const std::vector<DeviceContext*>& DeviceContext::all() { return contexts; }

FormWidget::FormWidget(const QString& caption)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_QuitOnClose, true);
    setAcceptDrops(true);
    forms.push_back(this);
}

FormWidget::~FormWidget() { std::erase(forms, this); }

// The list keeps the order of making, so once the first form is destroyed the next oldest takes
// its place; null when there is none.
FormWidget* FormWidget::main() { return forms.empty() ? nullptr : forms.front(); }

// Reads the margins again when the loop has turned or event() has dropped the stored ones. Before
// the native window exists there is no frame to ask for, and the margins are zero.
QMargins FormWidget::frame() const
{
    if (!frame_ || frameTurn_ != loopTurn()) {
        frame_ = testAttribute(Qt::WA_WState_Created) ? displayBackend().frameMargins(const_cast<FormWidget&>(*this))
                                                      : QMargins();
        frameTurn_ = loopTurn();
    }
    return *frame_;
}

int FormWidget::state() const
{
    // Minimised is tested first, since a window can be minimised and maximised at once; that
    // counts as 1.
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized)
        return 1;
    // The window manager holds a full-screen window's size as it holds a
    // maximised one's.
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

// Takes the size with the frame. With margins of 4 left, right and below and 30 above, 400 x 300
// leaves a client of 392 x 266, and neither side goes below 1. The handler runs only if the size
// differs from the last one handled; the first call always differs, as nothing is stored yet.
void FormWidget::setOuter(QSize size)
{
    // Compared and stored before the handler runs, so a handler that sets the same size again does
    // not call itself endlessly.
    const bool changed = handledOuter_ != size;
    handledOuter_ = size;
    requested_.push_back(size);
    if (requested_.size() > 16)  // a request the window system never answered
        requested_.erase(requested_.begin());
    const QMargins m = frame();
    client = QSize(std::max(1, size.width() - m.left() - m.right()), std::max(1, size.height() - m.top() - m.bottom()));
    // Qt reports the new size at once; the window system's answer comes later.
    settingOuter_ = true;
    // On a visible window this sends a Resize event at once, which reaches syncFromSystem through
    // event(); settingOuter_ makes it return there, or Resize would run twice.
    resize(client);
    settingOuter_ = false;
    // Qt may limit the size to the widget's minimum or maximum, so the size it really took is kept
    // for comparison.
    handledClient_ = this->size();
    if (changed)
        runResize();
}

void FormWidget::syncFromSystem()
{
    // The report is not lost: the end of the last DesktopWait calls this again for forms with the
    // flag set.
    if (desktopWaits > 0) {
        syncHeld_ = true;
        return;
    }
    if (!isVisible() || settingOuter_)
        return;
    const QMargins m = frame();
    const QSize real = size().grownBy(m);
    const int st = state();
    // A frame that changes alone (a window manager that drops the frame of a
    // shaped window) is no new size: the holes stay. Only the first frame,
    // once known, corrects a size laid out without it.
    const bool firstFrame = !frameSeen_ && !m.isNull();
    frameSeen_ = frameSeen_ || !m.isNull();
    if (!firstFrame && size() == handledClient_ && st == handledState_) {
        client = size();
        handledOuter_ = real;
        return;
    }
    // A window manager may still report sizes the program asked for before
    // its latest request; those are already superseded.
    if (auto it = std::find(requested_.begin(), requested_.end(), real); it != requested_.end()) {
        // After requests for 400 x 300 and then 500 x 300, a report of 400 x 300 is found first
        // and is stale. It leaves the list and runs no Resize, while 500 x 300 stays awaited. A
        // new state or the first frame is handled even so.
        const bool stale = it + 1 != requested_.end();
        requested_.erase(requested_.begin(), it + 1);
        if (stale && handledState_ == st && !firstFrame)
            return;
    } else {
        // A size nobody here asked for came from the user or the window manager, so older requests
        // no longer matter.
        requested_.clear();
    }
    handledClient_ = size();
    if (handledOuter_ == real && handledState_ == st)
        return;
    // Set before the handler, which reads the new size from here.
    client = size();
    handledOuter_ = real;
    runResize();
}

void FormWidget::orderFocusTopDown()
{
    QList<ButtonWidget*> buttons = findChildren<ButtonWidget*>(Qt::FindDirectChildrenOnly);
    std::stable_sort(buttons.begin(), buttons.end(), [](const QWidget* a, const QWidget* b) {
        // Rows first, then columns: buttons at x, y of (10, 50), (200, 10) and (10, 10) are
        // visited as (10, 10), (200, 10), (10, 50).
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (qsizetype i = 1; i < buttons.size(); ++i)
        setTabOrder(buttons[i - 1], buttons[i]);
    if (!buttons.empty())
        buttons.front()->setFocus(Qt::OtherFocusReason);
}

void FormWidget::runResize()
{
    // Recorded even without a handler, and before it runs, so that the same state is not taken for
    // a new one.
    handledState_ = state();
    if (resizeHandler && *resizeHandler)
        runHandler(*resizeHandler);
}

bool FormWidget::event(QEvent* e)
{
    const bool result = QWidget::event(e);
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        // The margins may have changed with this event, within the same turn of the loop;
        // syncFromSystem has to see the new ones.
        frame_.reset();
        syncFromSystem();
        break;
    default: break;
    }
    return result;
}

// A translucent window paints its own background.
void FormWidget::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Replaces the pixels, alpha included; the default mode would blend a translucent colour with
    // what is there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(e->region());
    p.fillRect(rect(), palette().window());
}

void FormWidget::dragEnterEvent(QDragEnterEvent* e)
{
    // Qt sends a drop only to a widget that accepted the drag, and dropEvent relies on this test
    // when it dereferences dropHandler.
    if (dropHandler && *dropHandler && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void FormWidget::dropEvent(QDropEvent* e)
{
    std::vector<std::string> paths;
    // A file's name as its bytes: a name not valid in the system's encoding
    // keeps them only percent-encoded in the address.
    for (const QUrl& url : e->mimeData()->urls())
        paths.push_back(url.isLocalFile()
                            ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString()
                            : url.toString().toStdString());
    e->acceptProposedAction();
    // The drag's source waits for the answer: the handler runs afterwards.
    runSoon([handler = *dropHandler, paths] { handler(paths); });
}

void FormWidget::keyPressEvent(QKeyEvent* e)
{
    // Keys on the number pad carry a modifier of their own; without removing it they would not
    // match the same key in `keys`.
    const QKeyCombination pressed(e->modifiers() & ~Qt::KeypadModifier, Qt::Key(e->key()));
    for (const auto& [combination, action] : keys) {
        if (combination == pressed && !e->isAutoRepeat()) {
            action();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void FormWidget::setShapeFromOuter(const std::vector<Rect>& outerRects)
{
    const QMargins m = frame();
    const Rect client{0, 0, width(), height()};
    std::vector<Rect> rects;
    rects.reserve(outerRects.size());
    for (const Rect& r : outerRects) {
        // From the frame's corner to the client's: with a frame 4 wide and 30 high at the top
        // left, the point (4, 30) becomes (0, 0). Parts over the frame are cut off, and rectangles
        // left empty do not count towards the limit below.
        const Rect c = r.translated(-m.left(), -m.top()).intersected(client);
        if (!c.isEmpty())
            rects.push_back(c);
    }
    // Checked before giveShape, so on an error the window keeps the shape it had.
    if (const std::size_t limit = displayBackend().shapeLimit(*this); rects.size() > limit) {
        const QLocale numbers(QLocale::Japanese);
        throw RuntimeError(ErrorNumber::ShapeTooFragmented,
                           QString("黒い点が細かく散らばりすぎていて、この画面では穴を開けられません"
                                   " (穴は %1 個の長方形になり、%2 個までしか開けられません)。"
                                   "黒く塗るところをまとめてから、もう一度お試しください。"
                                   "コンポジター (picom など) が動いている画面では、この制限はありません。")
                               .arg(numbers.toString(static_cast<qulonglong>(rects.size())),
                                    numbers.toString(static_cast<qulonglong>(limit)))
                               .toStdString());
    }
    // A region that is the whole window takes the shape away: window managers
    // do not decorate a shaped window.
    if (rects.size() == 1 && rects.front() == client)
        giveShape(*this, std::nullopt);
    else
        giveShape(*this, std::move(rects));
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
    // Position and size are rounded separately, and the parent's border shifts only the position.
    const int pb = parentBorder(parent);
    setGeometry(twipsToPixelsHalfUp(style.left, tx) + pb, twipsToPixelsHalfUp(style.top, ty) + pb,
                twipsToPixelsHalfUp(style.width, tx), twipsToPixelsHalfUp(style.height, ty));
    // Qt no longer clears the area before painting, so paintEvent has to fill border and inside
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Needs the geometry set above: innerSize() is worked out from the widget's size.
    surface.resize(innerSize(), back);
    setVisible(style.visible);
}

void BoxWidget::setOuterSize(QSize s)
{
    // Room for both borders at least, so the inner size never goes negative.
    s = s.expandedTo(QSize(2 * border, 2 * border));
    if (s == size())
        return;
    // While changeBase holds an image, markDirty also adds to `changed`; dropping it ends that.
    changeBase = QImage();
    resize(s);
    surface.resize(innerSize(), back);
    markDirty(surface.image.rect());
}

void BoxWidget::setPicture(const Picture& p)
{
    changeBase = QImage();
    picture = p;
    const QImage* image = p.isEmpty() ? nullptr : PictureAccess::image(p);
    // A box that takes the picture's size takes its pixels too, without
    // making an image of its own first.
    if (autoSize && image && size() != image->size() + QSize(2 * border, 2 * border)) {
        // Resizing the widget does not touch the surface, so its image is replaced here as well.
        // The picture's image is shared until one of them is drawn into.
        resize(image->size() + QSize(2 * border, 2 * border));
        surface.image = *image;
        surface.shown = QImage();
    } else {
        surface.clear(back, image);
    }
    markDirty(surface.image.rect());
}

void BoxWidget::markDirty(const QRect& innerRect)
{
    // Joins to one bounding rectangle: 10 x 10 areas at (0, 0) and (90, 90) make 100 x 100. It
    // grows until refresh() empties it, while update() leaves the painting to the event loop.
    surface.dirty |= innerRect;
    if (!changeBase.isNull())
        changed |= innerRect;
    update(innerRect.translated(border, border));
}

// Paints at once, without waiting for the event loop. If `shown` held an image, the screen may
// differ from the surface anywhere, so the whole box is painted; so it is when nothing is marked
// dirty.
void BoxWidget::refresh()
{
    const bool wasTransient = !surface.shown.isNull();
    surface.shown = QImage();
    const QRect r = wasTransient || surface.dirty.isEmpty() ? rect() : surface.dirty.translated(border, border);
    surface.dirty = QRect();
    repaint(r);
}

QRect BoxWidget::innerInWindow() const { return {mapTo(window(), QPoint(border, border)), innerSize()}; }

FormWidget* BoxWidget::form() const { return dynamic_cast<FormWidget*>(window()); }

bool BoxWidget::onScreen() const
{
    const QWidget* w = window();
    // Qt still calls a minimised window visible, so its state is tested too.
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
        // The top and left lines stop one pixel short, leaving the corners at the top right and
        // bottom left to the lighter colour. In a box 10 wide, the outer top line covers x 0 to 8
        // and the right line has x 9.
        for (int i = 0; i < 2; ++i) {
            line(i, i, w - 2 - i, i, rings[i][0]);
            line(i, i, i, h - 2 - i, rings[i][0]);
            line(i, h - 1 - i, w - 1 - i, h - 1 - i, rings[i][1]);
            line(w - 1 - i, i, w - 1 - i, h - 1 - i, rings[i][1]);
        }
    }
    const QImage& src = surface.displayed();
    // Widget coordinates, cut to the inside of the border; moving them back by the border gives
    // the same pixels' place in the image.
    const QRect area = e->rect() & QRect(QPoint(border, border), innerSize());
    if (!area.isEmpty() && !src.isNull())
        p.drawImage(area.topLeft(), src, area.translated(-border, -border));
}

// Hands the handler a position in twips from the inner corner: with a border of 2 and 15 twips a
// pixel, pixel 12 gives 150. Over the border, or when dragged out to the left or top, it is
// negative.
void BoxWidget::deliver(MouseHandler* handler, QMouseEvent* e, Qt::MouseButtons buttons)
{
    if (!handler || !*handler)
        return;
    const QPoint pos = e->position().toPoint();
    const float x = static_cast<float>((pos.x() - border) * static_cast<double>(TwipsPerPixelX()));
    const float y = static_cast<float>((pos.y() - border) * static_cast<double>(TwipsPerPixelY()));
    const int button = vbButtons(buttons), shift = vbShift(e->modifiers());
    runHandler([&] { (*handler)(button, shift, x, y); });
}

// Press and release pass the one button that changed; a move passes all buttons held, or 0.
void BoxWidget::mousePressEvent(QMouseEvent* e) { deliver(mouseDown, e, e->button()); }
void BoxWidget::mouseMoveEvent(QMouseEvent* e) { deliver(mouseMove, e, e->buttons()); }
void BoxWidget::mouseReleaseEvent(QMouseEvent* e) { deliver(mouseUp, e, e->button()); }

ButtonWidget::ButtonWidget(QWidget* parent, const QString& caption, COLORREF backColour) : QPushButton(caption, parent)
{
    const QString colour = QColor(toQRgb(backColour)).name();
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 2px outset %1; }"
                                 "QPushButton:pressed { border-style: inset; }"
                                 "QPushButton:checked { background-color: %2; border: 2px inset %2; }")
                      .arg(colour, QColor(toQRgb(backColour)).darker(125).name()));
    // `onClick` is read at the time of the click, so it can be set or changed after the button is
    // made.
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick && *onClick)
            runHandler(*onClick);
    });
}

void ButtonWidget::keyPressEvent(QKeyEvent* e)
{
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain) {
        // Shows the button pressed for a moment and then emits clicked, so the handler runs by the
        // same way as for a mouse click.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(e);
}

}  // namespace fx
