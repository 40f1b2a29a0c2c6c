#include "platform/ui/last_frame.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace fx {

namespace {
// Ends `loop` once the window is given an update: the Wayland plugin gives it
// only when no frame callback is outstanding, after it has freed the last.
class UpdateWatch : public QObject {
public:
    explicit UpdateWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};
}  // namespace

void letLastFrameShow(QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!QGuiApplication::platformName().startsWith("wayland") || !handle || !handle->isExposed())
        return;
    QEventLoop loop;
    UpdateWatch watch(loop);
    handle->installEventFilter(&watch);
    handle->requestUpdate();
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    handle->removeEventFilter(&watch);
}

}  // namespace fx
