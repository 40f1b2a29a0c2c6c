// A punch as a user meets it, timed from outside: the real program, a
// process of its own, its canvas of a given size showing a picture of strokes
// that makes a given number of rectangles, and 「穴あけ」 clicked through
// XTEST by another client, which then waits until the server holds the new
// shape; where a compositor draws the screen, until it holds the new input
// shape and the screen shows the window behind through a hole. Floor, timed
// the same way by the same client, on the same click: a bare window of the
// same size and place that scans the same pixels once (held in its memory)
// and sets the rectangles the server holds for the program in one request
// (holes cut), or, 32 bits deep, fills the holes clear in one request and
// takes the same input shape (holes painted).
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bare_window.h"
#include "bench_support.h"
#include "platform/geometry.h"

namespace fx::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What the window shows behind the program: a colour no canvas has.
constexpr uint32_t Behind = 0xff0000;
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

// The canvas's pixels as the screen shows them: `area` of the root window,
// read in strips that fit a request.
QImage screenImage(xcb_connection_t* c, xcb_window_t root, QRect area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); y += 64) {
        const int rows = std::min(64, area.height() - y);
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x()),
                                              static_cast<int16_t>(area.y() + y), static_cast<uint16_t>(area.width()),
                                              static_cast<uint16_t>(rows), ~0u),
                                nullptr);
        if (!r)
            return {};
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
        for (int row = 0; row < rows; ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + row));
            for (int x = 0; x < area.width(); ++x)
                line[x] = 0xff000000 | (data[row * area.width() + x] & 0xffffff);
        }
        std::free(r);
    }
    return image;
}

// How many rectangles the window keeps once the canvas's black runs are cut
// out, each with the column left of it, the canvas's inner area at `inner`.
std::size_t keptRectangles(const QImage& canvas, QPoint inner, QSize client)
{
    std::vector<Rect> runs;
    scanRuns(canvas, runs);
    for (Rect& r : runs)
        r = {r.left - 1 + inner.x(), r.top + inner.y(), r.right + inner.x(), r.bottom + inner.y()};
    return cutInBands({0, 0, client.width(), client.height()}, runs).value_or(std::vector<Rect>{}).size();
}

// Random strokes of the two brushes, seeded, added until the window keeps
// about `wanted` rectangles (within 2 %); none when that cannot be reached.
QImage strokesMaking(QSize size, std::size_t wanted, QPoint inner, QSize client)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::mt19937 rng(static_cast<unsigned>(wanted + size.width()));
    std::size_t now = keptRectangles(image, inner, client);
    int reach = std::min(160, size.height() / 2);
    // Many rectangles on few rows take thin strokes, mostly up and down.
    const bool dense = wanted > static_cast<std::size_t>(size.height()) * 6;
    for (int tries = 0; tries < 5000 && now < wanted * 98 / 100; ++tries) {
        QImage next = image;
        QPainter p(&next);
        p.setPen(QPen(Qt::black, dense || rng() % 2 ? 5 : 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPoint a(static_cast<int>(rng() % size.width()), static_cast<int>(rng() % size.height()));
        const int span = std::max(2, reach), across = dense ? std::max(1, span / 4) : span;
        p.drawLine(a, a + QPoint(std::uniform_int_distribution(-across, across - 1)(rng),
                                 std::uniform_int_distribution(-span, span - 1)(rng)));
        p.end();
        const std::size_t count = keptRectangles(next, inner, client);
        if (count > wanted * 102 / 100) {
            reach = std::max(2, reach * 3 / 4);
            continue;
        }
        image = std::move(next);
        now = count;
    }
    return now >= wanted * 98 / 100 ? image : QImage();
}

// Answers every click released on a bare window, from a thread of its own,
// as a program's event loop would.
class ClickAnswer {
public:
    ClickAnswer(BareWindow& bare, std::function<void()> answer) : bare_(bare), answer_(std::move(answer))
    {
        const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
        xcb_change_window_attributes(bare.connection(), bare.window(), XCB_CW_EVENT_MASK, &mask);
        sync(bare.connection());
        thread_ = std::thread([this] { run(); });
    }
    ~ClickAnswer()
    {
        stop_ = true;
        thread_.join();
    }
    ClickAnswer(const ClickAnswer&) = delete;
    ClickAnswer& operator=(const ClickAnswer&) = delete;

private:
    void run()
    {
        xcb_connection_t* c = bare_.connection();
        while (!stop_) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                const bool released = (e->response_type & 0x7f) == XCB_BUTTON_RELEASE;
                std::free(e);
                if (released)
                    answer_();
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    BareWindow& bare_;
    std::function<void()> answer_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The program, a process of its own, its main window at the screen's corner
// at `size`; none when it did not show within the time.
struct Started {
    std::unique_ptr<QProcess> process;
    xcb_window_t main = XCB_NONE;
};

Started startProgram(Observer& o, const QStringList& args)
{
    Started started{std::make_unique<QProcess>(), XCB_NONE};
    started.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    started.process->start(FENESTRIX_EXE, args);
    if (!started.process->waitForStarted() ||
        !waitFor([&] { return (started.main = o.findWindow("Fenestrix Ver2.0")) != 0; }, 20000))
        started.main = XCB_NONE;
    return started;
}

void stopProgram(Started& started)
{
    started.process->terminate();
    started.process->waitForFinished(5000);
}

// Places the window at the screen's corner at `size`, asked again until the
// program has laid it out there, and returns the canvas's inner area on the
// screen found from its flat black border (none if it never settles).
std::optional<QRect> placeAndFindCanvas(Observer& o, xcb_window_t main, QSize size)
{
    const QPoint corner(120 / Twips, 120 / Twips);
    QRect inner;
    // The program lays out in its own time after a new size: the canvas is
    // taken as found once it has stayed the same for a while.
    auto since = Clock::now();
    const bool laidOut = waitFor(
        [&] {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(o.c(), xcb_get_geometry(o.c(), main), nullptr);
            const bool placed = g && g->x == 0 && g->y == 0 && g->width == size.width() && g->height == size.height();
            std::free(g);
            if (!placed) {
                const uint32_t geometry[] = {0, 0, static_cast<uint32_t>(size.width()),
                                             static_cast<uint32_t>(size.height())};
                xcb_configure_window(o.c(), main,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                         XCB_CONFIG_WINDOW_HEIGHT,
                                     geometry);
                sync(o.c());
                return false;
            }
            const QImage top = screenImage(o.c(), o.root(), QRect(0, corner.y(), size.width(), 1));
            const QImage left = screenImage(o.c(), o.root(), QRect(corner.x(), 0, 1, size.height()));
            int x = corner.x(), y = corner.y();
            while (x + 1 < size.width() && (top.pixel(x + 1, 0) & 0xffffff) == 0)
                ++x;
            while (y + 1 < size.height() && (left.pixel(0, y + 1) & 0xffffff) == 0)
                ++y;
            const QRect found(corner + QPoint(1, 1), QPoint(x - 1, y - 1));
            if (found != inner)
                since = Clock::now();
            inner = found;
            return Clock::now() - since > std::chrono::milliseconds(400);
        },
        20000);
    if (!laidOut)
        return std::nullopt;
    return inner;
}

// The window's size that gives the canvas `canvas`, found on a program
// without a picture: a first guess, then the difference taken up.
std::optional<std::pair<QSize, QRect>> layoutFor(Observer& o, QSize canvas)
{
    Started started = startProgram(o, {});
    if (!started.main)
        return std::nullopt;
    QSize size = canvas + QSize(95, 42);
    std::optional<std::pair<QSize, QRect>> found;
    for (int i = 0; i < 4 && !found; ++i) {
        const std::optional<QRect> inner = placeAndFindCanvas(o, started.main, size);
        if (!inner)
            break;
        if (inner->size() == canvas)
            found = std::pair(size, *inner);
        size += canvas - inner->size();
    }
    stopProgram(started);
    return found;
}

void OutsidePunch(benchmark::State& state)
{
    constexpr int repetitions = 9;
    const QSize canvasSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto wanted = static_cast<std::size_t>(state.range(2));
    Observer o;
    const bool painted = compositorRuns(o.c());
    const uint8_t kind = painted ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(o.c())).data;
    const QRect screenArea(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    BareWindow behind(screenArea, Behind);

    const std::optional<std::pair<QSize, QRect>> layout = layoutFor(o, canvasSize);
    if (!layout) {
        state.SkipWithError("the canvas did not take the size asked for (is the screen large enough?)");
        return;
    }
    const QSize windowSize = layout->first;
    const QRect inner = layout->second;
    const QImage picture = strokesMaking(canvasSize, wanted, inner.topLeft(), windowSize);
    if (picture.isNull()) {
        state.SkipWithError("no picture of strokes makes that many rectangles");
        return;
    }
    const QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("strokes.bmp");
    if (!picture.save(file, "BMP")) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    Started started = startProgram(o, {file});
    const xcb_window_t main = started.main;
    if (!main || placeAndFindCanvas(o, main, windowSize) != inner ||
        !waitFor([&] { return screenImage(o.c(), o.root(), inner) == picture; }, 10000)) {
        if (main)
            stopProgram(started);
        state.SkipWithError("the program did not show the picture pixel for pixel");
        return;
    }
    behind.stackBelow(main);
    xcb_shape_select_input(o.c(), main, 1);
    sync(o.c());
    const QPoint punch(inner.right() + 3 + ButtonCentreX / Twips, (PunchTop + ButtonHalf) / Twips);
    const QPoint reset(punch.x(), (ResetTop + ButtonHalf) / Twips);
    // The probe of the screen: a black pixel of the picture, in a hole.
    QPoint probe;
    for (int y = picture.height() / 2; y < picture.height() && probe.isNull(); ++y)
        for (int x = 1; x < picture.width() && probe.isNull(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) == 0)
                probe = inner.topLeft() + QPoint(x, y);
    for (int y = 0; y < picture.height() / 2 && probe.isNull(); ++y)
        for (int x = 1; x < picture.width() && probe.isNull(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) == 0)
                probe = inner.topLeft() + QPoint(x, y);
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
    const std::function<bool()> closed = painted ? std::function<bool()>(holeClosed) : always;
    const std::function<bool()> shown = painted ? std::function<bool()>(holeShows) : always;
    // Made once, kept off the screen until its turn.
    const QRect windowArea(QPoint(0, 0), windowSize);
    const int away = -2 * screenArea.width();
    BareWindow bare(windowArea.translated(away, 0), 0xffffff, painted);
    xcb_shape_select_input(o.c(), bare.window(), 1);
    sync(o.c());
    // What the bare window does on the click: one pass over the canvas's
    // pixels, as the screen showed them, then the rectangles in one request.
    std::mutex answering;
    std::vector<xcb_rectangle_t> kept, holes;
    std::vector<Rect> runs;
    const QImage shownPixels = screenImage(o.c(), o.root(), inner);
    ClickAnswer answer(bare, [&] {
        const std::lock_guard lock(answering);
        benchmark::DoNotOptimize(scanRuns(shownPixels, runs));
        if (painted)
            bare.paint(holes, kept);
        else
            bare.shape(XCB_SHAPE_SK_BOUNDING, kept);
    });
    for (auto _ : state) {
        std::vector<double> ours, floors;
        for (int i = 0; i < repetitions; ++i) {
            click(reset);
            o.waitDone(main, kind, false, closed);
            settle(100);
            const auto start = click(punch);
            const auto done = o.waitDone(main, kind, true, shown);
            if (!done) {
                state.SkipWithError("the punch did not show");
                stopProgram(started);
                return;
            }
            ours.push_back(std::chrono::duration<double, std::milli>(*done - start).count());
        }
        {
            const std::lock_guard lock(answering);
            kept = shapeOf(o.c(), main, kind);
            holes = painted ? holesOf(windowSize, kept) : std::vector<xcb_rectangle_t>{};
        }
        // The bare window takes the program's place, the program's window off
        // the screen meanwhile (moved: unmapped, it would be a hidden window
        // to the program).
        moveTo(o.c(), main, away);
        moveTo(o.c(), bare.window(), 0);
        for (int i = 0; i < repetitions; ++i) {
            bare.whole();
            waitFor(holeClosed, 2000);
            settle(100);
            const auto start = click(punch);
            const auto done = o.waitDone(bare.window(), kind, true, shown);
            if (!done) {
                state.SkipWithError("the floor's holes did not show");
                stopProgram(started);
                return;
            }
            floors.push_back(std::chrono::duration<double, std::milli>(*done - start).count());
        }
        moveTo(o.c(), bare.window(), away);
        moveTo(o.c(), main, 0);
        settle(300);
        const double oursMs = median(ours), floorMs = median(floors);
        state.SetIterationTime(oursMs / 1000);
        state.counters["punch_ms"] = oursMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio_to_floor"] = oursMs / floorMs;
        state.counters["rects"] = static_cast<double>(kept.size());
        const std::lock_guard lock(answering);
        state.counters["black_runs"] = static_cast<double>(runs.size());
        state.counters["painted"] = painted ? 1 : 0;
    }
    state.SetLabel(QString("canvas %1x%2").arg(canvasSize.width()).arg(canvasSize.height()).toStdString());
    stopProgram(started);
}
BENCHMARK(OutsidePunch)
    ->ArgNames({"w", "h", "rects"})
    ->ArgsProduct({{430}, {325}, {500, 2000, 4900}})
    ->ArgsProduct({{1920}, {1080}, {500, 2000, 4900}})
    ->ArgsProduct({{3840}, {2160}, {500, 2000, 4900}})
    ->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
