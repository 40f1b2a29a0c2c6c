#include "support/waits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <xcb/xcb.h>

#include "platform/testing.h"

namespace fx::test {

namespace {
// Runs the event loop as the program's own runs between a user's actions:
// waiting for events, which begins a new turn of the loop.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        idle(10);
    while (t.elapsed() < ms);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        idle(10);
    }
    return true;
}

void drain()
{
    idle(0);
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    idle(10);
}

void letWindowManagerAnswer(int ms)
{
    drain();
    if (underWindowManager())
        settle(ms);
}

std::uint32_t windowId(const Form& form) { return static_cast<std::uint32_t>(windowOf(form).winId()); }

xcb_connection_t* qtConnection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

bool underWindowManager() { return std::getenv("FENESTRIX_TEST_WM") != nullptr; }

std::shared_ptr<int> countResizeRuns(Form& form)
{
    auto runs = std::make_shared<int>(0);
    form.Resize = [runs, original = form.Resize] {
        ++*runs;
        original();
    };
    return runs;
}

namespace {
// What the runs of a form's Resize handler saw: the last run's client size
// and state, and whether any run saw the window manager's frame.
struct Seen {
    QSize client;
    int state = -1;
    bool framed = false;
};

std::map<const Form*, std::shared_ptr<Seen>>& watched()
{
    static std::map<const Form*, std::shared_ptr<Seen>> forms;
    return forms;
}

}  // namespace

void watchLayout(Form& form)
{
    auto seen = std::make_shared<Seen>();
    watched()[&form] = seen;
    form.Resize = [&form, seen, original = form.Resize] {
        seen->client = windowOf(form).size();
        seen->state = form.WindowState();
        seen->framed = seen->framed || !frameOf(form).isNull();
        if (original)
            original();
    };
}

void forgetLayout(const Form& form) { watched().erase(&form); }

namespace {
QSize serverSize(const Form& form)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, windowId(form)), nullptr);
    const QSize size = g ? QSize(g->width, g->height) : QSize();
    std::free(g);
    return size;
}
}  // namespace

bool waitLaidOut(const Form& form, int timeoutMs)
{
    const auto found = watched().find(&form);
    if (found == watched().end()) {
        ADD_FAILURE() << "the form is not one of a Program's";
        return false;
    }
    const Seen& seen = *found->second;
    const QWidget& window = windowOf(form);
    return waitUntil(
        [&] {
            // The server's size first, then the events it sent before: a
            // size it reported is handled by the time it is compared.
            const QSize server = serverSize(form);
            drain();
            return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
                   window.size() == server && seen.client == server && seen.state == form.WindowState() &&
                   (seen.framed || !underWindowManager());
        },
        timeoutMs);
}

}  // namespace fx::test
