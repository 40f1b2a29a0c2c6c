// What makes a window manager's copy of a huge shape onto its frame slow: a frame holding our window and K small
// decoration windows, shaped like our window, timed on the server.
//   nested_probe CANVAS_W CANVAS_H K above|below
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

using Clock = std::chrono::steady_clock;
// The requests and the round trips that time them go over this one connection, so a reply proves
// that the requests before it are done.
xcb_connection_t* c = nullptr;

// Waiting for the reply also sends what is still buffered, so the time from t0 covers sending the
// requests and the server's work on them.
double roundTripMs(Clock::time_point t0)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Override-redirect keeps a running window manager from framing these windows, so the frame made
// here is the only one. Each is mapped at once, and a new window goes on top of its siblings, so
// the order of calls is the stacking order.
xcb_window_t window(xcb_window_t parent, int x, int y, int w, int h, std::uint32_t pixel)
{
    const xcb_window_t id = xcb_generate_id(c);
    const std::uint32_t values[] = {pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, id);
    return id;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int cw = std::atoi(argv[1]);
    const int ch = std::atoi(argv[2]);
    const int k = std::atoi(argv[3]);
    const bool above = std::string(argv[4]) == "above";
    c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const int w = cw + 16;
    const int h = ch + 39;
    const xcb_window_t frame = window(s->root, 20, 20, w + 2, h + 21, s->white_pixel);
    std::vector<xcb_window_t> decor;
    // Called either before or after the client is made, which alone decides whether the
    // decorations lie below or above it.
    auto decorate = [&] {
        // The squares stand 20 pixels apart and start again from the left when the row is full:
        // with w 1937, number 95 is at 2 + 1900 and number 96 at 2 + 1920 % 1917 = 5.
        for (int i = 0; i < k; ++i)
            decor.push_back(window(frame, 2 + i * 20 % (w - 20), 2, 16, 16, s->black_pixel));
    };
    if (!above)
        decorate();
    // Under the client, the size of it, with a background: what a frame shows while the client has not drawn.
    if (std::getenv("BACK_WINDOW"))
        window(frame, 1, 20, w, h, s->black_pixel);
    // Replaces the background pixel that window() gave, so the server paints nothing into the
    // client when it is exposed.
    const std::uint32_t none = XCB_NONE;
    const xcb_window_t client = window(frame, 1, 20, w, h, 0);
    xcb_change_window_attributes(c, client, XCB_CW_BACK_PIXMAP, &none);
    if (above)
        decorate();

    std::vector<xcb_rectangle_t> r;
    // Two rows at a time, since the pattern is the same on both, which halves the rectangles.
    for (int y = 0; y < h; y += 2) {
        const int cy = y - 31;
        if (cy < 0 || cy >= ch) {
            r.push_back({0, static_cast<int16_t>(y), static_cast<uint16_t>(w), 2});
            continue;
        }
        // y is even and 31 odd, so y 32 gives cy 1 and shift 0, and y 34 gives cy 3 and shift 1.
        const int shift = cy / 2 % 2;
        int x = 0;
        while (x < w) {
            const auto black = [&](int px) { return px >= 8 && px < 8 + cw && (px - 8 + shift) % 3 == 0; };
            while (x < w && black(x))
                ++x;
            const int start = x;
            while (x < w && !black(x))
                ++x;
            // Nothing is left to keep when black pixels reach the right edge.
            if (x > start)
                r.push_back(
                    {static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<uint16_t>(x - start), 2});
        }
    }
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, static_cast<uint32_t>(r.size()), r.data());
    // Waits until the region exists in the server, so that building it is not counted in the first
    // time.
    roundTripMs(Clock::now());

    // The frame's top 20 rows, above the client, which sits at 1,20 and leaves a border of one
    // pixel at the sides and below.
    const xcb_rectangle_t title = {0, 0, static_cast<uint16_t>(w + 2), 20};
    if (std::getenv("FRAME_EMPTY_FIRST"))
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, frame, 0, 0, 1,
                             &title);
    Clock::time_point t = Clock::now();
    xcb_xfixes_set_window_shape_region(c, client, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
    const double shapeClient = roundTripMs(t);
    t = Clock::now();
    // The offset is the client's place in the frame. Set drops what the frame had, its title
    // included, so the union below has to add that again.
    xcb_shape_combine(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, frame, 1, 20, client);
    const double copy = roundTripMs(t);
    t = Clock::now();
    xcb_shape_rectangles(c, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, frame, 0, 0, 1,
                         &title);
    const double unite = roundTripMs(t);
    t = Clock::now();
    // The client's shape goes first and the frame's after it, each timed alone.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, client, 0, 0, XCB_NONE);
    const double removeClient = roundTripMs(t);
    t = Clock::now();
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, frame, 0, 0, XCB_NONE);
    const double removeFrame = roundTripMs(t);
    std::printf("%zu rects, %d decorations %s: shape client %.1f, copy to frame %.1f, union title %.1f, "
                "remove client %.1f, remove frame %.1f ms\n",
                r.size(), k, above ? "above" : "below", shapeClient, copy, unite, removeClient, removeFrame);
    xcb_disconnect(c);
    return 0;
}
