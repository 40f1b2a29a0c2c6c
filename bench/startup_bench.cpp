// Start-up to the first painted window, against a Qt program that only shows
// an empty window of the same size.
#include <QProcess>

#include "bench_support.h"

namespace fx::bench {
namespace {

// A corner of the window's client area, left of the canvas: the window
// stands at the screen's top-left corner without a window manager.
const QRect Corner(1, 1, 6, 6);

bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

QImage corner()
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, Corner.x(), Corner.y(), Corner.width(), Corner.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// From the start of the process until its window's background shows.
double startUpMs(const QString& program)
{
    const QImage before = corner();
    QProcess process;
    const auto t0 = std::chrono::steady_clock::now();
    process.start(program, {});
    for (;;) {
        const QImage now = corner();
        if (now != before && uniform(now))
            break;
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(20))
            return -1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    process.kill();
    process.waitForFinished();
    settle(200);
    return ms;
}

void StartUp(benchmark::State& state)
{
    for (auto _ : state) {
        const double ours = medianMs(9, [] { benchmark::DoNotOptimize(startUpMs(FENESTRIX_EXE)); });
        const double minimal = medianMs(9, [] { benchmark::DoNotOptimize(startUpMs(MINIMAL_WINDOW_EXE)); });
        state.SetIterationTime(ours / 1000);
        state.counters["ours_ms"] = ours;
        state.counters["minimal_qt_ms"] = minimal;
        state.counters["ratio"] = ours / minimal;
    }
}
BENCHMARK(StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fx::bench
