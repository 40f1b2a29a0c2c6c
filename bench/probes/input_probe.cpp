// Measures what a huge input shape costs the X server: a large 32-bit window
// over a window behind gets the worst-case shape as its input shape only, and
// while the steps a user takes run (shape, move, resize, close the window
// behind, reset, close), another connection polls the server; the longest
// round trip of each step is its stall.
//   input_probe [--canvas WxH] [--kind input|bounding]
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

using Clock = std::chrono::steady_clock;

namespace {

// main and the helpers that send requests share this connection, while poller opens its own,
// because the server's delay towards another client is what is measured.
xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;

// Both ends are kept, not just the duration, because longestTrip picks trips by whether they
// overlap a step.
struct Trip {
    Clock::time_point start, end;
};
// Guards trips: poller appends from its own thread while longestTrip walks the vector, and an
// append may move its storage.
std::mutex tripsLock;
std::vector<Trip> trips;
// Read by poller once per turn, so after main clears it the thread still finishes its current trip
// and pause before it ends.
std::atomic<bool> polling{true};

void poller()
{
    // A second connection has its own request queue, so a poll waits for the server itself and not
    // behind requests sent on c.
    xcb_connection_t* p = xcb_connect(nullptr, nullptr);
    while (polling) {
        const auto t0 = Clock::now();
        // The request asks for next to nothing, so its time is nearly all waiting for the server
        // to get round to this client.
        std::free(xcb_get_input_focus_reply(p, xcb_get_input_focus(p), nullptr));
        const auto t1 = Clock::now();
        {
            // Taken after t1 is read, so that waiting for the lock does not count as server time.
            std::lock_guard<std::mutex> l(tripsLock);
            trips.push_back({t0, t1});
        }
        // A stall that begins during this pause is seen up to 5 ms short, and one that fits inside
        // it is not seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(p);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The longest round trip of the poller that overlaps [from, to].
double longestTrip(Clock::time_point from, Clock::time_point to)
{
    // A trip counts with its full length even where it only partly overlaps: for a step from 100
    // to 400 ms, a trip from 95 to 140 counts as 45 ms. The result is 0 when no finished trip
    // overlaps.
    std::lock_guard<std::mutex> l(tripsLock);
    double worst = 0;
    for (const Trip& t : trips)
        if (t.end >= from && t.start <= to)
            worst = std::max(worst, ms(t.end - t.start));
    return worst;
}

// The server handles one connection's requests in order, so this reply means that it has processed
// whatever was sent on c before.
void roundTrip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Climbs from w to the window directly below the root: the frame if a window manager has put w
// into one, else w itself. A failed query leaves parent at XCB_NONE and ends the climb where it
// stands; 16 levels are the limit.
xcb_window_t topLevelOf(xcb_window_t w)
{
    for (int i = 0; i < 16; ++i) {
        auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t parent = t ? t->parent : XCB_NONE, root = t ? t->root : XCB_NONE;
        std::free(t);
        if (parent == XCB_NONE || parent == root)
            return w;
        w = parent;
    }
    return w;
}

// Returns -1 when there is no reply, which keeps a failure apart from an empty shape with 0
// rectangles.
int shapeRects(xcb_window_t w, std::uint8_t kind)
{
    auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
    const int n = r ? xcb_shape_get_rectangles_rectangles_length(r) : -1;
    std::free(r);
    return n;
}

// The kept area of the worst case, one rectangle per run and row, in window
// coordinates: black where (x + (y/2 % 2)) % 3 == 0 inside the canvas.
std::vector<xcb_rectangle_t> worstCase(int cw, int ch, int ww, int wh)
{
    std::vector<xcb_rectangle_t> out;
    // The canvas's corner in the window. With the 16 and 39 that main adds to its size, this
    // leaves 8 pixels left, right and below, and 31 above.
    const int cx = 8, cy = 31;
    for (int y = 0; y < wh; ++y) {
        if (y < cy || y >= cy + ch) {
            out.push_back({0, static_cast<int16_t>(y), static_cast<uint16_t>(ww), 1});
            continue;
        }
        int start = 0;
        // Goes one past the last column, so that the run still open at the right edge is closed
        // there like one that ends at a black pixel.
        for (int x = 0; x <= ww; ++x) {
            const int cxl = x - cx;
            // Rows go in pairs. On canvas rows 0 and 1 the black pixels are at canvas x 0, 3, 6,
            // which are window x 8, 11, 14, so the kept runs are 0-7, 9-10, 12-13 and so on. On
            // rows 2 and 3 they move to canvas x 2, 5, 8.
            const bool black = x < ww && cxl >= 0 && cxl < cw && (cxl + ((y - cy) / 2 % 2)) % 3 == 0;
            if (black || x == ww) {
                if (x > start)
                    out.push_back({static_cast<int16_t>(start), static_cast<int16_t>(y),
                                   static_cast<uint16_t>(x - start), 1});
                start = x + 1;
            }
        }
    }
    return out;
}

void setRegionShape(xcb_window_t w, std::uint8_t kind, const std::vector<xcb_rectangle_t>& rects)
{
    // The limit is in 4-byte units and a rectangle takes 8 bytes. With a limit of 65535 units,
    // (262140 - 8) / 8 gives 32766 rectangles a request.
    const std::size_t per =
        (xcb_get_maximum_request_length(c) * 4 - sizeof(xcb_xfixes_create_region_request_t)) / sizeof(xcb_rectangle_t);
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    const std::size_t first = std::min(rects.size(), per);
    xcb_xfixes_create_region(c, region, static_cast<uint32_t>(first), rects.data());
    // What does not fit the first request is joined to the region inside the server. The window is
    // not touched until the region is whole, so it changes shape once.
    for (std::size_t at = first; at < rects.size(); at += per) {
        const xcb_xfixes_region_t part = xcb_generate_id(c);
        xcb_xfixes_create_region(c, part, static_cast<uint32_t>(std::min(per, rects.size() - at)), rects.data() + at);
        xcb_xfixes_union_region(c, region, part, region);
        xcb_xfixes_destroy_region(c, part);
    }
    xcb_xfixes_set_window_shape_region(c, w, kind, 0, 0, region);
    // The window has its own copy of the shape by now, so the region can go.
    xcb_xfixes_destroy_region(c, region);
}

// Returns 0 when the screen has no 32-bit TrueColor visual; makeWindow then falls back to the
// parent's visual.
xcb_visualid_t argbVisual()
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        if (d.data->depth == 32)
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    return v.data->visual_id;
    return 0;
}

xcb_window_t makeWindow(int x, int y, int w, int h, bool argb, uint32_t pixel)
{
    const xcb_window_t id = xcb_generate_id(c);
    const xcb_visualid_t visual = argb ? argbVisual() : 0;
    if (visual) {
        // A window whose visual differs from its parent's needs a colormap of that visual and a
        // border pixel of its own, or the server refuses to create it.
        const xcb_colormap_t cmap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, visual);
        // The values must stand in the order of the mask's bits: background, border, events,
        // colormap.
        const uint32_t values[] = {pixel, 0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, cmap};
        xcb_create_window(c, 32, id, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    } else {
        const uint32_t values[] = {pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    }
    // A user position, so that a window manager places both on each other.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = static_cast<uint32_t>(x);
    hints[2] = static_cast<uint32_t>(y);
    hints[3] = static_cast<uint32_t>(w);
    hints[4] = static_cast<uint32_t>(h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    return id;
}

// Runs a step, then waits for the server and the window manager to settle
// (another 300 ms), and prints the longest stall the poller saw meanwhile.
template <typename Step>
void measure(const char* name, Step step)
{
    const auto t0 = Clock::now();
    step();
    // Ends the request time only when the server has processed the step, not when the step has
    // been written to the connection.
    roundTrip();
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // If the server is still busy after the pause, this moves t2 on until it answers.
    roundTrip();
    const auto t2 = Clock::now();
    std::printf("%-28s request %8.1f ms  longest stall %8.1f ms\n", name, ms(t1 - t0), longestTrip(t0, t2));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int cw = 1921, ch = 1080;
    std::string kind = "input";
    // Options are read in pairs of name and value; a last name without a value is passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--canvas"))
            std::sscanf(argv[i + 1], "%dx%d", &cw, &ch);
        else if (!std::strcmp(argv[i], "--kind"))
            kind = argv[i + 1];
    }
    // Any kind other than "bounding" means the input shape.
    const std::uint8_t sk = kind == "bounding" ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
    c = xcb_connect(nullptr, nullptr);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // XFIXES wants the client to state its version before it uses the other requests.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const int ww = cw + 16, wh = ch + 39;
    const std::vector<xcb_rectangle_t> rects = worstCase(cw, ch, ww, wh);
    std::printf("canvas %dx%d, window %dx%d, %zu rectangles, %s shape, ARGB visual %s\n", cw, ch, ww, wh,
                rects.size(), kind.c_str(), argbVisual() ? "yes" : "no");
    std::thread poll(poller);

    // Created and mapped first, at the same place and size, so the second window starts on top and
    // covers it.
    const xcb_window_t behind = makeWindow(20, 20, ww, wh, false, 0x3366aa);
    const xcb_window_t main = makeWindow(20, 20, ww, wh, true, 0xffffffff);
    measure("map both", [&] {
        xcb_map_window(c, behind);
        xcb_map_window(c, main);
    });
    // Gives a window manager time to put the window into its frame, which topLevelOf looks for
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    measure("set shape", [&] { setRegionShape(main, sk, rects); });
    const xcb_window_t frame = topLevelOf(main);
    std::printf("  server holds %d %s rectangles on the window; frame %s, its input %d, bounding %d\n",
                shapeRects(main, sk), kind.c_str(), frame == main ? "none" : "yes",
                frame == main ? -1 : shapeRects(frame, XCB_SHAPE_SK_INPUT),
                frame == main ? -1 : shapeRects(frame, XCB_SHAPE_SK_BOUNDING));
    measure("move by 7 px", [&] {
        const uint32_t at[] = {27, 27};
        xcb_configure_window(c, main, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    });
    measure("resize smaller", [&] {
        const uint32_t size[] = {static_cast<uint32_t>(ww - 300), static_cast<uint32_t>(wh - 200)};
        xcb_configure_window(c, main, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    });
    measure("resize back", [&] {
        const uint32_t size[] = {static_cast<uint32_t>(ww), static_cast<uint32_t>(wh)};
        xcb_configure_window(c, main, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    });
    measure("unmap window behind", [&] { xcb_unmap_window(c, behind); });
    measure("map window behind", [&] { xcb_map_window(c, behind); });
    // Setting a mask of None takes the shape away altogether, which is not the same as setting an
    // empty one.
    measure("reset (shape none)", [&] { xcb_shape_mask(c, XCB_SHAPE_SO_SET, sk, main, 0, 0, XCB_PIXMAP_NONE); });
    measure("set shape again", [&] { setRegionShape(main, sk, rects); });
    measure("destroy window behind", [&] { xcb_destroy_window(c, behind); });
    measure("destroy shaped window", [&] { xcb_destroy_window(c, main); });
    polling = false;
    // The thread has to be joined before its object goes out of scope, or the program would be
    // terminated.
    poll.join();
    xcb_disconnect(c);
    return 0;
}
