// Start-up to the first painted window, against a Qt program that shows a
// window with one line of Japanese text, which loads the fonts as the
// program's window does; beside it, the same window empty. All are timed the
// same way: from starting the process until the window's background colour
// shows on the screen.
#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <xcb/xcb.h>

#include "bench_support.h"

namespace fx::bench {
namespace {

// A corner of the window's client area, left of the canvas: the window
// stands at the screen's top-left corner without a window manager.
constexpr int CornerX = 1, CornerY = 1, CornerSide = 6;

// The corner's colour if it is all one, read straight from the root window.
std::optional<std::uint32_t> cornerColour()
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, CornerX, CornerY, CornerSide, CornerSide, 0xffffff),
        nullptr);
    if (!reply)
        return std::nullopt;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
    const int n = xcb_get_image_data_length(reply) / 4;
    std::optional<std::uint32_t> colour = pixels[0] & 0xffffff;
    for (int i = 1; i < n; ++i)
        if ((pixels[i] & 0xffffff) != *colour)
            colour.reset();
    std::free(reply);
    return colour;
}

struct Started {
    double ms = -1;
    std::uint32_t colour = 0;
};

// Starts the program and times it until the corner shows `colour`, or, with
// none given, any one colour other than what the screen showed before.
Started startUp(const QString& program, std::optional<std::uint32_t> colour, const QStringList& args = {})
{
    const std::optional<std::uint32_t> before = cornerColour();
    QProcess process;
    Started started;
    const auto t0 = std::chrono::steady_clock::now();
    process.start(program, args);
    for (;;) {
        const std::optional<std::uint32_t> now = cornerColour();
        if (now && (colour ? *now == *colour : *now != before)) {
            started = {msSince(t0), *now};
            break;
        }
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(20))
            break;
    }
    process.kill();
    process.waitForFinished();
    settle(200);
    return started;
}

void StartUp(benchmark::State& state)
{
    // A first start of each, untimed, warms the file cache and learns the
    // colour its window's background shows.
    const std::uint32_t oursColour = startUp(FENESTRIX_EXE, std::nullopt).colour;
    const std::uint32_t minimalColour = startUp(MINIMAL_WINDOW_EXE, std::nullopt).colour;
    const QStringList label{"--label"};
    startUp(MINIMAL_WINDOW_EXE, minimalColour, label);
    for (auto _ : state) {
        std::vector<double> ours, minimal, withLabel;
        for (int i = 0; i < 9; ++i) {
            ours.push_back(startUp(FENESTRIX_EXE, oursColour).ms);
            minimal.push_back(startUp(MINIMAL_WINDOW_EXE, minimalColour).ms);
            withLabel.push_back(startUp(MINIMAL_WINDOW_EXE, minimalColour, label).ms);
        }
        const auto failed = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()) < 0; };
        if (failed(ours) || failed(minimal) || failed(withLabel))
            state.SkipWithError("a window never showed its background");
        state.SetIterationTime(median(ours) / 1000);
        state.counters["ours_ms"] = median(ours);
        state.counters["floor_label_ms"] = median(withLabel);
        state.counters["ratio_to_floor"] = median(ours) / median(withLabel);
        state.counters["empty_qt_ms"] = median(minimal);
        state.counters["ratio_to_empty"] = median(ours) / median(minimal);
    }
}
BENCHMARK(StartUp)->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
