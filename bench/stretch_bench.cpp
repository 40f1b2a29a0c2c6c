// The fitted redraw's one stretch from the source box into the canvas, against
// QImage::scaled with fast transformation to the same size.
#include "bench_support.h"
#include "fitting/fitted_redraw.h"

namespace fx::bench {
namespace {

void FittedStretch(benchmark::State& state)
{
    const QImage source = gradient(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Forms forms;
    MainForm& f = forms.Form1;
    f.Picture3.setPicture(pictureOf(source));
    f.Picture1.setAutoRedraw(true);
    const FittedSize fit = FitPicture(f.Picture1, f.Picture3);
    for (auto _ : state) {
        const double ours = medianMs(300, [&] { StretchCentred(f.Picture1, f.Picture3, fit.width, fit.height); });
        const double baseline = medianMs(300, [&] {
            QImage scaled = source.scaled(fit.width, fit.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            benchmark::DoNotOptimize(scaled);
        });
        state.counters["ours_ms"] = ours;
        state.counters["qimage_scaled_ms"] = baseline;
        state.counters["ratio"] = ours / baseline;
    }
}
BENCHMARK(FittedStretch)
    ->Args({640, 480})
    ->Args({4000, 3000})
    ->Args({8000, 6000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fx::bench
