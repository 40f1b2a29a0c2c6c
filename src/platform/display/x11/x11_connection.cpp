/*
 * Reaches the X connection that Qt already holds and answers small questions on it, so that its
 * callers share Qt's window ids and event stream.
 */
#include "platform/display/x11/x11_connection.h"

#include <QGuiApplication>
#include <QWidget>

namespace fx {

xcb_connection_t* connection()
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

// winId() creates the native window if the widget has none yet.
xcb_window_t idOf(QWidget& window) { return static_cast<xcb_window_t>(window.winId()); }

QPoint rootOrigin(xcb_connection_t* c, QWidget& window)
{
    auto reply = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, idOf(window), defaultScreen(c)->root, 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

}  // namespace fx
