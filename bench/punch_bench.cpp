// The punch (scan, region, the shape handed to the X server) against its
// floor: one pass over the canvas's pixels finding the black runs, plus the
// same rectangles set by a bare xcb client on a plain window of the same size
// and place, in the same requests.
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "bare_window.h"
#include "bench_support.h"
#include "holes/punch.h"
#include "platform/display/x11/x11_shape.h"
#include "platform/gdi/region_xor.h"
#include "platform/testing.h"

namespace fx::bench {
namespace {

xcb_connection_t* qtConnection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

QImage strokes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) {
        const QPoint a(static_cast<int>(rng() % w), static_cast<int>(rng() % h));
        p.drawLine(a, a + QPoint(static_cast<int>(rng() % 160) - 80, static_cast<int>(rng() % 160) - 80));
    }
    return image;
}

// One black pixel, two white, shifted by a column on every other row: no two
// hole rectangles merge. Where the holes are cut, only as many rows as keep
// the shape within the program's limit (the rest white): a larger one is
// refused.
QImage worstCase(int w, int h, std::size_t limit)
{
    // A dotted row keeps about w / 3 + 2 pieces of the window, any other row
    // one (the window is some 100 rows taller than its canvas).
    const long spare = static_cast<long>(limit == SIZE_MAX ? 0 : limit * 9 / 10) - (h + 100);
    const int rows = limit == SIZE_MAX ? h : std::clamp(static_cast<int>(spare / (w / 3 + 1)), 0, h);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = y < rows && x % 3 == y % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Under a window manager, the frame around a window copies the window's shape
// after the window has it, and only then does the desktop show it: the time
// until the frame's last shape change is when the punch is done for the user.
// Without a window manager there is no frame and nothing to wait for.
class FrameCopy {
public:
    explicit FrameCopy(xcb_window_t client) : c_(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t top = topLevelOf(c_, client);
        frame_ = top == client ? XCB_NONE : top;
        if (frame_ != XCB_NONE)
            xcb_shape_select_input(c_, frame_, 1);
        sync(c_);
    }
    ~FrameCopy() { xcb_disconnect(c_); }
    FrameCopy(const FrameCopy&) = delete;
    FrameCopy& operator=(const FrameCopy&) = delete;

    [[nodiscard]] bool framed() const { return frame_ != XCB_NONE; }
    // Drops the changes seen so far.
    void forget()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
    }
    // The time of the frame's last shape change: once one has come, until no
    // other follows for a while (a window manager adds its decorations to the
    // copy in a second request). Waits at most `first` for the first.
    std::chrono::steady_clock::time_point lastChange(std::chrono::seconds first = std::chrono::seconds(120))
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto last = t0;
        bool seen = false;
        const uint8_t notify = xcb_get_extension_data(c_, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
        for (;;) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            const auto now = std::chrono::steady_clock::now();
            if (!e) {
                const std::chrono::duration<double> quiet =
                    std::max<std::chrono::duration<double>>(std::chrono::milliseconds(300), (last - t0) / 2);
                if ((seen && now - last > quiet) || (!seen && now - t0 > first))
                    return last;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            if ((e->response_type & 0x7f) == notify &&
                reinterpret_cast<xcb_shape_notify_event_t*>(e)->affected_window == frame_) {
                last = now;
                seen = true;
            }
            std::free(e);
        }
    }

private:
    xcb_connection_t* c_;
    xcb_window_t frame_ = XCB_NONE;
};

// The old baseline: reading the canvas one pixel per X request, timed on a
// sample (the whole of even the smallest canvas takes seconds).
double perPixelRequestMs(const QRect& canvasOnRoot, int samples)
{
    xcb_connection_t* c = qtConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        const int x = canvasOnRoot.x() + i % canvasOnRoot.width(), y = canvasOnRoot.y() + i / canvasOnRoot.width();
        std::free(xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x),
                                                    static_cast<int16_t>(y), 1, 1, ~0u),
                                      nullptr));
    }
    return msSince(t0) / samples;
}

// Whether the shape the server holds cuts exactly the canvas's black pixels
// and, left of each run, the one pixel the hole takes beside it; worked out
// from the image given to the canvas, pixel by pixel.
bool holesMatchBlackPixels(const std::vector<Rect>& kept, QSize client, const QImage& image, QPoint canvasAt)
{
    const int cw = client.width(), ch = client.height();
    std::vector<char> shown(static_cast<std::size_t>(cw) * ch, 0);
    for (const Rect& r : kept)
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, ch); ++y)
            std::fill(shown.begin() + static_cast<std::ptrdiff_t>(y) * cw + std::max(r.left, 0),
                      shown.begin() + static_cast<std::ptrdiff_t>(y) * cw + std::min(r.right, cw), 1);
    const auto black = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && (image.pixel(x, y) & 0xffffff) == 0;
    };
    std::size_t expectedCut = 0;
    for (int y = -1; y <= image.height(); ++y)
        for (int x = -1; x <= image.width(); ++x) {
            const int px = canvasAt.x() + x, py = canvasAt.y() + y;
            if (px < 0 || py < 0 || px >= cw || py >= ch)
                continue;
            const bool cut = black(x, y) || black(x + 1, y);
            expectedCut += cut ? 1 : 0;
            if (cut == (shown[static_cast<std::size_t>(py) * cw + px] != 0))
                return false;
        }
    // Nothing outside the canvas and its ring is cut.
    const auto cutTotal = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), 0));
    return cutTotal == expectedCut;
}

void Punch(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool worst = state.range(2) != 0;
    const int repetitions = worst ? 3 : 9;
    const int settleMs = worst ? 400 : 60;
    // As in use: a window of the program's own kind (no background of its
    // own for the server to paint) behind the canvas, or the bare desktop.
    QWidget behind;
    behind.setAttribute(Qt::WA_OpaquePaintEvent);
    behind.setGeometry(0, 0, w + 300, h + 300);
    if (state.range(3) != 0)
        behind.show();
    ShownProgram program(w, h);
    program.label(state);
    MainForm& f = program.Form1;
    const QSize canvas = program.canvas();
    const QImage image = worst ? worstCase(canvas.width(), canvas.height(), test::shapeLimit(f))
                               : strokes(canvas.width(), canvas.height());
    program.showOnCanvas(image);
    xcb_connection_t* qt = qtConnection();
    FrameCopy frameCopy(static_cast<xcb_window_t>(test::windowOf(f).winId()));
    for (auto _ : state) {
        // Timed here, not by medianMs: under a window manager the wait for its
        // frame follows in the same step.
        std::vector<double> ours, punchTimes, settled;
        medianMs(
            repetitions,
            [&] {
                Command1_Click(f);
                sync(qt);
                settle(settleMs);
                if (frameCopy.framed())
                    frameCopy.lastChange(std::chrono::seconds(2));
                frameCopy.forget();
            },
            [&] {
                const double t0 = threadCpuMs();
                const auto start = std::chrono::steady_clock::now();
                Command6_Click(f);
                ours.push_back(threadCpuMs() - t0);
                sync(qt);
                punchTimes.push_back(msSince(start));
                if (frameCopy.framed()) {
                    const auto last = frameCopy.lastChange();
                    settled.push_back(std::chrono::duration<double, std::milli>(last - start).count());
                }
            });
        const double punchMs = median(punchTimes);
        state.SetIterationTime(punchMs / 1000);
        QWidget& window = test::windowOf(f);
        const std::optional<std::vector<Rect>> programShape = test::programShape(f);
        std::vector<Rect> onServer = test::serverShape(f).value_or(std::vector<Rect>{});
        const std::size_t rects = onServer.size();
        if (!holesMatchBlackPixels(onServer, window.size(), image, test::innerInWindow(f.Picture1).topLeft()))
            state.SkipWithError("the server's holes are not the canvas's black pixels");
        if (!programShape || xorToBands(std::move(onServer)) != xorToBands(*programShape))
            state.SkipWithError("the server's shape differs from the punched one");

        std::vector<Rect> runs;
        const double scanMs =
            medianMs(repetitions, [&] { benchmark::DoNotOptimize(scanRuns(test::shownImage(f.Picture1), runs)); });
        const std::vector<xcb_rectangle_t> sent = toXcb(programShape.value_or(std::vector<Rect>{}));
        // The bare window takes the program's place, with what the program's
        // window has behind it; the program's window is off the screen meanwhile.
        const QPoint origin = test::clientOrigin(f);
        Command1_Click(f);
        sync(qt);
        double xcbMs = 0;
        std::vector<double> floorTimes, floorSettled;
        {
            BareWindow bare(QRect(origin, window.size()));
            xcb_unmap_window(bare.connection(), static_cast<xcb_window_t>(window.winId()));
            sync(bare.connection());
            settle(settleMs);
            FrameCopy bareFrame(bare.window());
            medianMs(
                repetitions,
                [&] {
                    bare.whole();
                    settle(settleMs);
                    if (bareFrame.framed())
                        bareFrame.lastChange(std::chrono::seconds(2));
                    bareFrame.forget();
                },
                [&] {
                    const auto start = std::chrono::steady_clock::now();
                    bare.shape(XCB_SHAPE_SK_BOUNDING, sent);
                    sync(bare.connection());
                    floorTimes.push_back(msSince(start));
                    if (bareFrame.framed()) {
                        const auto last = bareFrame.lastChange();
                        floorSettled.push_back(std::chrono::duration<double, std::milli>(last - start).count());
                    }
                });
            xcbMs = median(floorTimes);
            xcb_map_window(bare.connection(), static_cast<xcb_window_t>(window.winId()));
            sync(bare.connection());
        }
        settle(200);
        const double floorMs = scanMs + xcbMs;
        const double perPixel =
            perPixelRequestMs(innerOnScreen(f, f.Picture1), 3000) * canvas.width() * canvas.height();
        state.counters["punch_ms"] = punchMs;
        // The processor time of the punch itself (screen read, scan, region,
        // requests), without the waits for the server.
        state.counters["client_cpu_ms"] = median(ours);
        state.counters["floor_scan_ms"] = scanMs;
        state.counters["floor_xcb_ms"] = xcbMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio_to_floor"] = punchMs / floorMs;
        state.counters["per_pixel_baseline_ms"] = perPixel;
        state.counters["ratio_to_per_pixel"] = punchMs / perPixel;
        state.counters["server_rects"] = static_cast<double>(rects);
        // Under a window manager: until its frame has copied the shape, ours
        // and the bare window's.
        if (!settled.empty() && !floorSettled.empty()) {
            state.counters["settled_ms"] = median(settled);
            state.counters["floor_settled_ms"] = scanMs + median(floorSettled);
            state.counters["settled_ratio_to_floor"] = median(settled) / (scanMs + median(floorSettled));
        }
        state.counters["black_runs"] = static_cast<double>(runs.size());
    }
}
BENCHMARK(Punch)
    ->ArgNames({"w", "h", "worst", "behind"})
    ->Args({430, 325, 0, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({3840, 2160, 0, 0})
    ->Args({430, 325, 1, 0})
    // Where the holes are cut, the worst cases are cut short at the
    // program's limit (5,000 rectangles).
    ->Args({600, 480, 1, 0})
    ->Args({430, 325, 0, 1})
    ->Args({430, 325, 1, 1})
    ->Args({600, 480, 1, 1})
    ->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
