#include "round_trip.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "support/x11_support.h"

namespace fx::test {

void roundTrip()
{
    // A repaint that Qt has posted is painted and sent first.
    QCoreApplication::sendPostedEvents();
    if (!QGuiApplication::platformName().startsWith("wayland")) {
        drain();
        return;
    }
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* onQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onQueue), queue);
    wl_callback* answer = wl_display_sync(onQueue);
    bool done = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(answer, &listener, &done);
    // Flushes what Qt has queued first: the sync follows it on the connection.
    while (!done && wl_display_dispatch_queue(display, queue) != -1) {
    }
    wl_callback_destroy(answer);
    wl_proxy_wrapper_destroy(onQueue);
    wl_event_queue_destroy(queue);
    // The events before the answer wait in Qt's queue, which Qt dispatches
    // as its loop next waits.
    settle(0);
}

}  // namespace fx::test
