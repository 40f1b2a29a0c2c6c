// The capture (screen read of the fitted rectangle, thumbnail) against its
// floor: one GetImage of that rectangle of the root window. Beside it, the
// same grab into memory shared with the server, the way the program reads;
// and the save (BMP encoding, write, fsync).
// Then the capture as a user meets it, timed from outside: the real program,
// a process of its own, its 「ｷｬﾌﾟﾁｬｰ」 clicked through XTEST by another
// client, until the screen shows the save dialog as it shows once painted.
// Floor, timed the same way by the same client: a bare Qt window of the same
// size and place that opens a plain Qt save dialog on the same folder when
// clicked the same way.
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/shm.h>
#include <thread>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bare_window.h"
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

using Clock = std::chrono::steady_clock;

// The screen as another client sees and drives it, without a window manager:
// its own connection, told of every window mapped on the root.
class Desktop {
public:
    Desktop() : c_(xcb_connect(nullptr, nullptr)), root_(rootOf(c_))
    {
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        damageNotify_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, mask);
        sync(c_);
    }
    ~Desktop() { xcb_disconnect(c_); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The mapped top-level window titled `title` (in Latin letters), or none.
    xcb_window_t findWindow(const std::string& title)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        xcb_window_t found = XCB_NONE;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t w = xcb_query_tree_children(tree)[i];
            xcb_get_property_reply_t* name =
                xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            if (name && a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            static_cast<std::size_t>(xcb_get_property_value_length(name))) == title)
                found = w;
            std::free(name);
            std::free(a);
        }
        std::free(tree);
        return found;
    }

    QRect geometry(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        const QRect r = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
        std::free(g);
        return r;
    }

    // What the screen shows on `width` pixels of row `y` from `x`, 0xRRGGBB.
    std::vector<uint32_t> row(int x, int y, int width)
    {
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), static_cast<uint16_t>(width), 1, ~0u),
                                nullptr);
        std::vector<uint32_t> out(static_cast<std::size_t>(width), 0);
        const auto* pixels = r ? reinterpret_cast<const uint32_t*>(xcb_get_image_data(r)) : nullptr;
        for (std::size_t i = 0; pixels && i < out.size(); ++i)
            out[i] = pixels[i] & 0xffffff;
        std::free(r);
        return out;
    }

    void raise(xcb_window_t w)
    {
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
        sync(c_);
    }
    void move(QPoint p)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(p.x()),
                            static_cast<int16_t>(p.y()), 0);
        sync(c_);
    }
    // Presses at `p`; the clock starts as the release is sent.
    Clock::time_point click(QPoint p)
    {
        move(p);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync(c_);
        forget();
        const auto start = Clock::now();
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        return start;
    }
    void pressEscape()
    {
        const xcb_keycode_t key = keycodeOf(0xff1b);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync(c_);
    }
    void forget()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
    }
    struct Shown {
        xcb_window_t window;
        Clock::time_point at;
    };
    // The first frame drawn into the next window made and mapped that is
    // neither a pop-up nor one of `known`: each such window is watched from
    // its making, before anything can be drawn into it.
    std::optional<Shown> waitFirstFrame(const std::vector<xcb_window_t>& known, int ms = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        std::vector<std::pair<xcb_window_t, xcb_damage_damage_t>> watched;
        xcb_window_t mapped = XCB_NONE;
        std::optional<Shown> shown;
        while (!shown && Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto* n = reinterpret_cast<const xcb_create_notify_event_t*>(e);
                    if (!n->override_redirect && std::find(known.begin(), known.end(), n->window) == known.end()) {
                        const xcb_damage_damage_t damage = xcb_generate_id(c_);
                        xcb_damage_create(c_, damage, n->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(c_);
                        watched.emplace_back(n->window, damage);
                    }
                } else if (type == XCB_MAP_NOTIFY) {
                    const xcb_window_t w = reinterpret_cast<const xcb_map_notify_event_t*>(e)->window;
                    if (std::any_of(watched.begin(), watched.end(), [w](const auto& p) { return p.first == w; }))
                        mapped = w;
                } else if (type == damageNotify_ &&
                           reinterpret_cast<const xcb_damage_notify_event_t*>(e)->drawable == mapped && mapped) {
                    shown = Shown{mapped, Clock::now()};
                }
                std::free(e);
            }
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        for (const auto& [window, damage] : watched)
            xcb_damage_destroy(c_, damage);
        xcb_flush(c_);
        return shown;
    }
    bool waitUnmapped(xcb_window_t w, int ms = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            const bool gone = !a || a->map_state != XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (gone)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    xcb_keycode_t keycodeOf(xcb_keysym_t sym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        xcb_keycode_t found = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
                if (syms[i] == sym)
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
        }
        std::free(map);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    uint8_t damageNotify_ = 0;
};

// One program window in front and the dialog its click opens, timed from
// the button's release until the dialog's first frame is on the screen.
class DialogOpener {
public:
    DialogOpener(Desktop& d, xcb_window_t window, QPoint button) : d_(d), window_(window), button_(button) {}

    // Milliseconds until the dialog showed; negative if it did not.
    double timed()
    {
        const double ms = once();
        if (ms >= 0)
            return ms;
        // A frame drawn before the watch began is not seen (rarely, on a
        // busy machine): the dialog left open is closed and the opening
        // taken again.
        ++missed;
        d_.pressEscape();
        settle(500);
        return once();
    }
    int missed = 0;

private:
    double once()
    {
        d_.raise(window_);
        settle(300);
        const auto start = d_.click(button_);
        const std::optional<Desktop::Shown> shown = d_.waitFirstFrame({window_});
        if (!shown)
            return -1;
        d_.pressEscape();
        d_.waitUnmapped(shown->window);
        // Away from the button, whose tooltip would come up.
        d_.move({0, 0});
        settle(200);
        return std::chrono::duration<double, std::milli>(shown->at - start).count();
    }

    Desktop& d_;
    xcb_window_t window_;
    QPoint button_;
};

template <typename Condition>
bool waitFor(Condition&& condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        settle(10);
    }
    return condition();
}

// The middle of the capture button as the screen shows the main window at
// 96 DPI: on the row halfway down the button (3600 + 375 / 2 twips), the
// run of the buttons' colour.
std::optional<QPoint> captureButton(Desktop& d, const QRect& window)
{
    constexpr int Row = (3600 + 187) / 15;
    const std::vector<uint32_t> row = d.row(window.x(), window.y() + Row, window.width());
    constexpr uint32_t Colour = 0xc0ffff;  // ButtonColour, 0x00BBGGRR
    const auto first = std::find(row.begin(), row.end(), Colour);
    const auto last = std::find(std::make_reverse_iterator(row.end()), std::make_reverse_iterator(first), Colour);
    if (first == row.end())
        return std::nullopt;
    const int left = static_cast<int>(first - row.begin());
    const int right = static_cast<int>(row.rend() - last) - 1;
    return window.topLeft() + QPoint((left + right) / 2, Row);
}

void OutsideCapture(benchmark::State& state)
{
    constexpr int repetitions = 9;
    Desktop d;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(FENESTRIX_EXE, {});
    xcb_window_t main = XCB_NONE;
    std::optional<QPoint> button;
    if (!program.waitForStarted() ||
        !waitFor(
            [&] { return (main = d.findWindow("Fenestrix Ver2.0")) && (button = captureButton(d, d.geometry(main))); },
            20000)) {
        state.SkipWithError("the program's main window did not show");
        return;
    }
    // The folder the program's save dialog opens.
    const QString own = QFileInfo(FENESTRIX_EXE).absolutePath();
    const QString folder = IsWritableFolder(own.toStdString()) ? own : QString::fromStdString(UserPicturesFolder());
    const QRect area = d.geometry(main);
    QProcess bare;
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.start(MINIMAL_WINDOW_EXE,
               {"--file-dialog", folder, QString::number(area.width()), QString::number(area.height())});
    xcb_window_t floorWindow = XCB_NONE;
    if (!bare.waitForStarted() || !waitFor([&] { return (floorWindow = d.findWindow("bare window")) != 0; }, 20000)) {
        state.SkipWithError("the bare window did not show");
        return;
    }
    // A first opening of each, untimed, warms the file cache.
    DialogOpener ours(d, main, *button), floor(d, floorWindow, *button);
    if (ours.timed() < 0 || floor.timed() < 0) {
        state.SkipWithError("a save dialog did not show");
        return;
    }
    for (auto _ : state) {
        std::vector<double> oursMs, floorMs;
        for (int i = 0; i < repetitions; ++i) {
            oursMs.push_back(ours.timed());
            floorMs.push_back(floor.timed());
        }
        if (*std::min_element(oursMs.begin(), oursMs.end()) < 0 ||
            *std::min_element(floorMs.begin(), floorMs.end()) < 0) {
            state.SkipWithError("a save dialog did not show");
            break;
        }
        state.SetIterationTime(median(oursMs) / 1000);
        state.counters["capture_to_dialog_ms"] = median(oursMs);
        state.counters["floor_dialog_ms"] = median(floorMs);
        state.counters["ratio_to_floor"] = median(oursMs) / median(floorMs);
        state.counters["openings_taken_again"] = ours.missed + floor.missed;
    }
    program.terminate();
    bare.terminate();
    program.waitForFinished(5000);
    bare.waitForFinished(5000);
}
BENCHMARK(OutsideCapture)->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
