#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <xcb/xcb.h>

#include "app/wiring.h"
#include "background/background.h"
#include "frame/resize_layout.h"
#include "frame/units.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

constexpr QRgb Cyan = qRgb(192, 255, 255);

int px(float twips, float tpp) { return test::pixelsHalfUp(twips, tpp); }

TEST(MainWindow, CaptionAndStartUpLayout)
{
    Program p;
    MainForm& f = p.Form1;
    EXPECT_EQ(test::windowOf(f).windowTitle().toStdString(), "Fenestrix Ver2.0");
    EXPECT_GE(f.Width(), 7000);
    EXPECT_GE(f.Height(), 5500);
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    const QRect client = test::clientOnRoot(f);
    const QImage screen = test::screenGrab(client);

    // Each button is light cyan where the layout puts it, and not beyond it.
    const float left = f.Width() - 1200;
    struct Row {
        const CommandButton& button;
        float top;
        const char* caption;
    } rows[] = {{f.Command5, 120, "画像を開く"},   {f.Command7, 720, "ﾌﾞﾗｼ 大"}, {f.Command8, 1080, "ﾌﾞﾗｼ 小"},
                {f.Command10, 1440, "やりなおし"}, {f.Command6, 2040, "穴あけ"}, {f.Command1, 2400, "やりなおし"},
                {f.Command12, 3000, "背景画像"},   {f.Command2, 3600, "ｷｬﾌﾟﾁｬｰ"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        EXPECT_EQ(r.button.Caption(), r.caption);
        const QRect expected(px(left, tx), px(r.top, ty), px(975, tx), px(375, ty));
        EXPECT_EQ(screen.pixel(expected.left() + 3, expected.top() + 3), test::asShown(Cyan));
        EXPECT_EQ(screen.pixel(expected.right() - 3, expected.bottom() - 3), test::asShown(Cyan));
        EXPECT_NE(screen.pixel(expected.left() - 2, expected.center().y()), test::asShown(Cyan));
        EXPECT_NE(screen.pixel(expected.right() + 2, expected.center().y()), test::asShown(Cyan));
    }

    // The canvas: a one-pixel black border at 120, 120 twips, white inside;
    // shorter where a tall title bar would push its bottom below the window's
    // edge.
    const QRect canvas(px(120, tx), px(120, ty), px(f.Width() - 1400, tx),
                       px(canvasHeight(f.Height(), f.ScaleHeight()), ty));
    ASSERT_LT(canvas.bottom(), screen.height());
    EXPECT_EQ(screen.pixel(canvas.topLeft()), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(canvas.bottomRight()), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(canvas.topLeft() + QPoint(1, 1)), qRgb(255, 255, 255));
    EXPECT_EQ(screen.pixel(canvas.bottomRight() - QPoint(1, 1)), qRgb(255, 255, 255));
    EXPECT_NE(screen.pixel(canvas.topLeft() - QPoint(1, 1)), qRgb(0, 0, 0));
    EXPECT_NE(screen.pixel(canvas.bottomRight() + QPoint(1, 1)), qRgb(0, 0, 0));

    // The thumbnail box under the buttons.
    const QRect thumb(px(left, tx), px(4080, ty), px(975, tx), px(705, ty));
    EXPECT_EQ(screen.pixel(thumb.topLeft()), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(thumb.center()), qRgb(255, 255, 255));

    // The hidden boxes show nowhere.
    EXPECT_FALSE(f.Picture3.Visible());
    EXPECT_FALSE(f.Picture4.Visible());
}

// A screen reader tells the two 「やりなおし」 buttons apart by what each
// says it does.
TEST(MainWindow, TheTwoStartOverButtonsDescribeWhatEachDoes)
{
    Program p;
    struct Row {
        const CommandButton& button;
        const char* description;
    } rows[] = {{p.Form1.Command10, "画像を描き直し、ブラシで塗ったところを消します"},
                {p.Form1.Command1, "「穴あけ」であけた穴をふさぎます"}};
    for (const Row& r : rows) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&test::widgetOf(r.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "やりなおし");
        EXPECT_EQ(button->text(QAccessible::Description).toStdString(), r.description);
    }
}

// Resting the pointer on a button shows what it does: the two 「やりなおし」
// in the words of their descriptions, each tooltip on the screen.
TEST(MainWindow, RestingThePointerOnEachButtonShowsWhatItDoes)
{
    Program p;
    MainForm& f = p.Form1;
    struct Row {
        const CommandButton& button;
        const char* says;
    } rows[] = {{f.Command10, "画像を描き直し、ブラシで塗ったところを消します"},
                {f.Command1, "「穴あけ」であけた穴をふさぎます"},
                {f.Command5, "(Ctrl+O)"},
                {f.Command7, "20 画素"},
                {f.Command8, "5 画素"},
                {f.Command6, "穴"},
                {f.Command12, "(Ctrl+B)"},
                {f.Command2, "Ctrl+S"}};
    xcb_connection_t* c = test::qtConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button.Caption());
        QWidget& button = test::widgetOf(r.button);
        EXPECT_TRUE(button.toolTip().contains(QString::fromUtf8(r.says))) << button.toolTip().toStdString();
        // Only the two 「やりなおし」 are rested on: a tooltip takes the
        // pointer's rest, and the other texts are read above.
        if (r.button.Caption() != "やりなおし")
            continue;
        QToolTip::hideText();
        const QPoint at = button.mapToGlobal(button.rect().center());
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(at.x() - 5), static_cast<int16_t>(at.y()));
        xcb_flush(c);
        test::settle(50);
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()));
        xcb_flush(c);
        QWidget* tip = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->inherits("QTipLabel") && w->isVisible())
                        tip = w;
                return tip && QToolTip::text() == button.toolTip();
            },
            5000))
            << "no tooltip shows";
        // On the screen: the screen holds its pixels where it stands.
        const QImage drawn = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect onScreen(tip->mapToGlobal(QPoint(0, 0)), tip->size());
        EXPECT_TRUE(test::waitUntil([&] { return test::screenGrab(onScreen) == test::asShown(drawn); }))
            << "the tooltip is not what the screen shows there";
    }
}

// The program paints a pressed or released button in the event loop's next
// turn, after the click's handler, where Qt would paint it at once: the
// screen still shows it pressed while the mouse is held and as it was once
// released, and the click runs its command once, before the release returns.
TEST(MainWindow, AButtonClickedWithTheMouseShowsPressedThenAsBeforeAndRunsItsCommandOnce)
{
    Program p;
    MainForm& f = p.Form1;
    int runs = 0;
    const EventHandler punch = f.Command6.Click;
    f.Command6.Click = [&] {
        ++runs;
        punch();
    };
    QWidget& button = test::widgetOf(f.Command6);
    // A click would give the button the focus, which shows: it keeps the look it has.
    button.setFocusPolicy(Qt::TabFocus);
    const QRect onScreen = button.geometry().translated(test::clientOnRoot(f).topLeft());
    // The program is on the screen: the window was painted whole, once.
    const QImage before = test::screenGrab(onScreen);

    const QPoint centre = button.rect().center();
    QTest::mousePress(&button, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(test::waitUntil([&] { return test::screenGrab(onScreen) != before; }))
        << "the held button does not show pressed";
    EXPECT_EQ(runs, 0);

    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(test::waitUntil([&] { return test::screenGrab(onScreen) == before; }))
        << "the released button does not show as before the click";
    // Nothing tells that no later turn runs it again: a short wait.
    test::settle(100);
    EXPECT_EQ(runs, 1);
}

TEST(MainWindow, CaptionsAreDrawnWithAJapaneseFont)
{
    Program p;
    // A font with Japanese glyphs is there for the fallback, and the captions
    // draw dark strokes inside the buttons.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
    const QRect client = test::clientOnRoot(p.Form1);
    const QRect button = test::widgetOf(p.Form1.Command5).geometry();
    const QImage image = test::screenGrab(button.translated(client.topLeft()));
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 30);
}

// The sizes of the icons the window gives the window manager in _NET_WM_ICON,
// each of which has some opaque pixel.
std::set<int> iconSizes(std::uint32_t window)
{
    xcb_connection_t* c = test::qtConnection();
    const char name[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    std::set<int> sizes;
    if (!atom)
        return sizes;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1u << 20), nullptr);
    std::free(atom);
    if (!reply)
        return sizes;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const std::size_t n = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    for (std::size_t i = 0; i + 2 <= n;) {
        const std::size_t w = data[i], h = data[i + 1], pixels = w * h;
        if (w == 0 || i + 2 + pixels > n)
            break;
        if (std::any_of(data + i + 2, data + i + 2 + pixels, [](std::uint32_t p) { return (p >> 24) == 0xff; }) &&
            w == h)
            sizes.insert(static_cast<int>(w));
        i += 2 + pixels;
    }
    std::free(reply);
    return sizes;
}

// Every size installed, so that no desktop scales a small one up; the
// largest come once the window has painted.
TEST(MainWindow, GivesTheWindowManagerItsIconAtEveryInstalledSize)
{
    Program p;
    const std::set<int> installed{FENESTRIX_ICON_SIZES};
    std::set<int> sizes;
    test::waitUntil([&] { return (sizes = iconSizes(test::windowId(p.Form1))) == installed; });
    EXPECT_EQ(sizes, installed);
}

// The window starts with its designed inner area, grown only as far as the
// minimum outer size with the real frame needs.
TEST(MainWindow, StartsWithItsInnerAreaAndTheMinimumAppliesToTheFramedSize)
{
    Program p;
    MainForm& f = p.Form1;
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    const QMargins m = test::frameOf(f);
    const int minimumOuter = static_cast<int>(std::ceil(5500 / ty - 1e-4));
    const int outer = std::max(minimumOuter, px(5025, ty) + m.top() + m.bottom());
    EXPECT_EQ(test::windowOf(f).height(), outer - m.top() - m.bottom()) << "frame " << m.top() << "+" << m.bottom();
    EXPECT_EQ(test::windowOf(f).width(), px(7755, tx));
    EXPECT_EQ(TwipsToPixelsRounded(f.Height(), ty), outer);
}

// The client window's height as the X server holds it.
int serverHeight(const Form& form)
{
    xcb_connection_t* c = test::qtConnection();
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, test::windowId(form)), nullptr);
    const int height = reply ? reply->height : 0;
    std::free(reply);
    return height;
}

// Why the canvas does not show its whole border inside the window's client
// area, as the X server has the area and the screen shows it (the black line
// along its bottom edge is on the screen, where the program put it); empty
// when it does.
std::string whyCanvasEndsOutside(const Form& form, const PictureBox& canvas)
{
    const QRect box = test::widgetOf(canvas).geometry();
    const QImage client = test::screenGrab(QRect(test::clientOrigin(form), QSize(box.right() + 2, serverHeight(form))));
    auto blackRow = [&](int y) {
        for (int x = box.left(); x <= box.right(); ++x)
            if (client.pixel(x, y) != qRgb(0, 0, 0))
                return false;
        return true;
    };
    int bottom = client.height() - 1;
    while (bottom > box.top() && !blackRow(bottom))
        --bottom;
    if (bottom != box.bottom())
        return "the canvas's bottom border is not inside the window, " + std::to_string(client.height()) +
               " pixels high: the last black row is " + std::to_string(bottom) + ", not " +
               std::to_string(box.bottom());
    for (int y = box.top(); y <= std::min(box.bottom(), client.height() - 1); ++y)
        if (client.pixel(box.left(), y) != qRgb(0, 0, 0) || client.pixel(box.right(), y) != qRgb(0, 0, 0))
            return "the canvas's side borders stop at row " + std::to_string(y);
    return {};
}

// A window manager may still restack or move a window after any event the
// program sees: the screen is read until it shows the border inside.
void expectCanvasEndsInside(const Form& form, const PictureBox& canvas)
{
    std::string why;
    EXPECT_TRUE(test::waitUntil([&] { return (why = whyCanvasEndsOutside(form, canvas)).empty(); })) << why;
}

// Whatever the window manager's title bar, both canvases end inside their
// windows, at their start-up size and made larger.
TEST(MainWindow, BothCanvasesEndInsideTheirWindows)
{
    Program p;
    MainForm& f = p.Form1;
    {
        SCOPED_TRACE("main window at start-up");
        expectCanvasEndsInside(f, f.Picture1);
    }
    f.setHeight(f.Height() + 1500);
    ASSERT_TRUE(test::waitLaidOut(f)) << "the new height was not laid out";
    EXPECT_TRUE(test::waitShown(f, f.Picture1)) << "the canvas did not reach the screen";
    {
        SCOPED_TRACE("main window made higher");
        expectCanvasEndsInside(f, f.Picture1);
    }
    QImage pale(60, 40, QImage::Format_RGB32);
    pale.fill(qRgb(200, 220, 240));
    ShowBackground(p.forms, test::writePicture(test::tempFolder(), "pale.bmp", pale, "BMP"));
    BackgroundForm& f3 = p.forms.Form3();
    ASSERT_TRUE(test::waitLaidOut(f3)) << "the background window did not come up";
    // It comes up behind the main window: in front, as the user clicks it.
    // Its canvas shows once it is.
    test::windowOf(f3).raise();
    test::windowOf(f3).activateWindow();
    EXPECT_TRUE(test::waitShown(f3, f3.Picture1)) << "the background window did not come to the front";
    {
        SCOPED_TRACE("background window as shown");
        expectCanvasEndsInside(f3, f3.Picture1);
    }
    f3.setHeight(Form3Minimum.height);
    ASSERT_TRUE(test::waitLaidOut(f3)) << "the new height was not laid out";
    EXPECT_TRUE(test::waitShown(f3, f3.Picture1)) << "the background canvas did not reach the screen";
    {
        SCOPED_TRACE("background window at its minimum height");
        expectCanvasEndsInside(f3, f3.Picture1);
    }
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Asks the window manager, from a connection of its own, to add `states` to
// the window (maximise it, make it full-screen) the moment it is mapped, as a
// window manager's rule or a quick user does, while the program is still
// starting up.
class StateOnMap {
public:
    StateOnMap(xcb_window_t client, const std::vector<const char*>& states)
        : c_(xcb_connect(nullptr, nullptr)), client_(client)
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        property_ = atomNamed(c_, "_NET_WM_STATE");
        for (const char* name : states)
            states_.push_back(atomNamed(c_, name));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        watcher_ = std::thread([this] { watch(); });
    }
    ~StateOnMap()
    {
        watcher_.join();
        xcb_disconnect(c_);
    }
    StateOnMap(const StateOnMap&) = delete;
    StateOnMap& operator=(const StateOnMap&) = delete;

    std::atomic<bool> sent = false;

private:
    // The client's ancestor just below the root: its frame, or itself.
    xcb_window_t topLevel()
    {
        xcb_window_t w = client_;
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            const xcb_window_t parent = tree ? tree->parent : root_;
            std::free(tree);
            if (parent == root_)
                break;
            w = parent;
        }
        return w;
    }

    void watch()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                pollfd ready{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&ready, 1, 20);
                continue;
            }
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                reinterpret_cast<xcb_map_notify_event_t*>(e)->window == topLevel();
            std::free(e);
            if (mapped) {
                request();
                return;
            }
        }
    }

    void request()
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client_;
        message.type = property_;
        message.data.data32[0] = 1;  // add
        for (std::size_t i = 0; i < states_.size(); ++i)
            message.data.data32[1 + i] = states_[i];
        message.data.data32[3] = 1;  // from an application
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
        sent = true;
    }

    xcb_connection_t* c_;
    xcb_window_t client_;
    xcb_window_t root_ = 0;
    xcb_atom_t property_ = 0;
    std::vector<xcb_atom_t> states_;
    std::thread watcher_;
};

// Whether the X server holds the window in every one of `states`.
bool inStatesOnServer(xcb_window_t window, const std::vector<const char*>& states)
{
    xcb_connection_t* c = test::qtConnection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atomNamed(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    const bool all = std::all_of(states.begin(), states.end(), [&](const char* name) {
        return std::find(atoms, atoms + n, atomNamed(c, name)) != atoms + n;
    });
    std::free(reply);
    return all;
}

// A maximise, or a switch to full screen, that arrives while the program
// starts up is the window manager's to keep: the start-up size correction
// does not take it back, and the window is laid out at the size it was given.
TEST(MainWindow, AMaximiseAsSoonAsTheWindowIsMappedStays)
{
    if (!test::underWindowManager())
        GTEST_SKIP() << "no window manager to maximise the window";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    struct Row {
        const char* name;
        std::vector<const char*> states;
        int starts;
    } rows[] = {{"maximised", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, 6},
                {"full-screen", {"_NET_WM_STATE_FULLSCREEN"}, 2}};
    for (const Row& row : rows)
        for (int start = 1; start <= row.starts; ++start) {
            SCOPED_TRACE(testing::Message() << row.name << ", start " << start);
            Forms forms;
            wire(forms);
            MainForm& f = forms.Form1;
            // What each run of Resize sees, the last run's kept.
            struct Seen {
                float width = 0, height = 0, scaleHeight = 0;
                QSize client;
            };
            auto seen = std::make_shared<Seen>();
            f.Resize = [&f, seen, original = f.Resize] {
                *seen = {f.Width(), f.Height(), f.ScaleHeight(), test::windowOf(f).size()};
                original();
            };
            const auto window = static_cast<xcb_window_t>(test::windowOf(f).winId());
            StateOnMap request(window, row.states);
            f.Show();
            ASSERT_TRUE(test::waitUntil([&] { return request.sent.load(); }, 5000)) << "the window was not mapped";
            EXPECT_TRUE(test::waitUntil([&] { return inStatesOnServer(window, row.states); }, 5000))
                << "the window manager did not take the request";
            // Laid out at the size the server holds, which a size the program
            // asked for meanwhile keeps from agreeing until the window manager
            // answers it.
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const int height = serverHeight(f);
                    test::drain();
                    return f.WindowState() == 2 && test::windowOf(f).height() == height &&
                           seen->client == QSize(test::windowOf(f).width(), height);
                },
                5000))
                << "the window was not laid out at the size it was given";
            // A size asked for on the first frame can reach the window manager
            // after the maximise that it would take back, and nothing tells
            // when the window manager has answered: a short while for that.
            test::letWindowManagerAnswer();
            EXPECT_TRUE(inStatesOnServer(window, row.states)) << "the window manager's size was taken back";
            EXPECT_GT(serverHeight(f), screen.height() * 3 / 4);
            EXPECT_EQ(f.WindowState(), 2);
            EXPECT_EQ(test::windowOf(f).height(), serverHeight(f));
            // Laid out at the size it has: the last run of Resize saw the
            // window's present client size. (Openbox takes a maximised
            // window's borders away a moment after its new size; a frame that
            // changes alone is no resize.)
            EXPECT_EQ(seen->client, QSize(test::windowOf(f).width(), serverHeight(f)));
            EXPECT_EQ(f.Picture1.Width(),
                      static_cast<float>(px(seen->width - 1400, TwipsPerPixelX()) * TwipsPerPixelX()));
            EXPECT_EQ(f.Picture1.Height(),
                      static_cast<float>(px(canvasHeight(seen->height, seen->scaleHeight), TwipsPerPixelY()) *
                                         TwipsPerPixelY()));
            expectCanvasEndsInside(f, f.Picture1);
        }
}

TEST(MainWindow, LoadHandlerLeavesAHiddenBufferAndTheFirstResizeSizesIt)
{
    Program p;
    MainForm& f = p.Form1;
    // The buffer's inner area is the stored fit.
    EXPECT_GT(f.state.FitWidth, 0);
    EXPECT_EQ(TwipsToScreenPixels(f.Picture4.ScaleWidth(), TwipsPerPixelX()), f.state.FitWidth);
    EXPECT_EQ(TwipsToScreenPixels(f.Picture4.ScaleHeight(), TwipsPerPixelY()), f.state.FitHeight);
    EXPECT_FALSE(f.Picture4.Visible());
    EXPECT_EQ(f.state.BrushSize, 0);
    EXPECT_TRUE(f.state.ImagePath.empty());
}

TEST(MainWindow, SettingTheWidthBelowTheMinimumRunsResizeBeforeItReturns)
{
    Program p;
    MainForm& f = p.Form1;
    const std::shared_ptr<int> counted = test::countResizeRuns(f);
    const int& runs = *counted;
    f.setWidth(6000);
    EXPECT_EQ(runs, 2);  // the correcting run and the inner one that lays out
    EXPECT_GE(f.Width(), 7000);
    EXPECT_LT(f.Width(), 7000 + TwipsPerPixelX());
    EXPECT_EQ(f.Picture1.Width(), static_cast<float>(px(f.Width() - 1400, TwipsPerPixelX()) * TwipsPerPixelX()));
    ASSERT_TRUE(test::waitLaidOut(f)) << "the window system did not answer";
    EXPECT_GE(f.Width(), 7000);  // and it stays there once the window system answers
}

TEST(MainWindow, AWindowDraggedTooSmallInBothDirectionsIsCorrectedInThreeRuns)
{
    Program p;
    MainForm& f = p.Form1;
    const std::shared_ptr<int> counted = test::countResizeRuns(f);
    const int& runs = *counted;
    // As a window system would: the window is simply made smaller, by
    // another client, so that the program learns of it only from the server.
    // (Resized through Qt, the window would hear of that size again after
    // the program's corrections, as a size of the system's own.)
    const QMargins m = test::frameOf(f);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const std::uint32_t size[] = {static_cast<std::uint32_t>(px(6000, TwipsPerPixelX()) - m.left() - m.right()),
                                  static_cast<std::uint32_t>(px(5000, TwipsPerPixelY()) - m.top() - m.bottom())};
    xcb_configure_window(other, test::windowId(f), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    ASSERT_TRUE(test::waitUntil([&] { return runs >= 3; }));
    ASSERT_TRUE(test::waitLaidOut(f)) << "the corrected size was not laid out";
    EXPECT_GE(f.Width(), 7000);
    EXPECT_GE(f.Height(), 5500);
    // Without a window manager: width, height, then layout. A window manager
    // may report sizes of its own on the way, but the corrections come to rest.
    if (!test::underWindowManager()) {
        EXPECT_EQ(runs, 3);
    }
    // Without a window manager the server's answers are all; a window manager
    // tells nothing when it is done, and may report a size of its own a
    // moment later: a short while without a run is rest.
    const int settled = runs;
    test::letWindowManagerAnswer();
    EXPECT_EQ(runs, settled);
    EXPECT_LE(runs, 12);
}

TEST(MainWindow, AnUnreadablePictureGivesAJapaneseMessageAndTheProgramGoesOn)
{
    Program p;
    MainForm& f = p.Form1;
    const std::string dir = test::tempFolder();
    const std::string good = test::writePicture(dir, "good.bmp", test::blocks(64, 48, 8), "BMP");
    {
        QFile corrupt(QString::fromStdString(dir + "/corrupt.jpg"));
        corrupt.open(QIODevice::WriteOnly);
        corrupt.write("\xFF\xD8\xFF\xE0 this is not really a picture");
    }
    QByteArray whole;
    {
        QFile g(QString::fromStdString(good));
        g.open(QIODevice::ReadOnly);
        whole = g.readAll();
    }
    {
        QFile truncated(QString::fromStdString(dir + "/truncated.bmp"));
        truncated.open(QIODevice::WriteOnly);
        truncated.write(whole.left(whole.size() / 2));
    }
    for (const char* name : {"corrupt.jpg", "truncated.bmp"}) {
        SCOPED_TRACE(name);
        const int fitWidth = f.state.FitWidth;
        QString text, title;
        test::typeIntoNextFileDialog(QString::fromStdString(dir + "/" + name));
        test::answerNextMessageBox(&text, &title);
        test::click(f.Command5);
        EXPECT_TRUE(text.contains("481")) << text.toStdString();
        EXPECT_TRUE(text.contains("ピクチャが無効です。")) << text.toStdString();
        EXPECT_EQ(f.state.ImagePath, dir + "/" + name);
        EXPECT_EQ(f.state.FitWidth, fitWidth);
    }
    test::typeIntoNextFileDialog(QString::fromStdString(good));
    test::click(f.Command5);
    EXPECT_EQ(f.Picture3.ScaleWidth(), 64 * TwipsPerPixelX());
}

TEST(MainWindow, TheOpenDialogIsQtsOwnInJapaneseAndListsExtensionsOfAnyCase)
{
    Program p;
    const std::string dir = test::tempFolder();
    test::writePicture(dir, "PHOTO.JPG", test::blocks(20, 20, 5), "JPG");
    test::writePicture(dir, "scan.Jpeg", test::blocks(20, 20, 5), "JPG");
    test::writePicture(dir, "CAMERA.JFIF", test::blocks(20, 20, 5), "JPG");
    test::writePicture(dir, "old.dib", test::blocks(20, 20, 5), "BMP");
    // The names only matter here.
    for (const char* name : {"shot.PNG", "web.webp", "scan.Tiff", "fax.tif"})
        test::writePicture(dir, name, test::blocks(20, 20, 5), "BMP");
    test::writePicture(dir, "notes.txt", test::blocks(4, 4, 1), "BMP");
    QStringList buttons, filters;
    QString filter;
    std::vector<QStringList> listed;  // for each filter in turn
    int ticksSinceSwitch = 0;
    test::onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (filters.isEmpty()) {
            filters = dialog->nameFilters();
            filter = dialog->selectedNameFilter();
            dialog->setDirectory(QString::fromStdString(dir));
            for (auto* b : dialog->findChildren<QPushButton*>())
                buttons << b->text();
        }
        auto* view = dialog->findChild<QListView*>("listView");
        if (!view || view->model()->rowCount(view->rootIndex()) == 0)
            return false;  // still reading the folder
        if (++ticksSinceSwitch < 10)
            return false;  // the list follows a new filter a moment later
        QStringList names;
        for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
            names << view->model()->index(i, 0, view->rootIndex()).data().toString();
        names.sort();
        listed.push_back(names);
        if (listed.size() < static_cast<std::size_t>(filters.size())) {
            dialog->selectNameFilter(filters[static_cast<int>(listed.size())]);
            ticksSinceSwitch = 0;
            return false;
        }
        dialog->reject();
        return true;
    });
    test::click(p.Form1.Command5);
    ASSERT_EQ(listed.size(), 2u) << filters.join(" | ").toStdString();
    EXPECT_EQ(listed[0], QStringList{"PHOTO.JPG"});
    EXPECT_EQ(listed[1],
              (QStringList{"CAMERA.JFIF", "fax.tif", "old.dib", "scan.Jpeg", "scan.Tiff", "shot.PNG", "web.webp"}));
    EXPECT_TRUE(buttons.contains("キャンセル")) << buttons.join(", ").toStdString();
    EXPECT_TRUE(filter.startsWith("画像ﾌｧｲﾙ(*.bmp;*.jpg;*.gif)")) << filter.toStdString();
    EXPECT_TRUE(
        filters.value(1).startsWith("その他の画像ファイル(*.jpeg;*.jpe;*.jfif;*.dib;*.png;*.webp;*.tif;*.tiff)"))
        << filters.join(" | ").toStdString();
    EXPECT_TRUE(p.Form1.state.ImagePath.empty());
}

}  // namespace
}  // namespace fx
