// Times ways of giving a large top-level window a huge X SHAPE bounding region, end to end on the server, and
// checks that the server holds exactly the wanted area afterwards.
//   shape_probe [--canvas WxH] [--pattern worst|strokes] [--behind] [--runs N] [--methods a,b,...]
#include "platform/display/x11/x11_shape.h"
#include "shape_setter.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

using fx::toXcb;
using probe::Rect;
using Clock = std::chrono::steady_clock;

namespace {

// Set once by main; the methods below reach the connection, the screen and the window size through
// these variables and not through parameters.
xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;
// The server gives an extension's events their numbers at run time; take() adds XCB_SHAPE_NOTIFY
// to this to recognise them.
std::uint8_t shapeEventBase = 0;
// The canvas size plus 16 and 39. main sets both before it builds the rows, since buildRows,
// rasterize and checkShape all take them as the bounds.
int winW = 0;
int winH = 0;
// The zero of the times in the PROBE_TRACE output, set anew for each run and again for each
// removal.
Clock::time_point traceStart = Clock::now();
// The top-level window that holds the shaped one, or the shaped window itself when nothing has
// framed it.
xcb_window_t shapedFrame = XCB_NONE;
struct EventCounts;
// The counts of the method now running. A method that waits halfway reads events itself, and
// through this they land in the same counts that main goes on with. It points at a local of main's
// loop, so it has to be set before each call of a method.
EventCounts* phase = nullptr;
void waitForManager(xcb_window_t w);

double msSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The reply comes after the server has processed the earlier requests on c, which makes it the end
// mark for the server times.
void roundTrip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Rectangles per request when a request may hold `words` 4-byte units and has a `header`-byte fixed part.
std::size_t perRequest(std::size_t words, std::size_t header) { return (words * 4 - header) / sizeof(xcb_rectangle_t); }

std::size_t maxWords(bool big)
{
    // A plain request has a 16-bit length field, hence 65535 units at most. For shape rectangles
    // that gives (262140 - 16) / 8 = 32765 in a request; with `big` the server's own limit counts.
    const std::size_t m = xcb_get_maximum_request_length(c);
    return big ? m : std::min<std::size_t>(m, 65535);
}

// The first part goes with `firstOp`, every further part as a union.
void sendShapeParts(xcb_window_t w, const std::vector<xcb_rectangle_t>& r, std::uint8_t firstOp, std::uint8_t ordering,
                    bool big)
{
    // The ordering is a promise about the list in each single request. A slice of a banded list is
    // banded too, so the list may be cut anywhere.
    const std::size_t chunk = perRequest(maxWords(big), sizeof(xcb_shape_rectangles_request_t));
    std::size_t at = 0;
    std::uint8_t op = firstOp;
    // The body runs at least once, so an empty list still sends its request, and a set then leaves
    // an empty shape instead of the old one.
    do {
        const std::size_t n = std::min(r.size() - at, chunk);
        xcb_shape_rectangles(c, op, XCB_SHAPE_SK_BOUNDING, ordering, w, 0, 0, static_cast<uint32_t>(n), r.data() + at);
        // With another set, each part would replace the parts before it.
        op = XCB_SHAPE_SO_UNION;
        at += n;
    } while (at < r.size());
}

// The pad stays at 32 if the server lists no format of depth 1.
struct PixmapFormat {
    int pad = 32;
    bool lsbFirst = true;
};

PixmapFormat bitmapFormat()
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    PixmapFormat f;
    f.lsbFirst = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == 1)
            f.pad = it.data->scanline_pad;
    }
    return f;
}

// A 1-bit picture of the area, rows padded as the server wants them.
std::vector<std::uint8_t> rasterize(const std::vector<Rect>& rects, int w, int h, const PixmapFormat& f,
                                    std::size_t* stride)
{
    *stride = static_cast<std::size_t>((w + f.pad - 1) / f.pad * f.pad / 8);
    // Each row is rounded up to the pad: 1937 pixels at a pad of 32 give 1968 / 32 = 61 units,
    // which is 244 bytes.
    std::vector<std::uint8_t> bits(*stride * static_cast<std::size_t>(h), 0);
    // The rectangles have to lie inside w by h, as those of buildRows do, because nothing is
    // clipped here.
    for (const Rect& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint8_t* row = bits.data() + static_cast<std::size_t>(y) * *stride;
            int x = r.left;
            // Single bits up to a byte boundary, then whole bytes, then the remaining bits: a run
            // from 5 to 30 sets 5-7 one by one, fills two bytes for 8-23 and sets 24-29 one by
            // one. Pixel 2 of a byte is 0x04 with the lowest bit first, else 0x20.
            for (; x < r.right && (x & 7); ++x)
                row[x >> 3] |= static_cast<std::uint8_t>(f.lsbFirst ? 1u << (x & 7) : 0x80u >> (x & 7));
            if (x + 8 <= r.right) {
                const int full = (r.right - x) >> 3;
                std::memset(row + (x >> 3), 0xff, static_cast<std::size_t>(full));
                x += full * 8;
            }
            for (; x < r.right; ++x)
                row[x >> 3] |= static_cast<std::uint8_t>(f.lsbFirst ? 1u << (x & 7) : 0x80u >> (x & 7));
        }
    }
    return bits;
}

// A 1-bit pixmap of the window's size holding the rectangles, put by
// xcb_put_image in requests as long as the server takes.
xcb_pixmap_t putMask(xcb_window_t w, const std::vector<Rect>& rows)
{
    // The bits must follow the server's own bit order and padding, since xcb_put_image sends them
    // as they are. The caller frees the pixmap.
    const PixmapFormat f = bitmapFormat();
    std::size_t stride = 0;
    const std::vector<std::uint8_t> bits = rasterize(rows, winW, winH, f, &stride);
    const xcb_pixmap_t pix = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, pix, w, static_cast<uint16_t>(winW), static_cast<uint16_t>(winH));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pix, 0, nullptr);
    // Only whole rows go into a request, and at least one. With a limit of 65535 units and 244
    // bytes a row, (262140 - 24) / 244 gives 1074, so a window of 1119 rows takes two puts, of
    // 1074 and 45.
    const std::size_t rowsPerPut =
        std::max<std::size_t>(1, (maxWords(true) * 4 - sizeof(xcb_put_image_request_t)) / stride);
    for (int y = 0; y < winH; y += static_cast<int>(rowsPerPut)) {
        const int n = std::min(static_cast<int>(rowsPerPut), winH - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, static_cast<uint16_t>(winW), static_cast<uint16_t>(n), 0,
                      static_cast<int16_t>(y), 0, 1, static_cast<uint32_t>(stride * static_cast<std::size_t>(n)),
                      bits.data() + stride * static_cast<std::size_t>(y));
    }
    xcb_free_gc(c, gc);
    return pix;
}

// The window is never mapped, so giving it a shape in many steps changes nothing on the screen.
// The caller destroys it.
xcb_window_t createHelper()
{
    const xcb_window_t h = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, h, screen->root, 0, 0, static_cast<uint16_t>(winW),
                      static_cast<uint16_t>(winH), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    return h;
}

using Method = std::function<void(xcb_window_t, const std::vector<Rect>& rows, bool wm)>;

// The names are what --methods takes and what the table prints. A method has to end with exactly
// the area of `rows` as the window's shape, since main compares the two after each run, and it may
// leave requests in the buffer, because main flushes within the client time.
const std::vector<std::pair<std::string, Method>>& methods()
{
    static const std::vector<std::pair<std::string, Method>> all = {
        // What the program sends today: the rows as they are, unsorted, a set then unions of 16-bit requests.
        {"today", [](xcb_window_t w, const std::vector<Rect>& rows,
                     bool) { sendShapeParts(w, toXcb(rows), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_UNSORTED, false); }},
        {"empty-set-unions",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             // A set with no rectangles makes the shape empty, so the unions after it start from
             // nothing and all parts go the same way.
             xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                                  nullptr);
             sendShapeParts(w, toXcb(rows), XCB_SHAPE_SO_UNION, XCB_CLIP_ORDERING_UNSORTED, false);
         }},
        {"banded-16bit",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             // Banded means sorted by y, then x, with rectangles that start at the same y being
             // equally high. The server can then build the region without sorting, but may refuse
             // a list that breaks the order.
             sendShapeParts(w, toXcb(probe::coalesceBands(rows)), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, false);
         }},
        {"big-unsorted",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             sendShapeParts(w, toXcb(rows), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_UNSORTED, true);
         }},
        {"big-rows-banded",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             // The rows meet the banded order without being merged: each is one pixel high, and
             // buildRows makes them from top to bottom and left to right.
             sendShapeParts(w, toXcb(rows), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, true);
         }},
        {"big-banded",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             sendShapeParts(w, toXcb(probe::coalesceBands(rows)), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, true);
         }},
        {"helper-16bit",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const xcb_window_t h = createHelper();
             // The unions of the 16-bit requests are worked out on the hidden window; the visible
             // one gets the result in the single combine.
             sendShapeParts(h, toXcb(probe::coalesceBands(rows)), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, false);
             xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, w, 0, 0, h);
             // The combine has copied the region, so the helper is no longer needed.
             xcb_destroy_window(c, h);
         }},
        {"mask-put",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const xcb_pixmap_t pix = putMask(w, rows);
             // Pixels that are 1 in the mask stay part of the window. The server turns the mask
             // into a region here, so the pixmap can be freed at once.
             xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, pix);
             xcb_free_pixmap(c, pix);
         }},
        {"mask-fill",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const xcb_pixmap_t pix = xcb_generate_id(c);
             xcb_create_pixmap(c, 1, pix, w, static_cast<uint16_t>(winW), static_cast<uint16_t>(winH));
             const xcb_gcontext_t gc = xcb_generate_id(c);
             // A new pixmap's contents are undefined, so it is first filled with 0 and the kept
             // area is then drawn with 1.
             const std::uint32_t zero = 0;
             xcb_create_gc(c, gc, pix, XCB_GC_FOREGROUND, &zero);
             const xcb_rectangle_t all = {0, 0, static_cast<uint16_t>(winW), static_cast<uint16_t>(winH)};
             xcb_poly_fill_rectangle(c, pix, gc, 1, &all);
             const std::uint32_t one = 1;
             xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &one);
             const std::vector<xcb_rectangle_t> r = toXcb(probe::coalesceBands(rows));
             // Cutting the list needs no unions here, as each request simply draws more into the
             // same pixmap.
             const std::size_t chunk = perRequest(maxWords(true), sizeof(xcb_poly_fill_rectangle_request_t));
             for (std::size_t at = 0; at < r.size(); at += chunk)
                 xcb_poly_fill_rectangle(c, pix, gc, static_cast<uint32_t>(std::min(chunk, r.size() - at)),
                                         r.data() + at);
             xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, pix);
             xcb_free_gc(c, gc);
             xcb_free_pixmap(c, pix);
         }},
        {"xfixes",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const std::vector<xcb_rectangle_t> r = toXcb(probe::coalesceBands(rows));
             const std::size_t chunk = perRequest(maxWords(true), sizeof(xcb_xfixes_create_region_request_t));
             const xcb_xfixes_region_t region = xcb_generate_id(c);
             const std::size_t first = std::min(chunk, r.size());
             xcb_xfixes_create_region(c, region, static_cast<uint32_t>(first), r.data());
             // Further parts are joined to the region, not to the window, which still gets its
             // shape in one request.
             for (std::size_t at = first; at < r.size(); at += chunk) {
                 const xcb_xfixes_region_t part = xcb_generate_id(c);
                 xcb_xfixes_create_region(c, part, static_cast<uint32_t>(std::min(chunk, r.size() - at)),
                                          r.data() + at);
                 xcb_xfixes_union_region(c, region, part, region);
                 xcb_xfixes_destroy_region(c, part);
             }
             xcb_xfixes_set_window_shape_region(c, w, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
             xcb_xfixes_destroy_region(c, region);
         }},
        // An empty shape first: the window leaves one plain rectangle to paint behind it, then grows into its shape
        // in one request, which exposes nothing behind it.
        {"empty-then-helper",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const xcb_window_t h = createHelper();
             // The helper is filled before the window is emptied, so only the combine separates
             // the empty shape from the full one.
             sendShapeParts(h, toXcb(probe::coalesceBands(rows)), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, false);
             xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                                  nullptr);
             xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, w, 0, 0, h);
             xcb_destroy_window(c, h);
         }},
        {"empty-then-xfixes",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             const std::vector<xcb_rectangle_t> r = toXcb(probe::coalesceBands(rows));
             const xcb_xfixes_region_t region = xcb_generate_id(c);
             // The whole list goes into one request, so it has to fit the server's limit; xfixes
             // above cuts it instead.
             xcb_xfixes_create_region(c, region, static_cast<uint32_t>(r.size()), r.data());
             xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                                  nullptr);
             xcb_xfixes_set_window_shape_region(c, w, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
             xcb_xfixes_destroy_region(c, region);
         }},
        {"empty-then-mask",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool) {
             // The mask is sent first, so that its upload does not fall into the time the window
             // is empty.
             const xcb_pixmap_t pix = putMask(w, rows);
             xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                                  nullptr);
             xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, pix);
             xcb_free_pixmap(c, pix);
         }},
        // As empty-then-xfixes, but the window manager copies the empty shape onto its frame before the real one
        // comes: it copies whatever our window has when it gets to it.
        {"empty-wait-xfixes",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool wm) {
             const std::vector<xcb_rectangle_t> r = toXcb(probe::coalesceBands(rows));
             const xcb_xfixes_region_t region = xcb_generate_id(c);
             xcb_xfixes_create_region(c, region, static_cast<uint32_t>(r.size()), r.data());
             xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                                  nullptr);
             // Without a manager no one would answer the empty shape. With one, the events read
             // while waiting go into `phase`, so main's later drain still knows what was owed and
             // what came.
             if (wm)
                 waitForManager(w);
             xcb_xfixes_set_window_shape_region(c, w, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
             xcb_xfixes_destroy_region(c, region);
         }},
        {"unmap-shape-map",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool wm) {
             // To a window manager, an unmap by the client withdraws the window, so this way is
             // for a bare server only; main skips it by name too.
             if (wm)
                 return;
             // While the window is unmapped, the unions uncover nothing; what lies behind changes
             // once at the unmap and once at the map.
             xcb_unmap_window(c, w);
             sendShapeParts(w, toXcb(probe::coalesceBands(rows)), XCB_SHAPE_SO_SET, XCB_CLIP_ORDERING_YX_BANDED, false);
             xcb_map_window(c, w);
         }},
        {"setter",
         [](xcb_window_t w, const std::vector<Rect>& rows, bool wm) {
             // Gets merged bands, and is told whether a manager runs.
             probe::sendLargeShape(c, w, probe::coalesceBands(rows), wm);
             xcb_flush(c);
         }},
    };
    return all;
}

// 0 for the wanted shape and 1 while main builds the earlier one for --replace. On canvas row 0
// the black pixels are at 0, 3, 6 with 0 and at 2, 5, 8 with 1, so the two shapes really differ.
int worstShift = 0;

// One pixel in three is black, and the pattern moves by one every two rows: x 0, 3, 6 on rows 0
// and 1, then 2, 5, 8 on rows 2 and 3. No two black pixels touch in a row, so the runs are short
// and many.
bool isBlackWorst(int x, int y) { return (x + worstShift + (y / 2 % 2)) % 3 == 0; }

// A few thick strokes, as a user paints them: lines across and rings.
bool isBlackStrokes(int x, int y, int cw, int ch)
{
    // Four slanted lines, about 12 pixels thick measured downwards, with slopes of 0.3 that
    // alternate in direction. At mid-width of a canvas 1080 high they pass y 216, 432, 648 and
    // 864.
    for (int k = 0; k < 4; ++k) {
        const double dy = y - (ch * (k + 1) / 5.0 + (x - cw / 2.0) * 0.3 * (k % 2 ? 1 : -1));
        if (dy > -6 && dy < 6)
            return true;
    }
    // Three rings 8 pixels thick at a quarter, half and three quarters of the width. At a height
    // of 1080 their outer radii are 180, 200 and 220. Squared distances are compared, which saves
    // a root per pixel.
    for (int k = 0; k < 3; ++k) {
        const double cx = cw * (k + 1) / 4.0;
        const double cy = ch / 2.0;
        const double r = ch / 6.0 + k * 20;
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 > (r - 8) * (r - 8) && d2 < r * r)
            return true;
    }
    return false;
}

// One rectangle per kept run on each window row: the window minus the canvas's black pixels.
std::vector<Rect> buildRows(int cw, int ch, int ox, int oy, bool worst)
{
    // The result is sorted by y and then x, and two runs on a row have at least one black pixel
    // between them. The first canvas row of the worst case, with the canvas at x 8, gives 0-8,
    // 9-11, 12-14 and so on, right ends excluded.
    std::vector<Rect> rows;
    for (int y = 0; y < winH; ++y) {
        int x = 0;
        while (x < winW) {
            auto black = [&](int px) {
                const int cx = px - ox;
                const int cy = y - oy;
                // Whatever lies outside the canvas is kept: the title, the borders and the
                // margins.
                if (cx < 0 || cy < 0 || cx >= cw || cy >= ch)
                    return false;
                return worst ? isBlackWorst(cx, cy) : isBlackStrokes(cx, cy, cw, ch);
            };
            while (x < winW && black(x))
                ++x;
            const int start = x;
            while (x < winW && !black(x))
                ++x;
            // False only when black pixels run up to the window's right edge and nothing is left
            // to keep.
            if (x > start)
                rows.push_back({start, y, x, y + 1});
        }
    }
    return rows;
}

// Stays not exact with 0 rectangles when the server gives no reply.
struct Check {
    bool exact = false;
    std::size_t serverRects = 0;
};

// `want` holds one byte a pixel, row after row, winW by winH, with 1 for kept. The server may cut
// the area into other rectangles than were sent, so pixels are compared and not lists.
Check checkShape(xcb_window_t w, const std::vector<std::uint8_t>& want)
{
    Check out;
    xcb_shape_get_rectangles_reply_t* reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!reply)
        return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    const int n = xcb_shape_get_rectangles_rectangles_length(reply);
    out.serverRects = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> got(want.size(), 0);
    bool inside = true;
    for (int i = 0; i < n; ++i) {
        for (int y = r[i].y; y < r[i].y + r[i].height; ++y) {
            for (int x = r[i].x; x < r[i].x + r[i].width; ++x) {
                // A rectangle that reaches outside the window makes the shape inexact, and is not
                // counted, as `got` has no place for it.
                if (x < 0 || y < 0 || x >= winW || y >= winH) {
                    inside = false;
                    continue;
                }
                // Counts instead of setting 1, so a pixel covered twice becomes 2 and fails the
                // comparison as well.
                ++got[static_cast<std::size_t>(y) * winW + x];
            }
        }
    }
    out.exact = inside && got == want;
    std::free(reply);
    return out;
}

struct EventCounts {
    std::size_t exposes = 0;
    std::size_t frameShapes = 0;
    // What the window manager owes: it answers a shape of our window with a copy onto its frame and a union of
    // the decorations, and a removal with a removal.
    std::size_t frameShapesOwed = 0;
    // The moment the event was read here, which main takes as the time the manager was done.
    Clock::time_point lastFrameShape{};
};

// Sorts one event into the counts and frees it, so the caller must not use it afterwards. The same
// window as win and frame means there is no manager to count for.
void take(xcb_generic_event_t* e, xcb_window_t win, xcb_window_t frame, EventCounts* counts)
{
    // The top bit only says that another client sent the event; without it the types compare
    // equal.
    const std::uint8_t type = e->response_type & 0x7f;
    // Errors of requests without a reply arrive among the events with type 0; printing them shows
    // which method had a request refused.
    if (type == 0) {
        const auto* err = reinterpret_cast<xcb_generic_error_t*>(e);
        std::printf("# error %d on request %d.%d\n", err->error_code, err->major_code, err->minor_code);
    } else if (type == XCB_EXPOSE) {
        ++counts->exposes;
        const auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        if (std::getenv("PROBE_TRACE"))
            std::printf("# %.1f ms expose 0x%x %d,%d %dx%d count %d\n", msSince(traceStart, Clock::now()), x->window,
                        x->x, x->y, x->width, x->height, x->count);
    } else if (type == shapeEventBase + XCB_SHAPE_NOTIFY) {
        const auto* n = reinterpret_cast<xcb_shape_notify_event_t*>(e);
        if (std::getenv("PROBE_TRACE"))
            std::printf("# %.1f ms shape notify window 0x%x kind %d shaped %d extents %d,%d %dx%d\n",
                        msSince(traceStart, Clock::now()), n->affected_window, n->shape_kind, n->shaped, n->extents_x,
                        n->extents_y, n->extents_width, n->extents_height);
        if (n->affected_window == frame && frame != win) {
            ++counts->frameShapes;
            counts->lastFrameShape = Clock::now();
        } else if (n->affected_window == win && frame != win) {
            // Shaping twice, first empty and then full, makes 4 owed; a shape sent as a set and
            // ten unions makes 22; a removal adds 1.
            counts->frameShapesOwed += n->shaped ? 2 : 1;
        }
    }
    std::free(e);
}

// Without a window manager, reads what came; with one, waits until it has answered every shape of our window
// (or has been silent for a long time).
void drain(xcb_window_t win, xcb_window_t frame, EventCounts* counts, int quietMs)
{
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        // Has to come before poll(): events that arrived along with a reply already wait inside
        // xcb, where the descriptor no longer shows them.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            take(e, win, frame, counts);
        // Until the notice of our own window has been read nothing is owed, and 0 >= 0 would end
        // the wait at once; hence the test for a nonzero debt.
        if (frame != win && counts->frameShapesOwed && counts->frameShapes >= counts->frameShapesOwed)
            return;
        if (xcb_connection_has_error(c)) {
            std::printf("# the X server connection broke\n");
            std::exit(1);
        }
        // quietMs limits the silence, not the whole wait: whatever arrives starts it anew.
        if (poll(&p, 1, quietMs) <= 0)
            return;
    }
}

void waitForManager(xcb_window_t w)
{
    // The requests must be on their way first, or the manager would have nothing to answer and the
    // wait would last the full 20 seconds.
    xcb_flush(c);
    drain(w, shapedFrame, phase, 20000);
}

// Climbs to the window directly below the root. A failed query counts as having reached the root,
// so the window found so far is returned.
xcb_window_t topLevelOf(xcb_window_t w)
{
    for (;;) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t parent = t ? t->parent : screen->root;
        std::free(t);
        if (parent == screen->root || parent == XCB_NONE)
            return w;
        w = parent;
    }
}

xcb_window_t makeWindow(int x, int y, const char* title)
{
    const xcb_window_t w = xcb_generate_id(c);
    // Like a Qt window: no background of its own, exposures wanted.
    const std::uint32_t values[] = {XCB_NONE, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(winW), static_cast<uint16_t>(winH), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(title)), title);
    // A user-given position, so a window manager puts the window there and the two windows overlap exactly.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(winW);
    hints[4] = static_cast<std::uint32_t>(winH);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, w);
    return w;
}

// Viewable means that the window and its ancestors are all mapped, so a manager's frame has to be
// up as well. Up to 400 looks, with about 10 ms of silence between them, make at least some four
// seconds before the probe gives up.
void waitViewable(xcb_window_t w)
{
    for (int i = 0; i < 400; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (viewable)
            return;
        // Events read here are thrown away, so the first paints do not count for any method.
        EventCounts ignored;
        drain(w, w, &ignored, 10);
    }
    std::fprintf(stderr, "window never became viewable\n");
    std::exit(1);
}

// Takes a copy, because it sorts, and needs at least one value. For 3, 1, 2 it gives 2, and for 4,
// 1, 2, 3 the mean of the middle two, 2.5; a single slow run moves it little.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering brings each line out at once, even into a pipe, so finished results are there
    // if a later method breaks the connection.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int cw = 1921;
    int ch = 1080;
    bool worst = true;
    bool behind = false;
    // Each timed shape replaces a different huge shape instead of none, as a second punch does.
    bool replace = false;
    // The window behind sits this much lower and further right: the server orders the clip lists it sorts by
    // where the windows are.
    int behindOffset = 0;
    int runs = 3;
    // Holds the wanted names between commas, as ",xfixes,", and the loop looks for the name with
    // its commas. So "xfixes" does not also choose "empty-then-xfixes". Empty means all methods.
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--canvas" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &cw, &ch);
        else if (a == "--pattern" && i + 1 < argc)
            worst = std::string(argv[++i]) == "worst";
        else if (a == "--behind")
            behind = true;
        else if (a == "--behind-offset" && i + 1 < argc)
            behindOffset = std::atoi(argv[++i]);
        else if (a == "--replace")
            replace = true;
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--methods" && i + 1 < argc)
            only.append(",").append(argv[++i]).append(",");
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t* shapeExt = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shapeExt || !shapeExt->present) {
        std::fprintf(stderr, "no SHAPE\n");
        return 1;
    }
    // Needed before the first event is read, or shape notices would not be recognised.
    shapeEventBase = shapeExt->first_event;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    winW = cw + 16;
    winH = ch + 39;
    const int ox = 8;
    const int oy = 31;
    const bool wm = probe::windowManagerRunning(c);
    if (wm) {
        // A manager that has just started may not manage windows mapped in its first moments yet.
        poll(nullptr, 0, 700);
    }

    // Built after winW and winH are set and while worstShift is still 0, so this is the plain
    // pattern.
    const std::vector<Rect> rows = buildRows(cw, ch, ox, oy, worst);
    // buildRows reads this global, so it is changed only around the earlier shape and put back
    // after it. The strokes do not use it.
    worstShift = 1;
    const std::vector<Rect> before = replace ? buildRows(cw, ch, ox, oy, worst) : std::vector<Rect>();
    worstShift = 0;
    const std::vector<Rect> bands = probe::coalesceBands(rows);
    std::vector<std::uint8_t> want(static_cast<std::size_t>(winW) * winH, 0);
    // Filling the top line of each rectangle is enough, as a row is one pixel high; the merged
    // bands would not do here.
    for (const Rect& r : rows)
        for (int x = r.left; x < r.right; ++x)
            want[static_cast<std::size_t>(r.top) * winW + x] = 1;

    // Mapped before the shaped window, so that one comes to lie above it.
    if (behind)
        makeWindow(20 + behindOffset, 20 + behindOffset, "behind");
    const xcb_window_t win = makeWindow(20, 20, "shaped");
    xcb_flush(c);
    waitViewable(win);
    EventCounts counts;
    // Reads away the events of the first mapping until 200 ms pass in silence, so that they are
    // not charged to the first method.
    drain(win, win, &counts, 200);
    const xcb_window_t frame = topLevelOf(win);
    shapedFrame = frame;
    if (frame != win) {
        // Shape notices come only to clients that ask. The frame's tell when the manager has
        // answered, and our window's tell how many answers to expect.
        xcb_shape_select_input(c, frame, 1);
        xcb_shape_select_input(c, win, 1);
        if (std::getenv("PROBE_TRACE")) {
            // Which of the manager's windows get painted: exposures are sent to every client that asks.
            const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
            xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
            xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
            for (int i = 0; t && i < xcb_query_tree_children_length(t); ++i) {
                const xcb_window_t child = xcb_query_tree_children(t)[i];
                std::printf("# frame child 0x%x\n", child);
                // Our window is left out, because setting its event mask again would replace the
                // one it was created with.
                if (child != win)
                    xcb_change_window_attributes(c, child, XCB_CW_EVENT_MASK, &mask);
            }
            std::free(t);
            std::printf("# root 0x%x frame 0x%x win 0x%x\n", screen->root, frame, win);
        }
    }
    roundTrip();

    std::printf("# canvas %dx%d %s, window %dx%d, %zu row rects, %zu banded rects, wm=%d frame=%s behind=%d "
                "replace=%d, max request %u words\n",
                cw, ch, worst ? "worst" : "strokes", winW, winH, rows.size(), bands.size(), wm ? 1 : 0,
                frame != win ? "yes" : "no", behind ? 1 : 0, replace ? 1 : 0, xcb_get_maximum_request_length(c));
    std::printf("%-18s %10s %10s %10s %10s %8s %9s %s\n", "method", "client_ms", "total_ms", "settled_ms", "remove_ms",
                "exact", "exposes", "frame_shapes");
    // With a frame this is only the longest silence allowed, since drain returns once the manager
    // has answered; without one it is a plain wait for late events, so it is short.
    const int quiet = std::getenv("PROBE_QUIET") ? std::atoi(std::getenv("PROBE_QUIET")) : frame != win ? 20000 : 30;
    for (const auto& [name, method] : methods()) {
        if (!only.empty() && only.find(std::string(",").append(name).append(",")) == std::string::npos)
            continue;
        if (name == "unmap-shape-map" && wm)
            continue;
        std::vector<double> client, server, settled, removal;
        bool exact = true;
        std::size_t exposes = 0;
        std::size_t frameShapes = 0;
        std::size_t serverRects = 0;
        std::size_t frameRects = 0;
        std::size_t removeFrameShapes = 0;
        for (int run = 0; run < runs; ++run) {
            if (std::getenv("PROBE_TRACE"))
                std::printf("# set 0x%x, frame 0x%x\n", win, frame);
            traceStart = Clock::now();
            // The other shape is set and its answers are read before t0, so only the change from
            // it to the wanted shape is timed.
            if (replace) {
                EventCounts earlier;
                phase = &earlier;
                method(win, before, wm);
                roundTrip();
                drain(win, frame, &earlier, quiet);
            }
            EventCounts ev;
            phase = &ev;
            const Clock::time_point t0 = Clock::now();
            method(win, rows, wm);
            xcb_flush(c);
            // client_ms ends here: building the lists, and writing the requests out. total_ms goes
            // on to the server's reply, and settled_ms to the manager's last change of the frame.
            const Clock::time_point t1 = Clock::now();
            roundTrip();
            const Clock::time_point t2 = Clock::now();
            drain(win, frame, &ev, quiet);
            // A method that waits halfway may have read its last frame notice before t2, so the
            // later of the two counts.
            const Clock::time_point t3 = ev.frameShapes ? std::max(t2, ev.lastFrameShape) : t2;
            client.push_back(msSince(t0, t1));
            server.push_back(msSince(t0, t2));
            settled.push_back(msSince(t0, t3));
            // Asked after the times are taken, since fetching and comparing a huge shape is slow
            // itself.
            const Check k = checkShape(win, want);
            if (frame != win) {
                xcb_shape_get_rectangles_reply_t* fr = xcb_shape_get_rectangles_reply(
                    c, xcb_shape_get_rectangles(c, frame, XCB_SHAPE_SK_BOUNDING), nullptr);
                frameRects = fr ? static_cast<std::size_t>(xcb_shape_get_rectangles_rectangles_length(fr)) : 0;
                std::free(fr);
            }
            // One run with a wrong area marks the method for good, while the rectangle counts
            // printed are those of the last run.
            exact = exact && k.exact;
            serverRects = k.serverRects;
            exposes += ev.exposes;
            frameShapes += ev.frameShapes;

            if (std::getenv("PROBE_TRACE"))
                std::printf("# remove\n");
            traceStart = Clock::now();
            EventCounts rev;
            const Clock::time_point r0 = Clock::now();
            // Removing the shape is timed too, and it gives the next run an unshaped window to
            // start from.
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, win, 0, 0, XCB_NONE);
            xcb_flush(c);
            roundTrip();
            const Clock::time_point r1 = Clock::now();
            drain(win, frame, &rev, quiet);
            // As for settled_ms: the removal lasts until the frame has followed, or until the
            // reply if there is no frame notice.
            const Clock::time_point r2 = rev.frameShapes ? std::max(r1, rev.lastFrameShape) : r1;
            removal.push_back(msSince(r0, r2));
            removeFrameShapes += rev.frameShapes;
            if (xcb_connection_has_error(c)) {
                std::fprintf(stderr, "connection broke in %s\n", name.c_str());
                return 1;
            }
        }
        // Times are medians, but the event counts are whole-number means, so 7 exposures in 3 runs
        // print as 2.
        std::printf("%-18s %10.1f %10.1f %10.1f %10.1f %8s %9zu %zu/%zu (server keeps %zu rects, frame %zu)\n",
                    name.c_str(), median(client), median(server), median(settled), median(removal),
                    exact ? "yes" : "NO", exposes / runs, frameShapes / runs, removeFrameShapes / runs, serverRects,
                    frameRects);
        std::fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
