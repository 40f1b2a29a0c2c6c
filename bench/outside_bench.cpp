// A punch as a user meets it, timed from outside: the real program, a
// process of its own, its main window over the whole of a 1920 x 1080 screen,
// a few strokes painted on the canvas and 「穴あけ」 clicked through XTEST by
// another client, which then waits until the server holds the new shape; where
// a compositor draws the screen, until it holds the new input shape and the
// screen shows the window behind through a hole. Floor, timed the same way
// by the same client: a bare window of the same size and place given the same
// rectangles in one request (holes cut), or a bare 32-bit window painting the
// same holes clear and taking the same input shape (holes painted).
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bare_window.h"
#include "bench_support.h"

namespace fx::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What the window shows behind the program: a colour no canvas has.
constexpr uint32_t Behind = 0xff0000;
constexpr int Width = 1920, Height = 1080;
// The layout of the main window in twips (15 a pixel at 96 DPI): the canvas
// starts 120 twips into the client area, the buttons stand 80 twips right of
// it, 「穴あけ」 2040 and 「やりなおし」 (the holes') 2400 twips down.
constexpr int Twips = 15;
constexpr int PunchTop = 2040, ResetTop = 2400, ButtonHalf = 187, ButtonCentreX = 80 + 487;

class Observer {
public:
    Observer() : c_(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = s->root;
        shapeNotify_ = xcb_get_extension_data(c_, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
    }
    ~Observer() { xcb_disconnect(c_); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    [[nodiscard]] xcb_connection_t* c() const { return c_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }

    // The viewable top-level window titled `title`, or none.
    xcb_window_t findWindow(const std::string& title)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        xcb_window_t found = XCB_NONE;
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
            xcb_get_property_reply_t* name = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(name))) == title)
                found = children[i];
            std::free(name);
        }
        std::free(tree);
        return found;
    }

    uint32_t pixel(int x, int y)
    {
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), 1, 1, ~0u),
                                nullptr);
        const uint32_t p = r ? *reinterpret_cast<const uint32_t*>(xcb_get_image_data(r)) & 0xffffff : 0;
        std::free(r);
        return p;
    }

    void move(QPoint p)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(p.x()),
                            static_cast<int16_t>(p.y()), 0);
        sync(c_);
    }
    void button(bool down)
    {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    void drag(QPoint from, QPoint to)
    {
        move(from);
        button(true);
        for (int i = 1; i <= 24; ++i) {
            move(from + (to - from) * i / 24);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        button(false);
        sync(c_);
    }

    // Forgets every event seen so far.
    void forget()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
    }

    // Waits until a shape notify of `kind` for `window` has come (shaped as
    // `shaped` says for the bounding kind) and `screenDone` holds, each
    // checked until it is true; returns when the later of them was seen, or
    // nothing after `limit`.
    std::optional<Clock::time_point> waitDone(xcb_window_t window, uint8_t kind, bool shaped,
                                              const std::function<bool()>& screenDone,
                                              std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto deadline = Clock::now() + limit;
        std::optional<Clock::time_point> notified, shown;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const auto* n = reinterpret_cast<const xcb_shape_notify_event_t*>(e);
                if (!notified && (e->response_type & 0x7f) == shapeNotify_ && n->affected_window == window &&
                    n->shape_kind == kind && (kind != XCB_SHAPE_SK_BOUNDING || (n->shaped != 0) == shaped))
                    notified = Clock::now();
                std::free(e);
            }
            if (!shown && screenDone())
                shown = Clock::now();
            if (notified && shown)
                return std::max(*notified, *shown);
            if (notified) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, shown ? 5 : 0);
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    uint8_t shapeNotify_ = 0;
};

std::vector<xcb_rectangle_t> shapeOf(xcb_connection_t* c, xcb_window_t w, uint8_t kind)
{
    xcb_shape_get_rectangles_reply_t* r =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
    std::vector<xcb_rectangle_t> out;
    if (r) {
        const xcb_rectangle_t* first = xcb_shape_get_rectangles_rectangles(r);
        out.assign(first, first + xcb_shape_get_rectangles_rectangles_length(r));
    }
    std::free(r);
    return out;
}

// The window's area outside `kept`: its holes, one rectangle per run of a
// row, rows alike taken together.
std::vector<xcb_rectangle_t> holesOf(QSize size, const std::vector<xcb_rectangle_t>& kept)
{
    const int w = size.width(), h = size.height();
    std::vector<char> shown(static_cast<std::size_t>(w) * h, 0);
    for (const xcb_rectangle_t& r : kept)
        for (int y = std::max<int>(r.y, 0); y < std::min(r.y + r.height, h); ++y)
            std::fill_n(shown.begin() + static_cast<std::ptrdiff_t>(y) * w + std::max<int>(r.x, 0),
                        std::max(0, std::min(r.x + r.width, w) - std::max<int>(r.x, 0)), 1);
    std::vector<xcb_rectangle_t> out, open;
    for (int y = 0; y <= h; ++y) {
        std::vector<xcb_rectangle_t> row;
        for (int x = 0; y < h && x < w;) {
            const char* line = shown.data() + static_cast<std::ptrdiff_t>(y) * w;
            while (x < w && line[x])
                ++x;
            const int s = x;
            while (x < w && !line[x])
                ++x;
            if (x > s)
                row.push_back({static_cast<int16_t>(s), static_cast<int16_t>(y), static_cast<uint16_t>(x - s), 1});
        }
        const bool same = row.size() == open.size() &&
                          std::equal(row.begin(), row.end(), open.begin(),
                                     [](const auto& a, const auto& b) { return a.x == b.x && a.width == b.width; });
        if (same) {
            for (xcb_rectangle_t& r : open)
                ++r.height;
            continue;
        }
        out.insert(out.end(), open.begin(), open.end());
        open = std::move(row);
    }
    return out;
}

bool compositorRuns(xcb_connection_t* c)
{
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t selection = a ? a->atom : 0;
    std::free(a);
    xcb_get_selection_owner_reply_t* o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = o && o->owner != XCB_NONE;
    std::free(o);
    return owned;
}

void moveTo(xcb_connection_t* c, xcb_window_t window, int x)
{
    const uint32_t at[] = {static_cast<uint32_t>(x)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X, at);
    sync(c);
}

template <typename Condition>
bool waitFor(Condition&& condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

void OutsidePunch(benchmark::State& state)
{
    constexpr int repetitions = 9;
    Observer o;
    const bool painted = compositorRuns(o.c());
    const uint8_t kind = painted ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
    const QRect screenArea(0, 0, Width, Height);
    BareWindow behind(screenArea, Behind);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(FENESTRIX_EXE, {});
    xcb_window_t main = XCB_NONE;
    if (!program.waitForStarted() || !waitFor([&] { return (main = o.findWindow("Fenestrix Ver2.0")) != 0; }, 20000)) {
        state.SkipWithError("the program's main window did not show");
        return;
    }
    behind.stackBelow(main);
    xcb_shape_select_input(o.c(), main, 1);
    sync(o.c());
    // The whole screen, as maximised without a window manager, asked until
    // the program has laid it out: its first own placement may come later.
    // The canvas's flat black border is then found on the screen.
    const QPoint corner(120 / Twips, 120 / Twips);
    int canvasRight = 0, canvasBottom = 0;
    const bool laidOut = waitFor(
        [&] {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(o.c(), xcb_get_geometry(o.c(), main), nullptr);
            const bool placed = g && g->x == 0 && g->y == 0 && g->width == Width && g->height == Height;
            std::free(g);
            if (!placed) {
                const uint32_t geometry[] = {0, 0, Width, Height};
                xcb_configure_window(o.c(), main,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                         XCB_CONFIG_WINDOW_HEIGHT,
                                     geometry);
                sync(o.c());
                return false;
            }
            int x = corner.x(), y = corner.y();
            while (x < Width && o.pixel(x + 1, corner.y()) == 0)
                ++x;
            while (y < Height && o.pixel(corner.x(), y + 1) == 0)
                ++y;
            const bool same = x == canvasRight && y == canvasBottom && x > Width / 2;
            canvasRight = x;
            canvasBottom = y;
            return same;
        },
        20000);
    if (!laidOut) {
        state.SkipWithError("the main window did not take the whole screen");
        return;
    }
    const QPoint punch(canvasRight + 2 + ButtonCentreX / Twips, (PunchTop + ButtonHalf) / Twips);
    const QPoint reset(punch.x(), (ResetTop + ButtonHalf) / Twips);
    // A few strokes; the probe of the screen is the middle of the first.
    const QPoint probe(corner.x() + 300, corner.y() + 200);
    o.drag(probe - QPoint(200, 0), probe + QPoint(200, 0));
    o.drag({corner.x() + 200, corner.y() + 600}, {canvasRight - 300, corner.y() + 150});
    o.drag({corner.x() + 900, canvasBottom - 100}, {canvasRight - 100, canvasBottom - 400});
    o.drag({corner.x() + 1200, corner.y() + 100}, {corner.x() + 1300, canvasBottom - 200});
    if (!waitFor([&] { return o.pixel(probe.x(), probe.y()) == 0; }, 5000)) {
        state.SkipWithError("the strokes did not show");
        return;
    }
    const auto holeShows = [&] { return o.pixel(probe.x(), probe.y()) == Behind; };
    const auto holeClosed = [&] { return o.pixel(probe.x(), probe.y()) != Behind; };
    const auto always = [] { return true; };
    const auto click = [&](QPoint at) {
        o.move(at);
        o.button(true);
        sync(o.c());
        o.forget();
        const auto start = Clock::now();
        o.button(false);
        return start;
    };
    // Made once, kept off the screen until its turn.
    BareWindow bare(screenArea.translated(-2 * Width, 0), 0xffffff, painted);
    const std::function<bool()> closed = painted ? std::function<bool()>(holeClosed) : always;
    const std::function<bool()> shown = painted ? std::function<bool()>(holeShows) : always;
    xcb_shape_select_input(o.c(), bare.window(), 1);
    sync(o.c());
    for (auto _ : state) {
        std::vector<double> ours, floors;
        std::vector<xcb_rectangle_t> kept;
        for (int i = 0; i < repetitions; ++i) {
            click(reset);
            o.waitDone(main, kind, false, closed);
            settle(100);
            const auto start = click(punch);
            const auto done = o.waitDone(main, kind, true, shown);
            if (!done) {
                state.SkipWithError("the punch did not show");
                return;
            }
            ours.push_back(std::chrono::duration<double, std::milli>(*done - start).count());
        }
        kept = shapeOf(o.c(), main, kind);
        const std::vector<xcb_rectangle_t> holes =
            painted ? holesOf(screenArea.size(), kept) : std::vector<xcb_rectangle_t>{};
        // The bare window takes the program's place, the program's window off
        // the screen meanwhile (moved: unmapped, it would be a hidden window
        // to the program).
        moveTo(o.c(), main, -2 * Width);
        moveTo(o.c(), bare.window(), 0);
        for (int i = 0; i < repetitions; ++i) {
            bare.whole();
            waitFor(holeClosed, 2000);
            settle(100);
            o.forget();
            const auto start = Clock::now();
            if (painted)
                bare.paint(holes, kept);
            else
                bare.shape(XCB_SHAPE_SK_BOUNDING, kept);
            const auto done = o.waitDone(bare.window(), kind, true, shown);
            if (!done) {
                state.SkipWithError("the floor's holes did not show");
                return;
            }
            floors.push_back(std::chrono::duration<double, std::milli>(*done - start).count());
        }
        moveTo(o.c(), bare.window(), -2 * Width);
        moveTo(o.c(), main, 0);
        settle(300);
        const double oursMs = median(ours), floorMs = median(floors);
        state.SetIterationTime(oursMs / 1000);
        state.counters["punch_ms"] = oursMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio_to_floor"] = oursMs / floorMs;
        state.counters["rects"] = static_cast<double>(kept.size());
        state.counters["painted"] = painted ? 1 : 0;
    }
    program.terminate();
    program.waitForFinished(5000);
}
BENCHMARK(OutsidePunch)->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
