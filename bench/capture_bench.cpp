// The whole capture (screen read of the fitted rectangle, thumbnail, BMP file)
// against ImageMagick's `import` reading the same rectangle into a BMP.
#include <QProcess>
#include <QTemporaryDir>

#include "bench_support.h"
#include "capture/capture.h"
#include "fitting/fitted_redraw.h"
#include "frame/units.h"

namespace fx::bench {
namespace {

void CaptureToFile(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ShownProgram program(w, h);
    MainForm& f = program.Form1;
    f.Picture3.setPicture(pictureOf(gradient(w * 2, h * 2)));
    FitCanvas(f);
    settle(100);
    QTemporaryDir dir;
    const std::string ours = (dir.path() + "/ours.bmp").toStdString();
    const QRect canvas = innerOnScreen(f, f.Picture1);
    const QRect fitted(canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                       canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth,
                       f.state.FitHeight);
    const QStringList importArgs{
        "-window", "root", "-crop",
        QString("%1x%2+%3+%4").arg(fitted.width()).arg(fitted.height()).arg(fitted.x()).arg(fitted.y()),
        "bmp:" + dir.path() + "/import.bmp"};
    for (auto _ : state) {
        const double oursMs = medianMs(15, [&] {
            CaptureAndThumbnail(f);
            SavePicture(f.Picture4.picture(), ours);
        });
        const double importMs = medianMs(5, [&] { QProcess::execute("import", importArgs); });
        state.counters["ours_ms"] = oursMs;
        state.counters["import_ms"] = importMs;
        state.counters["ratio"] = oursMs / importMs;
    }
}
BENCHMARK(CaptureToFile)->Args({429, 317})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fx::bench
