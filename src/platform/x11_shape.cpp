// Measured on Xvfb with the worst case of a 1920x1080 canvas (692,282
// rectangles): 16-bit ShapeRectangles requests took 3 to 10 s, this 0.23 to
// 0.31 s without a window manager. A ShapeRectangles request longer than its
// 16-bit length field silently sets an empty shape, and every shape request on
// a shown window re-validates the whole tree; one XFixes region carries the
// whole shape in a single request instead.
#include "platform/x11_shape.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace fx {

// XFixes takes requests only from a client that has told it its version.
bool xfixesReady(xcb_connection_t* c)
{
    static xcb_connection_t* asked = nullptr;
    static bool ready = false;
    if (asked != c) {
        asked = c;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        xcb_xfixes_query_version_reply_t* v =
            ext && ext->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)
                                : nullptr;
        ready = v && v->major_version >= 2;
        std::free(v);
    }
    return ready;
}

namespace {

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
    const std::size_t perRequest = shapeRequestCapacity(c);
    std::size_t at = 0;
    std::uint8_t op = XCB_SHAPE_SO_SET;
    do {
        const std::size_t n = std::min(rects.size() - at, perRequest);
        xcb_shape_rectangles(c, op, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, helper, 0, 0,
                             static_cast<uint32_t>(n), rects.data() + at);
        op = XCB_SHAPE_SO_UNION;
        at += n;
    } while (at < rects.size());
    emptyShape(c, window, watch);
    xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, window, 0, 0, helper);
    xcb_destroy_window(c, helper);
}

// One XFixes region of every rectangle, in requests as long as the server
// takes: its length is read in full, unlike ShapeRectangles'.
xcb_xfixes_region_t regionOf(xcb_connection_t* c, const std::vector<xcb_rectangle_t>& rects)
{
    const std::size_t perRequest =
        (xcb_get_maximum_request_length(c) * 4 - sizeof(xcb_xfixes_create_region_request_t)) / sizeof(xcb_rectangle_t);
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    const std::size_t first = std::min(rects.size(), perRequest);
    xcb_xfixes_create_region(c, region, static_cast<uint32_t>(first), rects.data());
    for (std::size_t at = first; at < rects.size(); at += perRequest) {
        const xcb_xfixes_region_t part = xcb_generate_id(c);
        xcb_xfixes_create_region(c, part, static_cast<uint32_t>(std::min(perRequest, rects.size() - at)),
                                 rects.data() + at);
        xcb_xfixes_union_region(c, region, part, region);
        xcb_xfixes_destroy_region(c, part);
    }
    return region;
}

}  // namespace

std::vector<xcb_rectangle_t> toXcb(const std::vector<Rect>& rects)
{
    std::vector<xcb_rectangle_t> out(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        out[i] = {static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<uint16_t>(r.width()),
                  static_cast<uint16_t>(r.height())};
    }
    return out;
}

xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w)
{
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t parent = t ? t->parent : XCB_NONE;
        const xcb_window_t root = t ? t->root : XCB_NONE;
        std::free(t);
        if (parent == XCB_NONE || parent == root)
            return w;
        w = parent;
    }
    return w;
}

std::size_t shapeRequestCapacity(xcb_connection_t* c)
{
    const std::size_t words = std::min<std::size_t>(xcb_get_maximum_request_length(c), 65535);
    return (words * 4 - sizeof(xcb_shape_rectangles_request_t)) / sizeof(xcb_rectangle_t);
}

// The rectangles are banded, but the server takes them far faster unsorted.
void sendShape(xcb_connection_t* c, xcb_window_t window, const std::vector<Rect>& rects)
{
    const std::vector<xcb_rectangle_t> out = toXcb(rects);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<uint32_t>(out.size()), out.data());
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

void sendInputShape(xcb_connection_t* c, xcb_window_t window, const std::optional<std::vector<Rect>>& rects)
{
    if (!rects) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_PIXMAP_NONE);
        return;
    }
    const std::vector<xcb_rectangle_t> out = toXcb(*rects);
    if (xfixesReady(c)) {
        const xcb_xfixes_region_t region = regionOf(c, out);
        xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
        xcb_xfixes_destroy_region(c, region);
        return;
    }
    // Many requests cost nothing more here: none re-validates the tree.
    const std::size_t perRequest = shapeRequestCapacity(c);
    std::size_t at = 0;
    std::uint8_t op = XCB_SHAPE_SO_SET;
    do {
        const std::size_t n = std::min(out.size() - at, perRequest);
        xcb_shape_rectangles(c, op, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             static_cast<uint32_t>(n), out.data() + at);
        op = XCB_SHAPE_SO_UNION;
        at += n;
    } while (at < out.size());
}

}  // namespace fx
