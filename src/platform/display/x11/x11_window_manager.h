#pragma once
// What the X11 backend asks of the window manager and the compositor: EWMH, stacking, the no-shadow property, and
// whether a compositing manager draws the screen; only the X11 backend includes this.
#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace fx {

// The window manager's atoms, interned once, in one round trip; null when
// the server did not answer.
xcb_ewmh_connection_t* ewmh(xcb_connection_t* c);

bool windowManagerRunning(xcb_connection_t* c);

// The frame the window manager says it draws around the window (_NET_FRAME_EXTENTS); none before it says so.
std::optional<QMargins> frameExtentsProperty(xcb_connection_t* c, xcb_window_t window);

// The window manager's frame: the ancestor of the client window just below
// the root; without one, the window has no frame.
std::optional<xcb_window_t> frameWindow(xcb_connection_t* c, xcb_window_t window);

bool viewable(xcb_connection_t* c, xcb_window_t window);

// A window and the events of it to wait for (an event mask).
struct Watched {
    xcb_window_t window;
    std::uint32_t events;
};

// Blocks until `done` holds, checked again after each event the server reports of the `watched` windows, for at
// most `ms` milliseconds; whether it holds. The events come on a connection of the wait's own: Qt's reader takes
// those of Qt's connection, and a turn of Qt's event loop here would run handlers in the middle of the caller's.
bool waitForWindowEvents(std::initializer_list<Watched> watched, int ms, const std::function<bool()>& done);

// Puts the window directly below `sibling`, through the window manager where one runs.
void stackBelow(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling);

// picom and compton draw a shadow under a window, and under a shaped one
// inside its holes, unless the window asks for none.
void askForNoShadow(xcb_connection_t* c, xcb_window_t window);

// Whether a compositing manager draws the screen: it owns the screen's
// _NET_WM_CM_S0 selection (picom, xfwm4's, mutter, KWin; XWayland always).
// It may come and go while the program runs; `changed` is called then.
class CompositorWatch : public QAbstractNativeEventFilter {
public:
    CompositorWatch(xcb_connection_t* c, std::function<void()> changed);
    [[nodiscard]] bool running() const { return running_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    xcb_atom_t selection_;
    std::function<void()> changed_;
    bool running_ = false;
    uint8_t xfixesEvents_ = 0;
};

// What the program has learnt of its windows' frames: the frame window, the
// extents the window manager said, whether the frame was asked for no shadow.
// Each is read from the server once and forgotten when Qt's connection
// reports that it changed (the client reparented, its _NET_FRAME_EXTENTS
// set), so that a punch or a layout asks the server nothing.
class FrameWatch : public QAbstractNativeEventFilter {
public:
    FrameWatch();
    std::optional<xcb_window_t> frame(xcb_connection_t* c, xcb_window_t client);
    std::optional<QMargins> extents(xcb_connection_t* c, xcb_window_t client);
    // Asks the window's frame, once for each frame, for no shadow.
    void askFrameForNoShadow(xcb_connection_t* c, xcb_window_t client);
    // Forgets what is known of the client: for a change seen on another connection, whose report on Qt's has not
    // been read yet.
    void forget(xcb_window_t client) { known_.erase(client); }
    // What the caller has just learnt of the client: that it has no frame, or the extents it read.
    void knowUnframed(xcb_window_t client) { known_[client].frame = std::optional<xcb_window_t>(); }
    void knowExtents(xcb_window_t client, std::optional<QMargins> extents) { known_[client].extents = extents; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    struct Known {
        std::optional<std::optional<xcb_window_t>> frame;
        std::optional<std::optional<QMargins>> extents;
        bool noShadowAsked = false;
    };
    std::unordered_map<xcb_window_t, Known> known_;
};

}  // namespace fx
