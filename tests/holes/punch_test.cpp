#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "frame/units.h"
#include "holes/hole_rects.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/stall_watch.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

constexpr QRgb Behind = qRgb(40, 160, 90);

// The shape the punch must give, in client coordinates, from the canvas as
// the screen shows it and the frame the window manager drew.
std::vector<Rect> expectedShape(const MainForm& f, const QImage& canvas)
{
    const QMargins m = test::frameOf(f);
    const int cyFrame = std::min(m.left(), m.top());
    const HoleMetrics metrics{m.left(), 2, m.top() - cyFrame, cyFrame, 2};
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    std::vector<Rect> rects = holeRectangles(
        [&](int y) {
            return
                [&canvas, y](int x) { return canvas.pixel(x, y) == qRgb(0, 0, 0) ? COLORREF{0} : RGB(255, 255, 255); };
        },
        static_cast<float>(f.Picture1.ScaleWidth() / tx), RoundToInt16(f.Picture1.ScaleHeight() / ty),
        static_cast<float>(f.Picture1.Left() / tx), f.Picture1.Top() / ty, metrics);
    rects.push_back({0, 0, TwipsToPixelsRounded(f.Width(), tx), TwipsToPixelsRounded(f.Height(), ty)});
    std::vector<Rect> client;
    for (const Rect& r : test::normalised(rects)) {
        const Rect c = r.translated(-m.left(), -m.top())
                           .intersected({0, 0, test::windowOf(f).width(), test::windowOf(f).height()});
        if (!c.isEmpty())
            client.push_back(c);
    }
    return test::normalised(client);
}

bool inside(const std::vector<Rect>& rects, int x, int y)
{
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.contains(x, y); });
}

struct Punch : testing::Test {
    // Mapped first, so it stands behind the program's window.
    std::unique_ptr<test::ColourWindow> behind = std::make_unique<test::ColourWindow>(QRect(0, 0, 1600, 1200), Behind);
    Program p;
    MainForm& f = p.Form1;
    QImage canvas;

    // Whether the holes are painted: where a compositor is started for the
    // test, it may take the screen a moment after the program starts
    // (xfwm4's does), and not taking it at all is a failure. A test that
    // chose to cut them (FENESTRIX_HOLES=cut) has them cut.
    bool painted()
    {
        const bool composited = std::getenv("FENESTRIX_TEST_COMPOSITOR") || std::getenv("FENESTRIX_XWAYLAND");
        const bool cut = qgetenv("FENESTRIX_HOLES") == "cut";
        const bool painting =
            test::waitUntil([this] { return test::paintsHoles(test::windowId(f)); }, composited && !cut ? 5000 : 0);
        EXPECT_EQ(painting, composited && !cut) << "the holes are painted where a compositor runs, and only there";
        return painting;
    }

    void SetUp() override
    {
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 40}, {180, 60});
        test::click(f.Command8);
        test::Mouse{f.Picture1}.stroke({60, 150}, {60, 250});
        const int right = test::innerSize(f.Picture1).width() - 1;
        test::Mouse{f.Picture1}.stroke({300, 20}, {right + 21, 20});  // off the right edge
        // The strokes are painted in order: the last one reaching the edge
        // on the screen shows them all.
        ASSERT_TRUE(test::waitUntil([&] {
            canvas = test::shown(f.Picture1);
            const auto black = [&](int x, int y) { return canvas.pixel(x, y) == qRgb(0, 0, 0); };
            return black(40, 40) && black(60, 200) && black(right, 20);
        })) << "the strokes are not on the screen";
    }
    std::vector<Rect> shape() { return test::normalised(test::holeShape(test::windowId(f))); }
    std::vector<Rect> whole() { return {{0, 0, test::windowOf(f).width(), test::windowOf(f).height()}}; }
    // Waits until the server holds `rects` as the window's holes.
    bool holesAre(const std::vector<Rect>& rects)
    {
        return test::waitUntil([&] { return shape() == rects; });
    }
};

// Whether the screen over the whole client area shows `before` (the window
// as it was before the punch) outside `kept`'s holes and the window behind
// inside them.
bool showsHoles(const MainForm& f, const QImage& before, const std::vector<Rect>& kept, std::string* why = nullptr)
{
    const QImage now = test::screenGrab(test::clientOnRoot(f));
    if (now.size() != before.size())
        return false;
    std::vector<bool> covered(static_cast<std::size_t>(now.width()) * now.height(), false);
    for (const Rect& kr : kept) {
        const Rect r = kr.intersected({0, 0, now.width(), now.height()});
        for (int y = r.top; y < r.bottom; ++y)
            std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(y) * now.width() + r.left, r.width(), true);
    }
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) {
            const QRgb want =
                covered[static_cast<std::size_t>(y) * now.width() + x] ? before.pixel(x, y) : test::asShown(Behind);
            if (now.pixel(x, y) != want) {
                if (why)
                    *why = std::to_string(x) + ", " + std::to_string(y);
                return false;
            }
        }
    return true;
}

TEST_F(Punch, HolesAreTheBlackRunsAndShowTheWindowBehindThere)
{
    const HandleCounts before = handleCounts();
    const QImage shownBefore = test::screenGrab(test::clientOnRoot(f));
    test::click(f.Command6);
    const std::vector<Rect> expected = expectedShape(f, canvas);
    ASSERT_TRUE(holesAre(expected));
    test::drain();
    EXPECT_EQ(handleCounts().live(), before.live());

    // Inside the holes the screen shows the window behind, once it has
    // repainted there; elsewhere the window as it was. A title bar taller
    // than the layout allows for pushes the canvas's last rows below the
    // window's edge, outside the client area.
    const QRect inner = test::innerInWindow(f.Picture1);
    const QRect client = test::windowOf(f).rect();
    std::string why;
    ASSERT_TRUE(test::waitUntil([&] { return showsHoles(f, shownBefore, expected, &why); })) << why;
    long holes = static_cast<long>(client.width()) * client.height();
    for (const Rect& r : expected)
        holes -= static_cast<long>(r.width()) * r.height();
    EXPECT_GT(holes, 140 * 20);
    // Every black pixel became a hole.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) == qRgb(0, 0, 0) && client.contains(x + inner.x(), y + inner.y())) {
                ASSERT_FALSE(inside(expected, x + inner.x(), y + inner.y())) << x << ", " << y;
            }
        }
}

TEST_F(Punch, TheResetGivesTheWholeWindowBackAndKeepsTheStrokes)
{
    test::click(f.Command6);
    ASSERT_TRUE(holesAre(expectedShape(f, canvas)));
    test::click(f.Command1);
    EXPECT_TRUE(holesAre(whole()));
    std::string differences;
    EXPECT_TRUE(test::waitUntil([&] {
        return (differences = test::differences(test::shown(f.Picture1), canvas)).empty();
    })) << differences;
    test::click(f.Command6);  // punching again finds the same strokes
    EXPECT_TRUE(holesAre(expectedShape(f, canvas)));
}

TEST_F(Punch, PunchingAgainKeepsEveryHoleAndAddsTheNewStrokes)
{
    test::click(f.Command6);
    const std::vector<Rect> first = expectedShape(f, canvas);
    ASSERT_TRUE(holesAre(first));
    test::click(f.Command6);  // nothing new: nothing changes
    test::drain();
    EXPECT_EQ(shape(), first);

    test::Mouse{f.Picture1}.stroke({250, 200}, {350, 230});
    // What the punch reads: the canvas as drawn, old and new strokes.
    const QImage drawn = test::shownImage(f.Picture1);
    ASSERT_EQ(drawn.pixel(350, 230), qRgb(0, 0, 0));
    test::click(f.Command6);
    ASSERT_TRUE(holesAre(expectedShape(f, drawn))) << "the new stroke's holes are not added to the old ones";
    EXPECT_NE(shape(), first);
    test::click(f.Command1);  // the whole canvas on the screen again, old and new strokes
    ASSERT_TRUE(holesAre(whole()));
    std::string differences;
    EXPECT_TRUE(test::waitUntil([&] {
        return (differences = test::differences(test::shown(f.Picture1), drawn)).empty();
    })) << "the canvas is not whole on the screen: "
        << differences;
}

// Window managers do not decorate a shaped window (xfwm4, icewm): a whole
// window has no shape at all.
TEST_F(Punch, AWholeWindowHasNoShapeAtStartOrAfterAReset)
{
    EXPECT_FALSE(test::serverShape(f).has_value());
    test::click(f.Command6);
    EXPECT_TRUE(test::waitUntil([&] { return test::serverShape(f).has_value(); }));
    // A window manager that undecorates a shaped window says nothing when it
    // does not: time for it to react.
    test::letWindowManagerAnswer(200);
    test::click(f.Command1);
    EXPECT_TRUE(test::waitUntil([&] { return !test::serverShape(f).has_value(); }));
    test::letWindowManagerAnswer(200);  // and, as silently, to give the frame back
    if (test::underWindowManager()) {
        EXPECT_GT(test::frameOf(f).top(), 0) << "the window manager took the frame away";
    }
}

// The metrics are the main window's own frame, whatever other window of the
// program is open and however its frame differs.
TEST_F(Punch, HolesLandOnTheStrokesWithTheBackgroundWindowOpenAndTheMainWindowMaximised)
{
    const std::string dir = test::tempFolder();
    test::typeIntoNextFileDialog(
        QString::fromStdString(test::writePicture(dir, "back.bmp", test::blocks(200, 150, 10), "BMP")));
    test::click(f.Command12);
    ASSERT_TRUE(p.forms.Form3Exists());
    QWidget& background = test::windowOf(p.forms.Form3());
    ASSERT_TRUE(test::waitUntil([&] { return background.windowHandle() && background.windowHandle()->isExposed(); }));
    test::windowOf(f).showMaximized();
    // A window manager may configure the maximised window more than once,
    // and nothing tells the last time; without one the server's answer is all.
    test::letWindowManagerAnswer(500);
    ASSERT_TRUE(test::waitLaidOut(f));
    test::windowOf(f).raise();
    test::windowOf(f).activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &test::windowOf(f); }))
        << "the main window did not get the focus back";
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({40, 100}, {300, 110});
    QImage before;
    ASSERT_TRUE(test::waitUntil([&] {
        before = test::shown(f.Picture1);
        return before.pixel(300, 110) == qRgb(0, 0, 0);
    })) << "the stroke is not on the screen";
    test::click(f.Command6);
    EXPECT_TRUE(holesAre(expectedShape(f, before)));
}

TEST_F(Punch, BlackPixelsUnderAnotherWindowBecomeHolesToo)
{
    const QRect inner = test::innerOnRoot(f.Picture1);
    test::ColourWindow over(QRect(inner.topLeft(), QSize(200, 80)), qRgb(250, 250, 10));
    test::windowOf(f).activateWindow();
    test::click(f.Command6);
    EXPECT_TRUE(holesAre(expectedShape(f, canvas)));
}

TEST_F(Punch, AResizeTakesTheHolesAway)
{
    test::click(f.Command6);
    ASSERT_TRUE(holesAre(expectedShape(f, canvas)));
    f.setWidth(f.Width() + 1500);
    EXPECT_TRUE(test::waitUntil([&] { return shape() == whole(); }, 5000));
}

// Every change of the cursor the server displays, seen from a connection of
// its own while the program's thread is busy.
class CursorWatch {
public:
    struct Change {
        std::uint32_t serial;
        std::string name;
    };
    CursorWatch() : c_(xcb_connect(nullptr, nullptr))
    {
        std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_xfixes_select_cursor_input(c_, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] { watch(); });
    }
    ~CursorWatch()
    {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    // The pointer stands at this point of the root window.
    void pointTo(QPoint onRoot)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_warp_pointer(c_, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(onRoot.x()),
                         static_cast<int16_t>(onRoot.y()));
        xcb_flush(c_);
    }
    // The cursor displayed now.
    std::uint32_t current()
    {
        xcb_xfixes_get_cursor_image_reply_t* r =
            xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr);
        const std::uint32_t serial = r ? r->cursor_serial : 0;
        std::free(r);
        return serial;
    }
    std::vector<Change> changes()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(changes_, {});
    }

private:
    void watch()
    {
        const uint8_t first = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event;
        while (!stop_) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if ((e->response_type & 0x7f) == first + XCB_XFIXES_CURSOR_NOTIFY) {
                const auto* n = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t*>(e);
                const std::lock_guard<std::mutex> lock(mutex_);
                changes_.push_back({n->cursor_serial, nameOf(n->name)});
            }
            std::free(e);
        }
    }
    std::string nameOf(xcb_atom_t atom)
    {
        if (atom == XCB_ATOM_NONE)
            return {};
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
        std::string name = r ? std::string(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : "";
        std::free(r);
        return name;
    }

    xcb_connection_t* c_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

// Black pixels scattered one in three over `area` of the canvas (all of it
// unless given), shifted on every other row: no two hole rectangles merge.
QImage showScatteredDots(MainForm& f, QSize area = {})
{
    const QSize inner = test::innerSize(f.Picture1);
    if (area.isEmpty())
        area = inner;
    QImage dots(inner, QImage::Format_RGB32);
    dots.fill(Qt::white);
    for (int y = 0; y < std::min(area.height(), inner.height()); ++y)
        for (int x = 0; x < std::min(area.width(), inner.width()); ++x)
            if (x % 3 == y % 2)
                dots.setPixel(x, y, qRgb(0, 0, 0));
    f.Picture1.setAutoRedraw(true);
    f.Picture1.setPicture(test::pictureOf(dots));
    f.Picture1.Refresh();
    f.Picture1.setAutoRedraw(false);
    return dots;
}

// A shape of so many pieces that the X server would stall over half a second
// is not cut: the user hears why and the window stays as it was.
TEST_F(Punch, AShapeTooFragmentedForTheServerIsRefusedAndNothingChanges)
{
    if (painted())
        GTEST_SKIP() << "painted holes may be of any number: OnACompositedScreen...";
    f.setWidth(f.Width() + 500 * TwipsPerPixelX());
    f.setHeight(f.Height() + 150 * TwipsPerPixelY());
    ASSERT_TRUE(test::waitLaidOut(f));
    showScatteredDots(f);
    const HandleCounts before = handleCounts();
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command6);  // returns once the message is answered
    test::drain();
    EXPECT_EQ(title.toStdString(), "注意");
    // How many pieces, how many may be cut, and that a compositor lifts it.
    const QRegularExpression why("^黒い点が細かく散らばりすぎていて、この画面では穴あけできません"
                                 " \\(穴は ([0-9,]+) 個の長方形になり、5,000 個までしかあけられません\\)。"
                                 "黒く塗るところをまとめてから、もう一度お試しください。"
                                 "コンポジター \\(picom など\\) が動いている画面では、この制限はありません。$");
    const QRegularExpressionMatch said = why.match(text);
    ASSERT_TRUE(said.hasMatch()) << text.toStdString();
    EXPECT_GT(said.captured(1).remove(',').toLongLong(), 5'000);
    EXPECT_FALSE(test::serverShape(f).has_value());
    EXPECT_FALSE(test::programShape(f).has_value());
    EXPECT_EQ(handleCounts().live(), before.live());

    // Holes punched before stay when a later punch is refused.
    f.Picture1.setAutoRedraw(true);
    f.Picture1.setPicture(test::pictureOf(canvas));
    f.Picture1.Refresh();
    f.Picture1.setAutoRedraw(false);
    test::click(f.Command6);
    ASSERT_TRUE(test::waitUntil([&] { return shape() != whole(); }));
    test::drain();
    const std::vector<Rect> punched = shape();
    showScatteredDots(f);
    text.clear();
    title.clear();
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command6);
    test::drain();
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(why.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(shape(), punched);
}

// With a shape of nearly the most pieces cut, no step a user takes stalls the
// X server, as another client polling it sees, over half a second of the
// server's own work.
TEST_F(Punch, WithANearLimitShapeNoStepStallsTheServerOverHalfASecond)
{
    if (painted())
        GTEST_SKIP() << "painted holes cost the server nothing";
    constexpr double Budget = 500;
    f.setWidth(f.Width() + 500 * TwipsPerPixelX());
    f.setHeight(f.Height() + 150 * TwipsPerPixelY());
    ASSERT_TRUE(test::waitLaidOut(f));
    // Rows of dots over the canvas's width, nine tenths of the limit in all.
    const int width = test::innerSize(f.Picture1).width();
    const QSize dots(width, static_cast<int>(test::shapeLimit(f) * 9 / 10 / (width / 3 + 1)));
    showScatteredDots(f, dots);
    test::StallWatch watch;
    ASSERT_TRUE(watch.connected()) << "the stall watch did not reach the server";
    const auto step = [&](const char* what, const std::function<void()>& act) {
        watch.longest();
        act();
        test::settle(400);  // a stall may come any time after the step: the watch needs time to see it
        EXPECT_LT(watch.longest(), Budget) << what;
    };
    step("punch", [&] { test::click(f.Command6); });
    ASSERT_TRUE(test::programShape(f));
    EXPECT_GT(test::programShape(f)->size(), test::shapeLimit(f) * 8 / 10);
    step("reset", [&] { test::click(f.Command1); });
    step("punch again", [&] { test::click(f.Command6); });
    step("move the window", [&] { test::windowOf(f).move(test::windowOf(f).pos() + QPoint(12, 9)); });
    step("close the window behind", [&] { behind.reset(); });
    step("maximise", [&] { test::windowOf(f).showMaximized(); });
    showScatteredDots(f, dots);
    step("punch maximised", [&] { test::click(f.Command6); });
    ASSERT_TRUE(test::programShape(f));
    step("unmaximise", [&] { test::windowOf(f).showNormal(); });
    // Closing the program takes the window off the screen: for the server
    // that is the unmap, with the holes still cut.
    step("close the main window", [&] { test::windowOf(f).hide(); });
}

// Painting more holes than one shape request holds keeps the program busy:
// the pointer over the window shows the busy cursor meanwhile, and the usual
// one after. A shape that large is cut nowhere.
TEST_F(Punch, PaintingManyHolesShowsTheBusyCursorUntilItIsDone)
{
    if (!painted())
        GTEST_SKIP() << "no compositor draws this screen: a shape that large is refused";
    // More than one request holds.
    showScatteredDots(f, {420, 320});
    CursorWatch watch;
    const QRect button = test::widgetOf(f.Command5).geometry().translated(test::clientOnRoot(f).topLeft());
    watch.pointTo(button.center());
    test::settle(300);  // the cursor over the button need not change: nothing tells it is shown
    const std::uint32_t usual = watch.current();
    watch.changes();

    test::click(f.Command6);
    std::vector<CursorWatch::Change> during;
    test::waitUntil([&] {
        for (const CursorWatch::Change& c : watch.changes())
            during.push_back(c);
        return during.size() >= 2 && during.back().serial == usual;
    });
    ASSERT_GE(during.size(), 2u);
    EXPECT_NE(during.front().serial, usual);
    if (!during.front().name.empty()) {
        EXPECT_TRUE(during.front().name == "wait" || during.front().name == "watch") << during.front().name;
    }
    EXPECT_EQ(during.back().serial, usual);
    EXPECT_GT(test::holeShape(test::windowId(f)).size(), 32'765u);
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

// Where the pointer at a point of the root window is: the top-level window
// that a click there reaches, as the server finds it.
std::uint32_t topLevelUnder(QPoint onRoot)
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = native->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(onRoot.x()), static_cast<int16_t>(onRoot.y()));
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const std::uint32_t child = r ? r->child : 0;
    std::free(r);
    return child;
}

// Where a compositor draws the screen the holes are painted clear and only
// the input shape is set, so the server's cost does not grow with the
// holes: a shape far over what a cut may have is taken, shows the window
// behind exactly, and lets the clicks through.
TEST_F(Punch, OnACompositedScreenHolesOfAnyNumberArePaintedAndLetClicksThrough)
{
    if (!painted())
        GTEST_SKIP() << "no compositor draws this screen";
    f.setWidth(f.Width() + 500 * TwipsPerPixelX());
    f.setHeight(f.Height() + 150 * TwipsPerPixelY());
    ASSERT_TRUE(test::waitLaidOut(f));
    const QImage shownDots = showScatteredDots(f);
    ASSERT_TRUE(test::waitUntil([&] { return test::differences(test::shown(f.Picture1), shownDots).empty(); }))
        << "the dots are not on the screen";
    const QImage before = test::screenGrab(test::clientOnRoot(f));
    const QImage dots = test::shown(f.Picture1);
    // A refusal would wait for its answer: any box is closed, and noted.
    QString title;
    QTimer refuse;
    QObject::connect(&refuse, &QTimer::timeout, [&title] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->reject();
        }
    });
    refuse.start(50);
    test::click(f.Command6);
    const std::vector<Rect> expected = expectedShape(f, dots);
    ASSERT_GT(expected.size(), 120'000u);  // over what a cut may have
    ASSERT_TRUE(test::waitUntil([&] { return shape() == expected; }, 10000)) << "the input shape is not the holes";
    EXPECT_EQ(title.toStdString(), "");
    std::string why;
    EXPECT_TRUE(test::waitUntil([&] { return showsHoles(f, before, expected, &why); }, 5000)) << why;

    const QRect client = test::clientOnRoot(f);
    const QRect inner = test::innerInWindow(f.Picture1);
    // XWayland takes the pointer only from the Wayland compositor.
    if (qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        return;
    // A hole and the kept pixel right of it, on the canvas's third row.
    const int y = inner.y() + 2;
    int x = inner.x();
    while (x < inner.right() && (inside(expected, x, y) || !inside(expected, x + 1, y)))
        ++x;
    ASSERT_LT(x, inner.right()) << "no hole beside a kept pixel on that row";
    EXPECT_NE(topLevelUnder(client.topLeft() + QPoint(x, y)), test::topLevelOf(test::windowId(f)));
    EXPECT_EQ(topLevelUnder(client.topLeft() + QPoint(x + 1, y)), test::topLevelOf(test::windowId(f)));
}

// The compositor may start and stop while holes are open: the holes move
// from the cut to the painted way and back and stay exact.
TEST_F(Punch, HolesStayExactWhileACompositorStartsAndStops)
{
    if (test::compositing())
        GTEST_SKIP() << "a compositor runs already";
    const char* wm = std::getenv("FENESTRIX_TEST_WM");
    if (wm && std::string(wm) != "openbox")
        GTEST_SKIP() << "run without a window manager and under openbox";
    const QImage before = test::screenGrab(test::clientOnRoot(f));
    test::click(f.Command6);
    const std::vector<Rect> expected = expectedShape(f, canvas);
    ASSERT_TRUE(holesAre(expected));
    std::string why;
    ASSERT_TRUE(test::waitUntil([&] { return showsHoles(f, before, expected, &why); })) << why;

    QProcess picom;
    picom.start("picom", {"--backend", "xrender"});
    ASSERT_TRUE(picom.waitForStarted());
    ASSERT_TRUE(test::waitUntil(test::compositing, 10000));
    // Without an alpha channel (a 16-bit screen) the holes stay cut.
    if (test::paintsHoles(test::windowId(f))) {
        EXPECT_TRUE(test::waitUntil([&] { return test::serverShape(test::windowId(f)) == whole(); }, 5000))
            << "the bounding shape stays";
    }
    EXPECT_TRUE(test::waitUntil([&] { return shape() == expected; }, 5000)) << "the input shape is not the holes";
    EXPECT_TRUE(test::waitUntil([&] { return showsHoles(f, before, expected, &why); }, 5000)) << why;

    picom.terminate();
    ASSERT_TRUE(picom.waitForFinished(10000));
    ASSERT_TRUE(test::waitUntil([] { return !test::compositing(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return shape() == expected; }, 5000)) << "the bounding shape is not the holes";
    EXPECT_TRUE(
        test::waitUntil([&] { return test::normalised(test::serverInputShape(test::windowId(f))) == whole(); }, 5000))
        << "the input shape stays";
    EXPECT_TRUE(test::waitUntil([&] { return showsHoles(f, before, expected, &why); }, 5000)) << why;
}

// The way of showing holes a test chose at start-up (FENESTRIX_HOLES) is the
// one every punch takes, with or without a compositor: cut out of the bounding
// shape, or painted with only the input shape cut.
TEST_F(Punch, TheWayOfShowingHolesChosenAtStartUpHoldsWhetherACompositorRunsOrNot)
{
    const QByteArray way = qgetenv("FENESTRIX_HOLES");
    if (way.isEmpty())
        GTEST_SKIP() << "runs where the test chose the way (FENESTRIX_HOLES)";
    if (test::compositing())
        GTEST_SKIP() << "a compositor runs already";
    const std::uint32_t id = test::windowId(f);
    if (way == "painted" && !test::paintsHoles(id))
        GTEST_SKIP() << "the window has no alpha channel (a 16-bit screen): its holes are always cut";
    const auto punchedTheChosenWay = [&] {
        test::click(f.Command1);
        test::click(f.Command6);
        const std::vector<Rect> expected = expectedShape(f, canvas);
        return test::waitUntil([&] {
            const std::vector<Rect> bounding = test::normalised(test::serverShape(id));
            if (way == "cut")
                return bounding == expected;
            return bounding == whole() && test::normalised(test::serverInputShape(id)) == expected;
        });
    };
    EXPECT_TRUE(punchedTheChosenWay()) << "without a compositor";

    QProcess picom;
    picom.start("picom", {"--backend", "xrender"});
    ASSERT_TRUE(picom.waitForStarted());
    ASSERT_TRUE(test::waitUntil(test::compositing, 10000));
    test::drain();
    EXPECT_TRUE(punchedTheChosenWay()) << "with a compositor";

    picom.terminate();
    ASSERT_TRUE(picom.waitForFinished(10000));
    ASSERT_TRUE(test::waitUntil([] { return !test::compositing(); }, 5000));
    test::drain();
    EXPECT_TRUE(punchedTheChosenWay()) << "once the compositor has stopped";
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

// Holes of more pieces than a cut may have, painted while a compositor runs:
// when it stops, the window shows whole, the user hears why under 「注意」,
// and the holes come back as soon as a compositor runs again.
TEST_F(Punch, HolesTooManyToCutAreKeptWhileNoCompositorRunsAndComeBackWithOne)
{
    if (test::compositing())
        GTEST_SKIP() << "a compositor runs already";
    const char* wm = std::getenv("FENESTRIX_TEST_WM");
    if (wm && std::string(wm) != "openbox")
        GTEST_SKIP() << "run without a window manager and under openbox";
    QProcess picom;
    const auto startCompositor = [&] {
        picom.start("picom", {"--backend", "xrender"});
        ASSERT_TRUE(picom.waitForStarted());
        ASSERT_TRUE(test::waitUntil(test::compositing, 10000));
    };
    startCompositor();
    if (!test::waitUntil([&] { return test::paintsHoles(test::windowId(f)); }, 5000))
        GTEST_SKIP() << "the window has no alpha channel (a 16-bit screen): its holes are always cut";
    // The program learns of the compositor from its own events, which may
    // come after the test's look: until then a punch would be cut, and refused.
    ASSERT_TRUE(test::waitUntil([&] { return test::shapeLimit(f) == SIZE_MAX; }))
        << "the program missed the compositor";
    const QImage dots = showScatteredDots(f);
    ASSERT_TRUE(test::waitUntil([&] { return test::differences(test::shown(f.Picture1), dots).empty(); }));
    test::click(f.Command6);
    const std::vector<Rect> expected = expectedShape(f, test::shown(f.Picture1));
    ASSERT_GT(expected.size(), test::shapeLimit(f) > 5'000 ? 5'000u : test::shapeLimit(f));
    ASSERT_TRUE(holesAre(expected));

    QString text, title;
    test::answerNextMessageBox(&text, &title);
    picom.terminate();
    ASSERT_TRUE(picom.waitForFinished(10000));
    ASSERT_TRUE(test::waitUntil([&] { return !title.isEmpty(); }, 10000)) << "no message says the holes cannot stay";
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.startsWith("コンポジターが止まったため")) << text.toStdString();
    EXPECT_TRUE(text.contains("「穴あけ」")) << text.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return shape() == whole(); }, 5000)) << "the window is not whole meanwhile";
    EXPECT_TRUE(
        test::waitUntil([&] { return test::normalised(test::serverInputShape(test::windowId(f))) == whole(); }, 5000));
    ASSERT_TRUE(test::programShape(f).has_value()) << "the holes are forgotten";

    startCompositor();
    EXPECT_TRUE(test::waitUntil([&] { return shape() == expected; }, 10000)) << "the holes do not come back";
    // Each stop says so, and the message is answered before the window goes.
    QString again;
    test::answerNextMessageBox(&again);
    picom.terminate();
    ASSERT_TRUE(picom.waitForFinished(10000));
    ASSERT_TRUE(test::waitUntil([] { return !test::compositing(); }, 5000)) << "another compositor took the screen";
    EXPECT_TRUE(test::waitUntil([&] { return !again.isEmpty(); }, 10000))
        << "the second stop says nothing; compositing " << test::compositing() << ", the program's limit "
        << test::shapeLimit(f) << ", the window's shape " << shape().size() << " rectangles, a modal window "
        << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->windowTitle().toStdString()
                                              : "none");
}

// Black pixels one in three on every row, shifted on every other row, as a
// picture file: fitted on the canvas it stays far too scattered to cut.
std::string scatteredPicture(const std::string& dir, QSize size)
{
    QImage dots(size, QImage::Format_RGB32);
    dots.fill(Qt::white);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (x % 3 == y % 2)
                dots.setPixel(x, y, qRgb(0, 0, 0));
    return test::writePicture(dir, "dots.bmp", dots, "BMP");
}

struct RefusedPunch : Punch {
    std::string dir = test::tempFolder();

    void open(const std::string& path)
    {
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command5);
        ASSERT_EQ(f.state.ImagePath, path);
    }
    void openBackground()
    {
        test::typeIntoNextFileDialog(
            QString::fromStdString(test::writePicture(dir, "back.bmp", test::blocks(200, 150, 10), "BMP")));
        test::click(f.Command12);
        ASSERT_TRUE(p.forms.Form3Exists());
        ASSERT_TRUE(test::waitLaidOut(p.forms.Form3())) << "the background window did not come up";
    }
    // Presses 「穴あけ」 and answers the refusal once the screen shows it in
    // front of every window; its text.
    QString refusedPunch()
    {
        QString text, title;
        bool onScreen = false;
        test::onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->button(QMessageBox::Ok))
                return false;
            // The box as it draws itself now: it may take the focus after it
            // first shows.
            onScreen = test::waitUntil([&] {
                const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
                return test::screenGrab(QRect(box->mapToGlobal(QPoint(0, 0)), box->size())) == test::asShown(drawn);
            });
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        test::click(f.Command6);
        EXPECT_EQ(title.toStdString(), "注意");
        EXPECT_TRUE(onScreen) << "the refusal's message is not on the screen in front";
        return text;
    }
    // The steps as a user found them: a picture of too many pieces, 「穴あけ」
    // refused, the message closed, the second 「やりなおし」, an ordinary
    // picture, a stroke and 「穴あけ」 again, which cuts the holes; and a
    // second refusal after it shows its message too.
    void refuseResetAndPunch()
    {
        f.setWidth(f.Width() + 500 * TwipsPerPixelX());
        f.setHeight(f.Height() + 150 * TwipsPerPixelY());
        ASSERT_TRUE(test::waitLaidOut(f));
        const std::string dots = scatteredPicture(dir, test::innerSize(f.Picture1));
        open(dots);
        EXPECT_TRUE(refusedPunch().startsWith("黒い点が細かく散らばりすぎていて"));
        test::click(f.Command1);
        ASSERT_TRUE(holesAre(whole()));
        open(test::writePicture(dir, "plain.bmp", test::blocks(300, 200, 10), "BMP"));
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({60, 60}, {260, 90});
        const QImage stroked = test::repaintedOnScreen(f, f.Picture1);
        test::click(f.Command6);
        EXPECT_TRUE(holesAre(expectedShape(f, stroked))) << "the punch after the refusal and the reset cut nothing";
        test::click(f.Command1);
        open(dots);
        EXPECT_TRUE(refusedPunch().startsWith("黒い点が細かく散らばりすぎていて"));
        EXPECT_TRUE(holesAre(whole()));
    }
};

TEST_F(RefusedPunch, AfterARefusalAndAResetThePunchCutsHolesAgain)
{
    if (painted())
        GTEST_SKIP() << "painted holes are never refused";
    refuseResetAndPunch();
}

// The background window open, used last and then left for the main window
// with a click: the message still comes up in front, each time.
TEST_F(RefusedPunch, WithTheBackgroundWindowOpenTheRefusalShowsInFrontAndThePunchWorksAfter)
{
    if (painted())
        GTEST_SKIP() << "painted holes are never refused";
    openBackground();
    QWidget& background = test::windowOf(p.forms.Form3());
    background.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &background; }, 5000));
    const QPoint thumbnail = test::widgetOf(f.Picture2).mapToGlobal(QPoint(5, 5));
    QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(thumbnail.x()), QString::number(thumbnail.y()),
                                  "click", "1"});
    if (test::underWindowManager()) {
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &test::windowOf(f); }, 5000));
    }
    test::letWindowManagerAnswer();
    refuseResetAndPunch();
}

}  // namespace
}  // namespace fx
