#include "x11_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <xcb/xcb.h>

#include "app/wiring.h"
#include "platform/testing.h"

namespace fx::test {

// Halves go up, for negative values too: at 15 twips a pixel, 22.5 twips are 1.5 and give 2, while
// -22.5 are -1.5 and give -1.
int pixelsHalfUp(float twips, float tpp)
{
    return static_cast<int>(std::floor(static_cast<double>(twips) / tpp + 0.5));
}

namespace {
// A Wayland compositor's X server shows its X clients nothing of the screen.
bool onXWayland()
{
    // Its outputs are named XWAYLAND...; a newer one also has an extension
    // of that name.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith("XWAYLAND"))
            return true;
    xcb_connection_t* c = qtConnection();
    xcb_query_extension_reply_t* e = xcb_query_extension_reply(c, xcb_query_extension(c, 8, "XWAYLAND"), nullptr);
    const bool present = e && e->present;
    std::free(e);
    return present;
}
}  // namespace

Program::Program() : Form1(forms.Form1)
{
    // Handlers are wired first, since watchLayout wraps the one it finds, and both come before
    // Show so that the first layout is recorded.
    wire(forms);
    watchLayout(Form1);
    // The third form may be made later or not at all, so it is entered when it is created. The
    // hook already there runs first, and a Resize handler it sets is wrapped too.
    forms.form3Created = [created = forms.form3Created](BackgroundForm& f3) {
        if (created)
            created(f3);
        watchLayout(f3);
    };
    Form1.Show();
    // At start-up the program lays the window out again once the window
    // manager's frame is known, and may correct its size then.
    if (QGuiApplication::platformName() == "xcb" && !onXWayland()) {
        EXPECT_TRUE(waitLaidOut(Form1)) << "the main window's start-up layout did not come to rest";
        EXPECT_TRUE(waitShown(Form1, Form1.Picture1)) << "the canvas did not reach the screen";
        return;
    }
    // A client of a Wayland compositor, or of its X server, can neither read
    // the screen itself nor learn when the compositor has placed its window:
    // there start-up is given time.
    waitUntil([this] { return windowOf(Form1).windowHandle() && windowOf(Form1).windowHandle()->isExposed(); });
    settle(100);
}

Program::~Program()
{
    forgetLayout(Form1);
    if (forms.Form3Exists())
        forgetLayout(forms.Form3());
}

namespace {
// Notes the press of a key other than a modifier, as a key or as the
// shortcut it makes, whichever widget it reaches.
class KeyWatch : public QObject {
public:
    bool pressed = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* e) override
    {
        // A key that makes a shortcut may never arrive as a press, only as the override question
        // before it. Modifiers are left out because they come ahead of the key proper and would
        // end the wait too early.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            pressed = pressed || (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt &&
                                  key != Qt::Key_Meta && key != Qt::Key_AltGr);
        }
        // Never holds an event back; it only looks on.
        return false;
    }
};

// Who holds the focus, for a failed wait for it: the window manager's
// active window, the server's focus, and what Qt believes.
std::string focusState(QWidget& window)
{
    xcb_connection_t* c = qtConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    std::string active = "none";
    if (atom) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (p && xcb_get_property_value_length(p) == 4)
            active = std::to_string(*static_cast<const uint32_t*>(xcb_get_property_value(p)));
        std::free(p);
    }
    std::free(atom);
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const std::string server = focus ? std::to_string(focus->focus) : "?";
    std::free(focus);
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window.winId())), nullptr);
    const std::string mapped = a ? std::to_string(a->map_state) : "?";
    std::free(a);
    const QWidget* qtActive = QApplication::activeWindow();
    const QWidget* modal = QApplication::activeModalWidget();
    return "; window " + std::to_string(window.winId()) + " (map state " + mapped + "), active window " + active +
           ", server focus " + server + ", Qt's active window " +
           (qtActive ? "\"" + qtActive->windowTitle().toStdString() + "\"" : std::string("none")) +
           (modal ? ", modal \"" + modal->windowTitle().toStdString() + "\"" : std::string());
}
}  // namespace

void pressKeys(const Form& form, const QString& keys)
{
    QWidget& window = windowOf(form);
    if (QApplication::activeWindow() != &window) {
        const QString id = QString::number(windowId(form));
        const QString verb = underWindowManager() ? "windowactivate" : "windowfocus";
        QElapsedTimer asked;
        // A window manager busy with other windows may pass over a request:
        // it is asked again each second, as a user would click again.
        EXPECT_TRUE(waitUntil([&] {
            if (QApplication::activeWindow() == &window)
                return true;
            if (!asked.isValid() || asked.hasExpired(1000)) {
                QProcess::execute("xdotool", {verb, id});
                asked.start();
            }
            return false;
        })) << "the window did not get the focus"
            << focusState(window);
    }
    KeyWatch watch;
    qApp->installEventFilter(&watch);
    QProcess::execute("xdotool", {"key", "--clearmodifiers", keys});
    // Handled once the loop has turned after it: a handler the press runs,
    // even one that waits on a dialog, has returned.
    EXPECT_TRUE(waitUntil([&] { return watch.pressed; }, 5000))
        << "the key " << keys.toStdString() << " did not reach the program";
}

QByteArray runAlongside(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // The event loop keeps turning while the other program runs, so that program can work with
    // this one's windows. A blocking wait would leave them unanswered.
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs))
        << program.toStdString() << " did not end";
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

struct ColourWindow::Impl {
    QWidget widget;
};

ColourWindow::ColourWindow(QRect geometry, QRgb colour, const char* title, bool maximised)
    : impl(std::make_unique<Impl>())
{
    impl->widget.setWindowFlag(Qt::FramelessWindowHint);
    impl->widget.setAttribute(Qt::WA_QuitOnClose, false);
    // Named, so that a desktop's tools can place it (tests/wayland_tools/desktop_window.sh).
    impl->widget.setWindowTitle(title);
    QPalette p;
    p.setColor(QPalette::Window, QColor(colour));
    impl->widget.setPalette(p);
    impl->widget.setAutoFillBackground(true);
    impl->widget.setGeometry(geometry);
    // Maximised from its first map: the desktop never shows it otherwise.
    if (maximised)
        impl->widget.setWindowState(Qt::WindowMaximized);
    impl->widget.show();
    waitUntil([this] { return impl->widget.windowHandle() && impl->widget.windowHandle()->isExposed(); });
    // A Wayland client cannot read the screen: there its colour is given time.
    if (QGuiApplication::platformName() != "xcb") {
        settle(100);
        return;
    }
    const QRect centre(impl->widget.mapToGlobal(impl->widget.rect().center()), QSize(1, 1));
    EXPECT_TRUE(waitUntil([&] { return screenGrab(centre).pixel(0, 0) == asShown(colour); }))
        << "the window's colour is not on the screen";
}

ColourWindow::~ColourWindow() = default;

}  // namespace fx::test
