#pragma once
// Shared pieces of the benchmarks: timing, pictures, and a shown main window
// with a canvas of a given size.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

#include "app/wiring.h"
#include "fitting/fitted_redraw.h"
#include "frame/forms.h"
#include "platform/testing.h"
#include "platform/ui/application.h"

namespace fx::bench {

inline double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The median over repetitions of the time `measured` takes; `prepare` runs
// before each, outside the clock.
template <typename Prepare, typename Measured>
double medianMs(int repetitions, Prepare&& prepare, Measured&& measured)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        measured();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return median(std::move(times));
}

template <typename Measured>
double medianMs(int repetitions, Measured&& measured)
{
    return medianMs(
        repetitions, [] {}, measured);
}

// Min and max beside Google Benchmark's mean, median and spread, over
// --benchmark_repetitions.
inline benchmark::internal::Benchmark* withMinMax(benchmark::internal::Benchmark* b)
{
    return b
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One iteration a repetition, timed by the benchmark itself, reported in
// milliseconds with min and max.
inline void onceTimedByHand(benchmark::internal::Benchmark* b)
{
    withMinMax(b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond));
}

inline double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline Picture pictureOf(const QImage& image) { return test::pictureOf(image); }

// The box's inner area on the screen, as the display system places it.
inline QRect innerOnScreen(const Form& form, const PictureBox& box)
{
    return test::innerInWindow(box).translated(test::clientOrigin(form));
}

inline QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
    }
    return image;
}

// The program's windows, shown, with the canvas's inner area `w` x `h` pixels.
struct ShownProgram {
    Forms forms;
    MainForm& Form1 = forms.Form1;
    ShownProgram(int w, int h)
    {
        wire(forms);
        Form1.Show();
        const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
        // The layout rounds the window's size in twips to the canvas's in
        // pixels; a second step takes up the difference.
        int ow = w + 95, oh = h + 42;
        for (int i = 0; i < 3; ++i) {
            Form1.setWidth(static_cast<float>(ow) * tx);
            Form1.setHeight(static_cast<float>(oh) * ty);
            settle(300);
            if (canvas() == QSize(w, h))
                break;
            ow += w - canvas().width();
            oh += h - canvas().height();
        }
    }
    // The canvas's inner size as laid out, which the requested one only
    // approximates.
    [[nodiscard]] QSize canvas() const { return test::innerSize(Form1.Picture1); }
    void label(benchmark::State& state) const
    {
        const QSize c = canvas();
        state.SetLabel(QString("canvas %1x%2").arg(c.width()).arg(c.height()).toStdString());
        state.counters["canvas_w"] = c.width();
        state.counters["canvas_h"] = c.height();
    }
    // `picture` as the foreground picture, as a file opened gives it, fitted
    // to the canvas.
    void fitToCanvas(const QImage& picture)
    {
        Form1.Picture3.setPicture(pictureOf(picture));
        FitCanvas(Form1);
    }
    void showOnCanvas(const QImage& image)
    {
        Form1.Picture1.setAutoRedraw(true);
        Form1.Picture1.setPicture(pictureOf(image));
        Form1.Picture1.Refresh();
        Form1.Picture1.setAutoRedraw(false);
        settle(100);
    }
};

}  // namespace fx::bench
