#include "platform/event_loop.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>

namespace fx {

namespace {
std::uint64_t turn = 1;
int desktopWaits = 0;
void (*desktopCatchUp)() = nullptr;
}  // namespace

// The blank cursor reaches the display server before the portal is asked.
DesktopWait::DesktopWait(bool hidePointer)
{
    ++desktopWaits;
    QGuiApplication::setOverrideCursor(hidePointer ? Qt::BlankCursor : Qt::WaitCursor);
    QGuiApplication::sync();
}

DesktopWait::~DesktopWait()
{
    QGuiApplication::restoreOverrideCursor();
    if (--desktopWaits > 0 || !desktopCatchUp)
        return;
    // After the handler that waited, not inside it; a wait begun meanwhile
    // catches up when it ends.
    QTimer::singleShot(0, qApp, [] {
        if (desktopWaits == 0 && desktopCatchUp)
            desktopCatchUp();
    });
}

bool inDesktopWait() { return desktopWaits > 0; }
void afterDesktopWaits(void (*catchUp)()) { desktopCatchUp = catchUp; }

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

bool waitReady(int fd, short events, int ms)
{
    pollfd ready{fd, events, 0};
    // Most answers come at once: no cursor, no turn of the loop.
    if (::poll(&ready, 1, 0) > 0)
        return true;
    // A save run without windows (a test of the loader alone) has none to repaint.
    std::optional<DesktopWait> wait;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        wait.emplace(false);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int left = ms - static_cast<int>(clock.elapsed());
        if (left <= 0)
            return false;
        const int n = ::poll(&ready, 1, std::min(left, 20));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        if (wait)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

std::uint64_t loopTurn() { return turn; }
void nextLoopTurn() { ++turn; }

}  // namespace fx
