// Measures what a shape costs the X server: a 32-bit window over a window
// behind gets the worst-case shape of a canvas, as its input shape (painted
// holes) or cut from its bounding shape the program's way, and while the
// steps a user takes run (shape, move, maximise, unmaximise, close and open
// the window behind, reset, close), another connection polls the server; the
// longest round trip of each step is its stall.
//   stall_probe [--canvas WxH] [--kind input|cut]
#include "platform/display/x11/x11_shape.h"
#include "shape_setter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

using Clock = std::chrono::steady_clock;

namespace {

// Carries the requests of the steps and is used by the main thread alone; the poller opens its own
// connection, so its waits never mix with these.
xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;

// Both ends come from the same steady clock that measure() reads, so a trip can be compared with
// the span of a step.
struct Trip {
    Clock::time_point start, end;
};
// The poller appends while longestTrip() iterates, and an append may move the whole vector, so
// both hold this lock.
std::mutex tripsLock;
std::vector<Trip> trips;
std::atomic<bool> polling{true};

// Times one cheap request after another. The server answers it only once it is free, so a reply
// held up by another client's request shows as a long trip.
void poller()
{
    xcb_connection_t* p = xcb_connect(nullptr, nullptr);
    while (polling) {
        const auto t0 = Clock::now();
        std::free(xcb_get_input_focus_reply(p, xcb_get_input_focus(p), nullptr));
        const auto t1 = Clock::now();
        {
            std::lock_guard<std::mutex> l(tripsLock);
            trips.push_back({t0, t1});
        }
        // A stall that begins in this pause reads short by up to the rest of it: 40 ms of blocking
        // that starts 2 ms into the pause is timed as about 37 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(p);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The longest round trip of the poller that overlaps [from, to].
double longestTrip(Clock::time_point from, Clock::time_point to)
{
    // A trip counts in full even if it began before the step: for a step from 100 to 400 ms, one
    // lasting from 95 to 130 gives 35 ms. With no overlap the result is 0.
    std::lock_guard<std::mutex> l(tripsLock);
    double worst = 0;
    for (const Trip& t : trips)
        if (t.end >= from && t.start <= to)
            worst = std::max(worst, ms(t.end - t.start));
    return worst;
}

// The server handles the requests of one connection in order, so this reply means that all sent on
// it before have been carried out. Waiting for it also flushes what is still buffered.
void roundTrip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Gives -1 when no reply comes, which keeps a failure apart from the 0 of an empty shape.
int shapeRects(xcb_window_t w, std::uint8_t kind)
{
    auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
    const int n = r ? xcb_shape_get_rectangles_rectangles_length(r) : -1;
    std::free(r);
    return n;
}

// The kept area of the worst case, one rectangle per run and row, in window
// coordinates: black where (x + (y/2 % 2)) % 3 == 0 inside the canvas.
std::vector<fx::Rect> worstCase(int cw, int ch, int ww, int wh)
{
    // Rows go downwards and runs from left to right, which is the y-x banded order that
    // sendLargeShape() requires.
    std::vector<fx::Rect> out;
    const int cx = 8, cy = 31;
    for (int y = 0; y < wh; ++y) {
        if (y < cy || y >= cy + ch) {
            out.push_back(fx::Rect::fromSize(0, y, ww, 1));
            continue;
        }
        int start = 0;
        // Runs one past the last column, so that x == ww closes the run that reaches the window's
        // right edge.
        for (int x = 0; x <= ww; ++x) {
            const int cxl = x - cx;
            // The pattern shifts by one column every two rows: canvas rows 0 and 1 are black at 0,
            // 3, 6, rows 2 and 3 at 2, 5, 8. In row 0 the first black pixel is at window x = 8,
            // giving a run of 8 from 0, then runs of 2 from 9, 12 and so on.
            const bool black = x < ww && cxl >= 0 && cxl < cw && (cxl + ((y - cy) / 2 % 2)) % 3 == 0;
            if (black || x == ww) {
                if (x > start)
                    out.push_back(fx::Rect::fromSize(start, y, x - start, 1));
                start = x + 1;
            }
        }
    }
    return out;
}

bool cut = false;

// As the program gives a shape.
void setShape(xcb_window_t w, const std::optional<std::vector<fx::Rect>>& rects)
{
    // An empty optional takes the shape away; a mask of None does that for the bounding shape. In
    // the last case the window manager query and any wait for the frame happen inside the call, so
    // they count in the request time that measure() prints.
    if (!cut)
        fx::sendInputShape(c, w, rects);
    else if (!rects)
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_PIXMAP_NONE);
    else if (rects->size() <= fx::shapeRequestCapacity(c))
        fx::sendRectangles(c, w, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, fx::toXcb(*rects));
    else
        probe::sendLargeShape(c, w, *rects, probe::windowManagerRunning(c));
}

xcb_atom_t atom(const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

// Asks the window manager to maximise or restore the window; without one,
// the window takes the screen or its size itself.
void maximise(xcb_window_t w, bool on, int ww, int wh)
{
    // Restoring goes to 20,20, where main() creates the window, and not to the 27,27 of the move
    // step.
    if (!probe::windowManagerRunning(c)) {
        const uint32_t g[] = {on ? 0u : 20u, on ? 0u : 20u, on ? screen->width_in_pixels : static_cast<uint32_t>(ww),
                              on ? screen->height_in_pixels : static_cast<uint32_t>(wh)};
        xcb_configure_window(
            c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, g);
        return;
    }
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = atom("_NET_WM_STATE");
    m.data.data32[0] = on ? 1 : 0;
    m.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    m.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    m.data.data32[3] = 1;
    // Sent to the root with these masks, the message reaches the window manager, which is the
    // client that selects redirection there.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&m));
}

xcb_window_t makeWindow(int x, int y, int w, int h, bool argb, uint32_t pixel)
{
    const xcb_window_t id = xcb_generate_id(c);
    const xcb_visualid_t visual = argb ? fx::argbVisual(c) : 0;
    if (visual) {
        const xcb_colormap_t cmap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, visual);
        // The values must follow the order of the mask bits. A border pixel and a colormap are
        // both given because a window whose depth or visual differs from its parent's cannot
        // inherit them, and the server would refuse it.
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
    // Set before main() maps the window, since a window manager reads the hints when it places a
    // window. The fields left at zero have no flag set and so are ignored.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    return id;
}

double worst = 0;
std::string worstStep;

// Runs a step, then waits for the server and the window manager to settle
// (another 300 ms), and prints the longest stall the poller saw meanwhile.
template <typename Step>
void measure(const char* name, Step step)
{
    const auto t0 = Clock::now();
    step();
    roundTrip();
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // If the server is still busy after the pause, this reply is held back too, so the span
    // examined reaches to the end of that work.
    roundTrip();
    const auto t2 = Clock::now();
    const double stall = longestTrip(t0, t2);
    std::printf("%-28s request %8.1f ms  longest stall %8.1f ms\n", name, ms(t1 - t0), stall);
    std::fflush(stdout);
    if (stall > worst) {
        worst = stall;
        worstStep = name;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int cw = 1921, ch = 1080;
    std::string kind = "input";
    // Options are taken in pairs; an unknown one is skipped along with its value, and a last word
    // without a partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--canvas"))
            std::sscanf(argv[i + 1], "%dx%d", &cw, &ch);
        else if (!std::strcmp(argv[i], "--kind"))
            kind = argv[i + 1];
    }
    cut = kind == "cut";
    // Must match the kind that setShape() writes, as it is the one read back below.
    const std::uint8_t sk = cut ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
    c = xcb_connect(nullptr, nullptr);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    fx::xfixesReady(c);
    // The margins fit the offsets in worstCase(): 8 on the left and right make 16, 31 above and 8
    // below make 39.
    const int ww = cw + 16, wh = ch + 39;
    const std::vector<fx::Rect> rects = worstCase(cw, ch, ww, wh);
    std::printf("canvas %dx%d, window %dx%d, %zu rectangles, %s shape, ARGB visual %s\n", cw, ch, ww, wh, rects.size(),
                kind.c_str(), fx::argbVisual(c) ? "yes" : "no");
    std::thread poll(poller);

    // Created first, so it starts below the other window; with equal place and size, every hole
    // lies over it.
    const xcb_window_t behind = makeWindow(20, 20, ww, wh, false, 0x3366aa);
    const xcb_window_t main = makeWindow(20, 20, ww, wh, true, 0xffffffff);
    measure("map both", [&] {
        xcb_map_window(c, behind);
        xcb_map_window(c, main);
    });
    // Gives a window manager time to put the window in its frame, which both setShape() and the
    // lookup after it depend on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    measure("set shape", [&] { setShape(main, rects); });
    const xcb_window_t frame = fx::topLevelOf(c, main);
    std::printf("  server holds %d rectangles on the window; frame %s, its input %d, bounding %d\n",
                shapeRects(main, sk), frame == main ? "none" : "yes",
                frame == main ? -1 : shapeRects(frame, XCB_SHAPE_SK_INPUT),
                frame == main ? -1 : shapeRects(frame, XCB_SHAPE_SK_BOUNDING));
    measure("move by 7 px", [&] {
        const uint32_t at[] = {27, 27};
        xcb_configure_window(c, main, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    });
    measure("maximise", [&] { maximise(main, true, ww, wh); });
    measure("unmaximise", [&] { maximise(main, false, ww, wh); });
    measure("close window behind", [&] { xcb_unmap_window(c, behind); });
    measure("open window behind", [&] { xcb_map_window(c, behind); });
    // Removing the shape first makes the next step start from a full window again, now without the
    // mapping that came before the first shape.
    measure("reset", [&] { setShape(main, std::nullopt); });
    measure("punch again", [&] { setShape(main, rects); });
    measure("move window behind", [&] {
        const uint32_t at[] = {40, 40};
        xcb_configure_window(c, behind, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    });
    measure("close the program", [&] {
        xcb_destroy_window(c, main);
        xcb_destroy_window(c, behind);
    });
    std::printf("summary: %zu rectangles, %s, %s: longest stall %.1f ms (%s)\n", rects.size(), kind.c_str(),
                probe::windowManagerRunning(c) ? "window manager" : "no window manager", worst, worstStep.c_str());
    // The poller looks at the flag once per turn, so the join lasts at most about one trip and one
    // pause.
    polling = false;
    poll.join();
    xcb_disconnect(c);
    return 0;
}
