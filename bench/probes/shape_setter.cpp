#include "shape_setter.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include "platform/display/x11/x11_shape.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace probe {

namespace {

using fx::regionOf;
using fx::sendRectangles;
using fx::topLevelOf;
using fx::toXcb;
using fx::xfixesReady;

// A reparenting window manager copies the client's shape onto its frame
// whenever it hears of a change, taking whatever shape the window has by then:
// its frame's ShapeNotify says it has copied the empty one. The events are read
// on a connection of this program's own, so none of Qt's is taken away.
class FrameWatch {
public:
    FrameWatch(xcb_connection_t* c, xcb_window_t window) : frame_(topLevelOf(c, window))
    {
        if (frame_ == window)
            return;
        static xcb_connection_t* own = nullptr;
        if (!own || xcb_connection_has_error(own)) {
            if (own)
                xcb_disconnect(own);
            own = xcb_connect(nullptr, nullptr);
        }
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(own, &xcb_shape_id);
        if (xcb_connection_has_error(own) || !ext || !ext->present)
            return;
        own_ = own;
        shapeNotify_ = static_cast<std::uint8_t>(ext->first_event + XCB_SHAPE_NOTIFY);
        xcb_shape_select_input(own_, frame_, 1);
        std::free(xcb_get_input_focus_reply(own_, xcb_get_input_focus(own_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(own_))
            std::free(e);
    }

    // A tenth of a second at most: a manager that does not shape its frames
    // never answers.
    void wait() const
    {
        if (!own_)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        pollfd p{xcb_get_file_descriptor(own_), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(own_)) {
                const bool done = (e->response_type & 0x7f) == shapeNotify_ &&
                                  reinterpret_cast<xcb_shape_notify_event_t*>(e)->affected_window == frame_;
                std::free(e);
                if (done)
                    return;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return;
        }
    }

private:
    xcb_window_t frame_;
    xcb_connection_t* own_ = nullptr;
    std::uint8_t shapeNotify_ = 0;
};

void emptyShape(xcb_connection_t* c, xcb_window_t window, const FrameWatch* watch)
{
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0,
                         nullptr);
    if (watch) {
        xcb_flush(c);
        watch->wait();
    }
}

// Without XFixes: the shape is built on a window never shown, where shape
// requests cost no validation, then copied in one request.
void shapeThroughHelper(xcb_connection_t* c, xcb_window_t window, const std::vector<xcb_rectangle_t>& rects,
                        const FrameWatch* watch)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t helper = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, helper, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    sendRectangles(c, helper, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, rects);
    emptyShape(c, window, watch);
    xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, window, 0, 0, helper);
    xcb_destroy_window(c, helper);
}

bool sameSpans(const Rect* a, const Rect* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right)
            return false;
    }
    return true;
}

xcb_window_t checkWindow(xcb_connection_t* c, xcb_window_t w, xcb_atom_t check)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        std::memcpy(&out, xcb_get_property_value(reply), 4);
    std::free(reply);
    return out;
}

}  // namespace

std::vector<Rect> coalesceBands(const std::vector<Rect>& banded)
{
    std::vector<Rect> out;
    out.reserve(banded.size());
    std::size_t prevStart = 0;
    std::size_t prevCount = 0;
    std::size_t i = 0;
    while (i < banded.size()) {
        std::size_t end = i;
        while (end < banded.size() && banded[end].top == banded[i].top && banded[end].bottom == banded[i].bottom)
            ++end;
        const std::size_t count = end - i;
        if (prevCount == count && out[prevStart].bottom == banded[i].top &&
            sameSpans(&out[prevStart], &banded[i], count)) {
            for (std::size_t k = 0; k < count; ++k)
                out[prevStart + k].bottom = banded[i].bottom;
        } else {
            prevStart = out.size();
            prevCount = count;
            out.insert(out.end(), banded.begin() + static_cast<std::ptrdiff_t>(i),
                       banded.begin() + static_cast<std::ptrdiff_t>(end));
        }
        i = end;
    }
    return out;
}

bool windowManagerRunning(xcb_connection_t* c)
{
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t wm = checkWindow(c, root, check);
    return wm != XCB_NONE && checkWindow(c, wm, check) == wm;
}

void sendLargeShape(xcb_connection_t* c, xcb_window_t window, const std::vector<Rect>& rects, bool framed)
{
    const std::vector<xcb_rectangle_t> out = toXcb(rects);
    std::optional<FrameWatch> watch;
    if (framed)
        watch.emplace(c, window);
    if (!xfixesReady(c)) {
        shapeThroughHelper(c, window, out, watch ? &*watch : nullptr);
        return;
    }
    const xcb_xfixes_region_t region = regionOf(c, out);
    // A window that shrank straight into a shape of many holes would have the
    // server paint what lies behind through every hole, clipped box by box
    // (time about the square of the holes); emptied first, it only grows.
    emptyShape(c, window, watch ? &*watch : nullptr);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
    xcb_xfixes_destroy_region(c, region);
}

}  // namespace probe
