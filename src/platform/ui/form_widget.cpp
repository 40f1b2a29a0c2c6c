#include "platform/ui/widgets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <utility>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/dropped_files.h"
#include "platform/ui/hole_cover.h"

namespace fx {

namespace {
std::vector<FormWidget*> forms;
}  // namespace

FormWidget::FormWidget(const QString& caption)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_QuitOnClose, true);
    // A window that the display system left inactive (after a dialog on
    // Wayland, or with no window manager) still shows its buttons' tooltips.
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
    setAcceptDrops(true);
    forms.push_back(this);
    afterDesktopWaits(&FormWidget::catchUpAfterWaits);
    coverHolesOfWindows();
}

void FormWidget::catchUpAfterWaits()
{
    for (FormWidget* form : std::vector<FormWidget*>(forms))
        if (std::exchange(form->syncHeld_, false))
            form->syncFromSystem();
}

FormWidget::~FormWidget() { std::erase(forms, this); }

FormWidget* FormWidget::main() { return forms.empty() ? nullptr : forms.front(); }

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
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized)
        return 1;
    // The window manager holds a full-screen window's size as it holds a
    // maximised one's.
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

void FormWidget::setOuter(QSize size)
{
    const bool changed = handledOuter_ != size;
    handledOuter_ = size;
    requested_.push_back(size);
    if (requested_.size() > 16)  // a request the window system never answered
        requested_.erase(requested_.begin());
    const QMargins m = frame();
    client = QSize(std::max(1, size.width() - m.left() - m.right()), std::max(1, size.height() - m.top() - m.bottom()));
    // Qt reports the new size at once; the window system's answer comes later.
    settingOuter_ = true;
    resize(client);
    settingOuter_ = false;
    handledClient_ = this->size();
    if (changed)
        runResize();
}

void FormWidget::syncFromSystem()
{
    if (inDesktopWait()) {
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
        const bool stale = it + 1 != requested_.end();
        requested_.erase(requested_.begin(), it + 1);
        if (stale && handledState_ == st && !firstFrame)
            return;
    } else {
        requested_.clear();
    }
    handledClient_ = size();
    if (handledOuter_ == real && handledState_ == st)
        return;
    client = size();
    handledOuter_ = real;
    runResize();
}

void FormWidget::orderFocusTopDown()
{
    QList<ButtonWidget*> buttons = findChildren<ButtonWidget*>(Qt::FindDirectChildrenOnly);
    std::stable_sort(buttons.begin(), buttons.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (qsizetype i = 1; i < buttons.size(); ++i)
        setTabOrder(buttons[i - 1], buttons[i]);
    if (!buttons.empty())
        buttons.front()->setFocus(Qt::OtherFocusReason);
}

void FormWidget::runResize()
{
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
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(e->region());
    p.fillRect(rect(), palette().window());
}

void FormWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (dropHandler && *dropHandler && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void FormWidget::dropEvent(QDropEvent* e)
{
    // The list as the source sent it: a file's name is its bytes, which a
    // name not valid in the system's encoding keeps only percent-encoded.
    const QMimeData* data = e->mimeData();
    QByteArray list = data->data(QStringLiteral("text/uri-list"));
    if (list.isEmpty())
        for (const QUrl& url : data->urls())
            list += url.toEncoded() + "\r\n";
    std::array<char, 256> host{};
    ::gethostname(host.data(), host.size() - 1);
    std::vector<std::string> paths;
    std::string refusal;
    for (const DroppedName& name : droppedNames(list.toStdString(), host.data())) {
        paths.push_back(name.path);
        if (refusal.empty())
            refusal = name.refusal;
    }
    e->acceptProposedAction();
    // The drag's source waits for the answer: the handler runs afterwards.
    if (!refusal.empty())
        runSoon([refusal] { throw RuntimeError(ErrorNumber::PathAccess, refusal); });
    else
        runSoon([handler = *dropHandler, paths] { handler(paths); });
}

void FormWidget::keyPressEvent(QKeyEvent* e)
{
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
        const Rect c = r.translated(-m.left(), -m.top()).intersected(client);
        if (!c.isEmpty())
            rects.push_back(c);
    }
    // A region that is the whole window takes the shape away: window managers
    // do not decorate a shaped window.
    if (rects.size() == 1 && rects.front() == client) {
        giveShape(*this, std::nullopt);
        return;
    }
    if (const std::size_t limit = displayBackend().shapeLimit(*this); rects.size() > limit) {
        const QLocale numbers(QLocale::Japanese);
        throw RuntimeError(ErrorNumber::ShapeTooFragmented,
                           QString("黒い点が細かく散らばりすぎていて、この画面では穴あけできません"
                                   " (穴は %1 個の長方形になり、%2 個までしかあけられません)。"
                                   "黒く塗るところをまとめてから、もう一度お試しください。"
                                   "コンポジター (picom など) が動いている画面では、この制限はありません。")
                               .arg(numbers.toString(static_cast<qulonglong>(rects.size())),
                                    numbers.toString(static_cast<qulonglong>(limit)))
                               .toStdString());
    }
    giveShape(*this, std::move(rects));
}

}  // namespace fx
