// A ShapeRectangles request longer than its 16-bit length field silently sets
// an empty shape (235,280 rectangles through BIG-REQUESTS on Xvfb 21.1.7); an
// XFixes region carries any number.
#include "platform/display/x11/x11_shape.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace fx {

// XFixes takes requests only from a client that has told it its version.
bool xfixesReady(xcb_connection_t* c)
{
    // The answer is kept for the last connection asked about, a failed one included, so repeated
    // calls cost no round trip.
    static xcb_connection_t* asked = nullptr;
    static bool ready = false;
    if (asked != c) {
        asked = c;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        xcb_xfixes_query_version_reply_t* v =
            ext && ext->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)
                                : nullptr;
        // Regions came with version 2 of XFixes; no reply counts as not ready.
        ready = v && v->major_version >= 2;
        std::free(v);
    }
    return ready;
}

// One XFixes region of every rectangle, in requests as long as the server
// takes: its length is read in full, unlike ShapeRectangles'.
xcb_xfixes_region_t regionOf(xcb_connection_t* c, const std::vector<xcb_rectangle_t>& rects)
{
    // The limit comes in 4-byte units and the header takes 8 bytes: 65,535 units give (262,140 -
    // 8) / 8, rounded down to 32,766 rectangles. Of 70,000, the first request then carries 32,766
    // and the loop sends 32,766 and 4,468.
    const std::size_t perRequest =
        (std::size_t{xcb_get_maximum_request_length(c)} * 4 - sizeof(xcb_xfixes_create_region_request_t)) /
        sizeof(xcb_rectangle_t);
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    // An empty list still makes a region, of no rectangles, for the caller to use and destroy.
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

// The casts neither clamp nor check: positions must fit in signed 16 bits and sizes in unsigned 16
// bits.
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

xcb_visualid_t argbVisual(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        if (d.data->depth == 32)
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    return v.data->visual_id;
    return 0;
}

xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w)
{
    for (int depth = 0; depth < 16; ++depth) {
        // One round trip a level. For a client inside a decoration inside a frame, the loop climbs
        // client, decoration, frame, and stops there because the frame's parent is the root. A
        // failed query ends the climb too, with the window reached so far.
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
    // Capped at the 16-bit length even where the server takes longer requests: (65,535 * 4 - 16) /
    // 8 gives 32,765 rectangles.
    const std::size_t words = std::min<std::size_t>(xcb_get_maximum_request_length(c), 65535);
    return (words * 4 - sizeof(xcb_shape_rectangles_request_t)) / sizeof(xcb_rectangle_t);
}

void sendRectangles(xcb_connection_t* c, xcb_window_t window, uint8_t kind, uint8_t ordering,
                    const std::vector<xcb_rectangle_t>& rects)
{
    const std::size_t perRequest = shapeRequestCapacity(c);
    std::size_t at = 0;
    std::uint8_t op = XCB_SHAPE_SO_SET;
    // The body runs once even for no rectangles, so an empty list sets an empty shape instead of
    // leaving the old one. The first request replaces the shape, the later ones add to it.
    do {
        const std::size_t n = std::min(rects.size() - at, perRequest);
        xcb_shape_rectangles(c, op, kind, ordering, window, 0, 0, static_cast<uint32_t>(n), rects.data() + at);
        op = XCB_SHAPE_SO_UNION;
        at += n;
    } while (at < rects.size());
}

void sendInputShape(xcb_connection_t* c, xcb_window_t window, const std::optional<std::vector<Rect>>& rects)
{
    // No value restores the default input shape, while an empty list leaves the window no input at
    // all.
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
    sendRectangles(c, window, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, out);
}

void cutFrameInput(xcb_connection_t* c, xcb_window_t frame, Rect area, xcb_window_t client, Rect clientArea,
                   const std::optional<std::vector<Rect>>& own)
{
    // All rectangles are in the frame's coordinates. The client's area must be subtracted before
    // its shape is added, or the frame's own input would still fill the holes. With the client at
    // (5, 25), its hole at (100, 100) lets clicks through at (105, 125) of the frame.
    sendInputShape(c, frame, own ? *own : std::vector<Rect>{area});
    const std::vector<xcb_rectangle_t> over = toXcb({clientArea});
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SUBTRACT, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, frame, 0, 0, 1,
                         over.data());
    // Reads the client's input shape as the server has it now, so a later change of it needs
    // another call. Nothing here flushes the queued requests.
    xcb_shape_combine(c, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_INPUT, frame,
                      static_cast<int16_t>(clientArea.left), static_cast<int16_t>(clientArea.top), client);
}

}  // namespace fx
