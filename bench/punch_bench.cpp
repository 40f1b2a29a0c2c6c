// The punch (scan, region, the shape handed to the X server) against reading
// the same canvas one pixel per X request.
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <ctime>
#include <random>
#include <xcb/xcb.h>

#include "bench_support.h"
#include "holes/punch.h"
#include "platform/region_xor.h"
#include "platform/testing.h"

namespace fx::bench {
namespace {

xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// Returns once the server has handled everything sent before.
void sync()
{
    xcb_connection_t* c = connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QImage strokes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) {
        const QPoint a(rng() % w, rng() % h);
        p.drawLine(a, a + QPoint(static_cast<int>(rng() % 160) - 80, static_cast<int>(rng() % 160) - 80));
    }
    return image;
}

// One black pixel, two white, shifted by a column on every other row: no two
// hole rectangles merge.
QImage worstCase(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = x % 3 == y % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double perPixelRequestMs(const QRect& canvasOnRoot, int samples)
{
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        const int x = canvasOnRoot.x() + i % canvasOnRoot.width(), y = canvasOnRoot.y() + i / canvasOnRoot.width();
        std::free(xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr));
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / samples;
}

void Punch(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool worst = state.range(2) != 0;
    // As in use: a window of the program's own kind (no background of its
    // own for the server to paint) behind the canvas, or the bare desktop.
    QWidget behind;
    behind.setAttribute(Qt::WA_OpaquePaintEvent);
    behind.setGeometry(0, 0, w + 300, h + 300);
    if (state.range(3) != 0)
        behind.show();
    ShownProgram program(w, h);
    MainForm& f = program.Form1;
    program.showOnCanvas(worst ? worstCase(w, h) : strokes(w, h));
    for (auto _ : state) {
        std::vector<double> ours;
        const double punchMs = medianMs(
            worst ? 3 : 9,
            [&] {
                Command1_Click(f);
                sync();
                settle(worst ? 400 : 60);
            },
            [&] {
                const double t0 = threadCpuMs();
                Command6_Click(f);
                ours.push_back(threadCpuMs() - t0);
                sync();
            });
        state.SetIterationTime(punchMs / 1000);
        // The shape the server holds must be exactly the one computed.
        std::vector<Rect> onServer = test::serverShape(f).value_or(std::vector<Rect>{});
        const std::size_t rects = onServer.size();
        if (!test::programShape(f) || xorToBands(std::move(onServer)) != xorToBands(*test::programShape(f)))
            state.SkipWithError("the server's shape differs from the punched one");
        // Reading every pixel by its own request would take 25 s for the
        // smallest canvas; the cost per request is measured on a sample.
        const QRect onRoot = innerOnScreen(f, f.Picture1);
        const double perPixel = perPixelRequestMs(onRoot, 3000);
        const double baseline = perPixel * w * h;
        state.counters["punch_ms"] = punchMs;
        // The processor time of the punch itself (screen read, scan, region,
        // requests), without the waits for the server.
        state.counters["client_cpu_ms"] = median(ours);
        state.counters["per_pixel_baseline_ms"] = baseline;
        state.counters["ratio"] = punchMs / baseline;
        state.counters["server_rects"] = static_cast<double>(rects);
        state.counters["us_per_rect"] = rects > 1 ? punchMs * 1000 / static_cast<double>(rects) : 0;
    }
}
BENCHMARK(Punch)
    ->ArgNames({"w", "h", "worst", "behind"})
    ->Args({429, 317, 0, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({3840, 2160, 0, 0})
    ->Args({429, 317, 1, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({3840, 2160, 1, 0})
    ->Args({429, 317, 0, 1})
    ->Args({429, 317, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fx::bench
