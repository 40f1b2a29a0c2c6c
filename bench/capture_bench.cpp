// The capture (screen read of the fitted rectangle, thumbnail) against its
// floor: one GetImage of that rectangle of the root window. Beside it, the
// same grab into memory shared with the server, the way the program reads;
// and the save (BMP encoding, write, fsync).
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "bench_support.h"
#include "capture/capture.h"
#include "frame/units.h"

namespace fx::bench {
namespace {

// Borrowed from Qt, which owns it: callers must not disconnect it, and the application object must
// exist first.
xcb_connection_t* qtConnection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// Waits for the reply, so the time covers the server's read and the transfer of all the pixels
// through the connection.
double oneGrabMs(const QRect& onRoot)
{
    xcb_connection_t* c = qtConnection();
    const xcb_window_t root = rootOf(c);
    const auto t0 = std::chrono::steady_clock::now();
    std::free(xcb_get_image_reply(c,
                                  xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(onRoot.x()),
                                                static_cast<int16_t>(onRoot.y()), static_cast<uint16_t>(onRoot.width()),
                                                static_cast<uint16_t>(onRoot.height()), ~0u),
                                  nullptr));
    return msSince(t0);
}

// One MIT-SHM grab of the area into a segment attached once; negative when
// the server shares no memory.
class SharedGrab {
public:
    explicit SharedGrab(const QRect& onRoot) : c_(qtConnection()), area_(onRoot)
    {
        // Four bytes a pixel: 430 x 325 needs 559000 bytes. A failed shmget leaves a negative id,
        // which skips the attach and keeps the error set.
        id_ = shmget(IPC_PRIVATE, static_cast<std::size_t>(onRoot.width()) * onRoot.height() * 4, IPC_CREAT | 0600);
        segment_ = xcb_generate_id(c_);
        error_ = id_ < 0 || xcb_request_check(c_, xcb_shm_attach_checked(c_, segment_, static_cast<uint32_t>(id_), 0));
        // Marks the segment for removal once the last user detaches, so it cannot outlive the run.
        // This has to follow the checked attach, whose answer shows that the server already holds
        // the segment.
        if (id_ >= 0)
            shmctl(id_, IPC_RMID, nullptr);
    }
    ~SharedGrab()
    {
        if (!error_)
            xcb_shm_detach(c_, segment_);
    }
    // A copy would detach the same segment a second time.
    SharedGrab(const SharedGrab&) = delete;
    SharedGrab& operator=(const SharedGrab&) = delete;

    double ms()
    {
        if (error_)
            return -1;
        const auto t0 = std::chrono::steady_clock::now();
        // The pixels land in the segment and the reply only tells that they are there. This
        // process never maps the segment, so reading the pixels is not part of the time.
        std::free(xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, rootOf(c_), static_cast<int16_t>(area_.x()), static_cast<int16_t>(area_.y()),
                              static_cast<uint16_t>(area_.width()), static_cast<uint16_t>(area_.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr));
        return msSince(t0);
    }

private:
    xcb_connection_t* c_;
    QRect area_;
    int id_ = -1;
    xcb_shm_seg_t segment_ = 0;
    bool error_ = true;
};

void Capture(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ShownProgram program(w, h);
    program.label(state);
    MainForm& f = program.Form1;
    // Twice the requested canvas in each direction, so the picture has to be scaled down to fit.
    program.fitToCanvas(gradient(w * 2, h * 2));
    settle(100);
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/capture.bmp").toStdString();
    const QRect canvas = innerOnScreen(f, f.Picture1);
    // The fitted picture's place on the screen, centred in the canvas. It is computed after
    // fitting, because FitWidth and FitHeight come from the form's state, and both grabs read this
    // same rectangle.
    const QRect fitted(canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                       canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth,
                       f.state.FitHeight);
    // One pass a repetition; each figure inside is already a median of 15 runs.
    for (auto _ : state) {
        const double captureMs = medianMs(15, [&] { CaptureAndThumbnail(f); });
        const double saveMs = medianMs(15, [&] { SavePicture(f.Picture4.picture(), file); });
        std::vector<double> grabs, sharedGrabs;
        SharedGrab shared(fitted);
        // The two kinds of grab take turns, so a change in the machine's load falls on both alike.
        // The attach is done before the loop and stays outside the clock.
        for (int i = 0; i < 15; ++i) {
            grabs.push_back(oneGrabMs(fitted));
            sharedGrabs.push_back(shared.ms());
        }
        const double grabMs = median(grabs), sharedMs = median(sharedGrabs);
        // Google Benchmark takes seconds: 12 ms is passed as 0.012. Only the capture counts as the
        // benchmark's time; the save and the grabs are reported as counters.
        state.SetIterationTime(captureMs / 1000);
        state.counters["fitted_w"] = fitted.width();
        state.counters["fitted_h"] = fitted.height();
        state.counters["capture_thumbnail_ms"] = captureMs;
        state.counters["floor_one_grab_ms"] = grabMs;
        state.counters["ratio_to_floor"] = captureMs / grabMs;
        state.counters["shared_grab_ms"] = sharedMs;
        // Without shared memory every shared grab gives -1, so this ratio comes out negative and
        // must not be read as a result.
        state.counters["ratio_to_shared_grab"] = captureMs / sharedMs;
        state.counters["save_ms"] = saveMs;
    }
}
BENCHMARK(Capture)->ArgNames({"w", "h"})->Args({430, 325})->Args({1920, 1080})->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
