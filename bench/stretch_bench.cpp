// The fitted redraw's one stretch from the source box into the canvas, against
// QImage::scaled with fast transformation to the same size.
#include "bench_support.h"
#include "fitting/fitted_redraw.h"

namespace fx::bench {
namespace {

// Both sides are timed in this one process on the same source and target size, so the ratio
// compares only the scaling work and what each call adds around it.
void FittedStretch(benchmark::State& state)
{
    const QImage source = gradient(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ShownProgram program(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    program.label(state);
    MainForm& f = program.Form1;
    f.Picture3.setPicture(pictureOf(source));
    f.Picture1.setAutoRedraw(true);
    // The fitted size is worked out once, outside both timings, and handed to both sides: each has
    // to fill the same number of pixels.
    const FittedSize fit = FitPicture(f.Picture1, f.Picture3);
    for (auto _ : state) {
        const double ours = medianMs(300, [&] { StretchCentred(f.Picture1, f.Picture3, fit.width, fit.height); });
        // The scaled image is created and destroyed inside the timed step, so its allocation
        // counts towards the floor; DoNotOptimize keeps the unused result from being dropped.
        const double baseline = medianMs(300, [&] {
            QImage scaled = source.scaled(fit.width, fit.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            benchmark::DoNotOptimize(scaled);
        });
        // The benchmark library takes seconds: a median of 2 ms is passed as 0.002.
        state.SetIterationTime(ours / 1000);
        state.counters["fit_w"] = fit.width;
        state.counters["fit_h"] = fit.height;
        state.counters["ours_ms"] = ours;
        state.counters["floor_qimage_scaled_ms"] = baseline;
        state.counters["ratio_to_floor"] = ours / baseline;
    }
}
BENCHMARK(FittedStretch)
    ->ArgNames({"src_w", "src_h", "canvas_w", "canvas_h"})
    ->Args({640, 480, 430, 325})
    ->Args({640, 480, 1920, 1080})
    ->Args({4000, 3000, 430, 325})
    ->Args({4000, 3000, 1920, 1080})
    ->Args({8000, 6000, 430, 325})
    ->Args({8000, 6000, 1920, 1080})
    ->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
