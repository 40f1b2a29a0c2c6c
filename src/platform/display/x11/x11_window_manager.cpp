/*
 * Asks the window manager and the compositor for what the X11 backend needs, and keeps the answers
 * current. The queries share one set of atoms, interned on first use, and mostly wait for the
 * server's reply. Two native event filters on Qt's connection save repeated queries: one follows
 * the owner of the compositor selection, the other drops cached frame facts when an event makes
 * them stale. Both need the application object to exist before they are built, and both let events
 * pass on to Qt. Waiting for window changes uses a separate connection, so it takes no events from
 * Qt.
 */
#include "platform/display/x11/x11_window_manager.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <memory>
#include <poll.h>
#include <utility>
#include <xcb/xfixes.h>

#include "platform/display/x11/x11_connection.h"
#include "platform/display/x11/x11_shape.h"

namespace fx {

namespace {

// The atoms of the window manager and the compositor, interned once, every
// one asked for before the first answer is awaited: one round trip. The
// connection is Qt's, for the program's life.
struct Atoms {
    xcb_ewmh_connection_t ewmh{};
    bool ewmhInterned = false;
    xcb_atom_t shadow = XCB_ATOM_NONE;
};

Atoms& atoms(xcb_connection_t* c)
{
    static Atoms atoms;
    static bool asked = false;
    // Marked as asked before any reply, so a failure is not retried; later calls get the same
    // atoms whatever connection they pass.
    if (!std::exchange(asked, true)) {
        xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(c, &atoms.ewmh);
        const char name[] = "_COMPTON_SHADOW";
        // The 0 has the server create the atom if it is new, so it is valid even before a
        // compositor that reads it starts.
        const xcb_intern_atom_cookie_t shadow = xcb_intern_atom(c, 0, sizeof name - 1, name);
        atoms.ewmhInterned = xcb_ewmh_init_atoms_replies(&atoms.ewmh, ewmhCookies, nullptr) != 0;
        auto reply = own(xcb_intern_atom_reply(c, shadow, nullptr));
        atoms.shadow = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return atoms;
}

}  // namespace

xcb_ewmh_connection_t* ewmh(xcb_connection_t* c)
{
    Atoms& a = atoms(c);
    return a.ewmhInterned ? &a.ewmh : nullptr;
}

// Asked afresh at each call, a round trip, since a window manager can start or quit meanwhile.
bool windowManagerRunning(xcb_connection_t* c)
{
    xcb_ewmh_connection_t* e = ewmh(c);
    xcb_window_t check = XCB_NONE;
    return e && xcb_ewmh_get_supporting_wm_check_reply(e, xcb_ewmh_get_supporting_wm_check(e, defaultScreen(c)->root),
                                                       &check, nullptr) != 0;
}

std::optional<QMargins> frameExtentsProperty(xcb_connection_t* c, xcb_window_t window)
{
    xcb_ewmh_connection_t* e = ewmh(c);
    xcb_ewmh_get_extents_reply_t extents{};
    if (!e || !xcb_ewmh_get_frame_extents_reply(e, xcb_ewmh_get_frame_extents(e, window), &extents, nullptr))
        return std::nullopt;
    // The property's order is left, right, top, bottom, but QMargins takes left, top, right,
    // bottom: 4, 4, 24, 4 becomes QMargins(4, 24, 4, 4).
    return QMargins(static_cast<int>(extents.left), static_cast<int>(extents.top), static_cast<int>(extents.right),
                    static_cast<int>(extents.bottom));
}

std::optional<xcb_window_t> frameWindow(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_window_t top = topLevelOf(c, window);
    // A failed query on the window itself also ends here as no frame.
    return top == window ? std::nullopt : std::optional(top);
}

bool viewable(xcb_connection_t* c, xcb_window_t window)
{
    auto reply = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; a mapped client in an
    // unmapped frame gives false, as does a failed query.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool waitForWindowEvents(std::initializer_list<Watched> watched, int ms, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(ms);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watch(xcb_connect(nullptr, nullptr),
                                                                             &xcb_disconnect);
    xcb_connection_t* w = watch.get();
    // Without a connection there is nothing to wait on, so the condition is checked just once.
    if (xcb_connection_has_error(w))
        return done();
    // Event masks are kept per client, so this leaves the events Qt selected on the same windows
    // untouched.
    for (const Watched& each : watched)
        xcb_change_window_attributes(w, each.window, XCB_CW_EVENT_MASK, &each.events);
    // Once the server has answered, it reports every change that `done` has not seen.
    std::free(xcb_get_input_focus_reply(w, xcb_get_input_focus(w), nullptr));
    for (;;) {
        // Events already in xcb's queue no longer make the socket readable, so the queue is
        // emptied before poll; `done` comes after that, to see the state those events told of.
        while (xcb_generic_event_t* event = xcb_poll_for_event(w))
            std::free(event);
        // Checked before the deadline, so a wait of 0 ms still tests the condition once.
        if (done())
            return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || xcb_connection_has_error(w))
            return false;
        pollfd readable{xcb_get_file_descriptor(w), POLLIN, 0};
        // The result does not matter: an event, a timeout or an interrupting signal all lead back
        // to the checks above.
        poll(&readable, 1, static_cast<int>(left));
    }
}

// A framed window's sibling is its frame, not the other client, so the
// window manager is asked instead, as a client asks it (a ConfigureRequest
// sent to the root).
void stackBelow(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling)
{
    if (!windowManagerRunning(c)) {
        // The values must follow the order of their mask bits, sibling before stack mode.
        const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
        return;
    }
    xcb_configure_request_event_t request{};
    request.response_type = XCB_CONFIGURE_REQUEST;
    request.stack_mode = XCB_STACK_MODE_BELOW;
    request.parent = defaultScreen(c)->root;
    request.window = window;
    request.sibling = sibling;
    // Only these two fields count; the position and size left at zero are not asked for.
    request.value_mask = XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
    xcb_send_event(c, 0, defaultScreen(c)->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
}

// Only queues the change; it goes out with a later flush.
void askForNoShadow(xcb_connection_t* c, xcb_window_t window)
{
    const uint32_t none = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms(c).shadow, XCB_ATOM_CARDINAL, 32, 1, &none);
}

CompositorWatch::CompositorWatch(xcb_connection_t* c, std::function<void()> changed)
    : selection_(ewmh(c) ? ewmh(c)->_NET_WM_CM_Sn[0] : xcb_atom_t{XCB_ATOM_NONE}), changed_(std::move(changed))
{
    auto owner = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    running_ = owner && owner->owner != XCB_NONE;
    // Without XFixes no change is reported: running() keeps its first answer and `changed` is
    // never called.
    if (!xfixesReady(c))
        return;
    // Extension event numbers start at a base the server assigns; 0 here means that nothing is
    // watched.
    xfixesEvents_ = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    xcb_xfixes_select_selection_input(c, defaultScreen(c)->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    qGuiApp->installNativeEventFilter(this);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || !xfixesEvents_)
        return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off before the comparison.
    if ((e->response_type & 0x7f) != xfixesEvents_ + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
    if (n->selection != selection_)
        return false;
    // An owner that closes or destroys its window counts as gone. If one compositor takes over
    // directly from another, this stays true and `changed` is not called.
    const bool now = n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && n->owner != XCB_NONE;
    if (now != running_) {
        running_ = now;
        // Not inside Qt's event dispatch: the windows are repainted.
        QTimer::singleShot(0, qGuiApp, changed_);
    }
    return false;
}

FrameWatch::FrameWatch() { qGuiApp->installNativeEventFilter(this); }

std::optional<xcb_window_t> FrameWatch::frame(xcb_connection_t* c, xcb_window_t client)
{
    // The outer optional says whether the server was asked, the inner one what it answered, so "no
    // frame" is remembered too and not asked again.
    Known& k = known_[client];
    if (!k.frame)
        k.frame = frameWindow(c, client);
    return *k.frame;
}

std::optional<QMargins> FrameWatch::extents(xcb_connection_t* c, xcb_window_t client)
{
    Known& k = known_[client];
    // A missing property is remembered as none until its PropertyNotify arrives or the client is
    // forgotten.
    if (!k.extents)
        k.extents = frameExtentsProperty(c, client);
    return *k.extents;
}

void FrameWatch::askFrameForNoShadow(xcb_connection_t* c, xcb_window_t client)
{
    const std::optional<xcb_window_t> f = frame(c, client);
    Known& k = known_[client];
    // Without a frame nothing is marked, so a frame that comes later is still asked.
    if (!f || k.noShadowAsked)
        return;
    askForNoShadow(c, *f);
    k.noShadowAsked = true;
}

bool FrameWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    switch (e->response_type & 0x7f) {
    // The whole entry goes, the no-shadow mark included, because a new parent may be a new frame
    // that has not been asked yet.
    case XCB_REPARENT_NOTIFY: known_.erase(reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window); break;
    case XCB_DESTROY_NOTIFY: known_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window); break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        const xcb_ewmh_connection_t* names = ewmh(connection());
        if (names && p->atom == names->_NET_FRAME_EXTENTS)
            if (auto k = known_.find(p->window); k != known_.end())
                k->second.extents.reset();
        break;
    }
    default: break;
    }
    return false;
}

}  // namespace fx
