// The capture (screen read of the fitted rectangle, thumbnail) against its
// floor: one GetImage of that rectangle of the root window. The save (BMP
// encoding, write, fsync) is timed beside it.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <xcb/xcb.h>

#include "bench_support.h"
#include "capture/capture.h"
#include "fitting/fitted_redraw.h"
#include "frame/units.h"

namespace fx::bench {
namespace {

double oneGrabMs(const QRect& onRoot)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto t0 = std::chrono::steady_clock::now();
    std::free(xcb_get_image_reply(c,
                                  xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(onRoot.x()),
                                                static_cast<int16_t>(onRoot.y()), static_cast<uint16_t>(onRoot.width()),
                                                static_cast<uint16_t>(onRoot.height()), ~0u),
                                  nullptr));
    return msSince(t0);
}

void Capture(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ShownProgram program(w, h);
    program.label(state);
    MainForm& f = program.Form1;
    f.Picture3.setPicture(pictureOf(gradient(w * 2, h * 2)));
    FitCanvas(f);
    settle(100);
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/capture.bmp").toStdString();
    const QRect canvas = innerOnScreen(f, f.Picture1);
    const QRect fitted(canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                       canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth,
                       f.state.FitHeight);
    for (auto _ : state) {
        const double captureMs = medianMs(15, [&] { CaptureAndThumbnail(f); });
        const double saveMs = medianMs(15, [&] { SavePicture(f.Picture4.picture(), file); });
        std::vector<double> grabs;
        for (int i = 0; i < 15; ++i)
            grabs.push_back(oneGrabMs(fitted));
        const double grabMs = median(grabs);
        state.SetIterationTime(captureMs / 1000);
        state.counters["fitted_w"] = fitted.width();
        state.counters["fitted_h"] = fitted.height();
        state.counters["capture_thumbnail_ms"] = captureMs;
        state.counters["floor_one_grab_ms"] = grabMs;
        state.counters["ratio_to_floor"] = captureMs / grabMs;
        state.counters["save_ms"] = saveMs;
    }
}
BENCHMARK(Capture)
    ->ArgNames({"w", "h"})
    ->Args({430, 325})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { withMinMax(b); });

}  // namespace
}  // namespace fx::bench
