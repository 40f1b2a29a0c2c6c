#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <xcb/xcb.h>

#include "fitting/fitted_redraw.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;
using test::qtConnection;
using test::topLevelOf;

xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(qtConnection())).data->root; }

// The root's children, from the bottom of the stacking order to the top.
std::vector<xcb_window_t> stackingOrder()
{
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(qtConnection(), xcb_query_tree(qtConnection(), root()), nullptr);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> order(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return order;
}

QRect geometryOf(xcb_window_t window)
{
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(qtConnection(), xcb_get_geometry(qtConnection(), window), nullptr);
    const QRect r = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
    std::free(g);
    return r;
}

struct Background : testing::Test {
    std::string dir = test::tempFolder();
    QImage sky = test::blocks(300, 120, 12);
    QImage portrait = test::blocks(120, 200, 8);
    std::string skyPath = test::writePicture(dir, "sky.jpg", sky, "JPG");
    std::string portraitPath = test::writePicture(dir, "portrait.bmp", portrait, "BMP");
    QImage skyAsRead = test::readPicture(skyPath);
    Program p;
    MainForm& f = p.Form1;

    // Comes up behind the main window: the screen shows little of it.
    void choose(const std::string& path)
    {
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command12);
        ASSERT_TRUE(p.forms.Form3Exists());
        EXPECT_TRUE(test::waitLaidOut(p.forms.Form3())) << "the background window did not come up";
    }
    void open(const std::string& path)
    {
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command5);
    }
    // What the screen shows in the background canvas, once its last repaint
    // is there: `source` fitted to it.
    void expectFitted(const QImage& source)
    {
        BackgroundForm& f3 = p.forms.Form3();
        const QImage now = test::repaintedOnScreen(f3, f3.Picture1);
        const FittedSize real = FitPicture(f3.Picture1, f3.source);
        EXPECT_EQ(test::differences(now, test::fittedCanvas(now.size(), source, real.width, real.height)), "");
    }
    // What the screen shows in the main canvas: `source` at the stored fit.
    void expectForeground(const QImage& source)
    {
        const QImage now = test::repaintedOnScreen(f, f.Picture1);
        EXPECT_EQ(test::differences(now, test::fittedCanvas(now.size(), source, f.state.FitWidth, f.state.FitHeight)),
                  "");
    }
    // Out of the main window's way, with room to grow on the screen, as the
    // user drags it.
    void moveBackgroundAside()
    {
        QWidget& f3window = test::windowOf(p.forms.Form3());
        const QPoint corner(1500 - f3window.frameGeometry().width(), 1150 - f3window.frameGeometry().height());
        f3window.move(corner);
        ASSERT_TRUE(test::waitUntil([&] { return f3window.geometry().x() >= corner.x(); }));
        ASSERT_FALSE(f3window.frameGeometry().intersects(test::windowOf(f).frameGeometry()));
    }
};

TEST_F(Background, ChoosingShowsTheSecondWindowWithThePictureFitted)
{
    EXPECT_FALSE(p.forms.Form3Exists());
    choose(skyPath);
    ASSERT_TRUE(p.forms.Form3Exists());
    BackgroundForm& f3 = p.forms.Form3();
    test::windowOf(f3).raise();  // in front, as the user clicks it
    test::windowOf(f3).activateWindow();
    ASSERT_TRUE(test::waitUntil([&] {
        const std::vector<xcb_window_t> order = stackingOrder();
        return std::find(order.begin(), order.end(), topLevelOf(test::windowId(f))) <
               std::find(order.begin(), order.end(), topLevelOf(test::windowId(f3)));
    }));
    EXPECT_TRUE(f3.Visible());
    EXPECT_EQ(test::windowOf(f3).windowTitle().toStdString(), "Fenestrix");
    EXPECT_EQ(f.state.BackgroundPath, skyPath);
    EXPECT_EQ(test::windowOf(f3).parentWidget(), nullptr);  // no owner: it can stand behind the main window
    expectFitted(skyAsRead);

    f3.setWidth(9000);
    f3.setHeight(4000);
    ASSERT_TRUE(test::waitLaidOut(f3)) << "the new size was not laid out";
    EXPECT_EQ(f3.Picture1.Width(),
              static_cast<float>(test::pixelsHalfUp(f3.Width() - 400, TwipsPerPixelX()) * TwipsPerPixelX()));
    expectFitted(skyAsRead);
}

TEST_F(Background, AFileDroppedOnTheBackgroundWindowBecomesTheBackground)
{
    choose(skyPath);
    moveBackgroundAside();
    BackgroundForm& f3 = p.forms.Form3();
    test::dropFiles(f3, {QString::fromStdString(portraitPath)});
    EXPECT_EQ(f.state.BackgroundPath, portraitPath);
    EXPECT_TRUE(f.state.ImagePath.empty());
    expectFitted(portrait);
}

// Where the main window is, just behind it: its picture shows through the
// holes at once, and the main window keeps the focus.
TEST_F(Background, ComesUpWhereTheMainWindowIsDirectlyBehindIt)
{
    choose(skyPath);
    BackgroundForm& f3 = p.forms.Form3();
    const xcb_window_t front = topLevelOf(test::windowId(f)), back = topLevelOf(test::windowId(f3));
    ASSERT_NE(front, back);
    // A window manager places and stacks the window as it maps it, and may
    // still correct either after any event the program sees.
    auto directlyBelow = [&] {
        const std::vector<xcb_window_t> order = stackingOrder();
        const auto at = std::find(order.begin(), order.end(), front);
        return at != order.end() && at != order.begin() && *(at - 1) == back;
    };
    EXPECT_TRUE(test::waitUntil([&] {
        return geometryOf(back).topLeft() == geometryOf(front).topLeft() && directlyBelow();
    })) << "not where the main window is, directly below it";
    EXPECT_EQ(geometryOf(back).x(), geometryOf(front).x());
    EXPECT_EQ(geometryOf(back).y(), geometryOf(front).y());
    EXPECT_TRUE(directlyBelow()) << "not directly below the main window";
    EXPECT_TRUE(test::waitUntil([&] { return test::windowOf(f).isActiveWindow(); }));
    // An ordinary window that the user can move: managed, and no owner.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        qtConnection(), xcb_get_window_attributes(qtConnection(), test::windowId(f3)), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_FALSE(attributes->override_redirect);
    std::free(attributes);
    xcb_get_property_reply_t* owner = xcb_get_property_reply(
        qtConnection(),
        xcb_get_property(qtConnection(), 0, test::windowId(f3), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    ASSERT_TRUE(owner);
    EXPECT_EQ(xcb_get_property_value_length(owner), 0);
    std::free(owner);

    const QRect backCanvas = test::innerOnRoot(f3.Picture1), canvas = test::innerOnRoot(f.Picture1);
    const int y = backCanvas.center().y() - canvas.top();
    const int left = backCanvas.left() - canvas.left() + 20, right = backCanvas.right() - canvas.left() - 20;
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({left, y}, {right, y});
    test::click(f.Command6);
    const FittedSize fit = FitPicture(f3.Picture1, f3.source);
    const QImage expected = test::asShown(test::fittedCanvas(backCanvas.size(), skyAsRead, fit.width, fit.height));
    // The hole shows the background once the server has cut it and the
    // background has repainted there.
    int differing = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage seen = test::screenGrab(QRect(canvas.left() + left, canvas.top() + y, right - left, 1));
        differing = 0;
        for (int x = 0; x < seen.width(); ++x)
            differing += seen.pixel(x, 0) != expected.pixel(canvas.left() + left + x - backCanvas.left(),
                                                            y + canvas.top() - backCanvas.top());
        return differing == 0;
    })) << differing
        << " pixels of the hole do not show the background";
}

TEST_F(Background, TheMinimumSizeIsKept)
{
    choose(skyPath);
    moveBackgroundAside();
    BackgroundForm& f3 = p.forms.Form3();
    f3.setWidth(1000);
    EXPECT_GE(f3.Width(), 2000);
    const QMargins m = test::frameOf(f3);
    test::windowOf(f3).resize(50 - m.left() - m.right(), 40 - m.top() - m.bottom());
    ASSERT_TRUE(test::waitUntil([&] { return f3.Height() >= 1500 && f3.Width() >= 2000; }));
    // And it stays there once the server holds the corrected size.
    ASSERT_TRUE(test::waitLaidOut(f3)) << "the corrected size was not laid out";
    EXPECT_GE(f3.Width(), 2000);
    EXPECT_GE(f3.Height(), 1500);
    expectFitted(skyAsRead);
}

TEST_F(Background, CancelChangesNothingAndDoesNotBringTheWindowUp)
{
    test::cancelNextFileDialog();
    test::click(f.Command12);
    EXPECT_FALSE(p.forms.Form3Exists() && p.forms.Form3().Visible());
    choose(skyPath);
    test::windowOf(p.forms.Form3()).close();
    EXPECT_TRUE(test::waitUntil([&] { return !test::viewable(test::windowId(p.forms.Form3())); }))
        << "the closed window is still on the screen";
    test::cancelNextFileDialog();
    test::click(f.Command12);
    // The handler has returned: had it shown the window, it would be visible now.
    EXPECT_FALSE(p.forms.Form3().Visible());
    EXPECT_EQ(f.state.BackgroundPath, skyPath);
    choose(portraitPath);  // closed, then chosen again: it comes back
    EXPECT_TRUE(p.forms.Form3().Visible());
}

// The background never takes the foreground's place in the main canvas, nor
// the foreground the background's in its window.
TEST_F(Background, EachWindowDrawsItsOwnPicture)
{
    open(portraitPath);
    choose(skyPath);
    moveBackgroundAside();
    test::click(f.Command10);
    expectForeground(portrait);
    f.setWidth(f.Width() + 900);  // a resize fits the foreground anew
    ASSERT_TRUE(test::waitLaidOut(f)) << "the new width was not laid out";
    expectForeground(portrait);

    const QImage tree = test::blocks(200, 260, 20);
    open(test::writePicture(dir, "tree.bmp", tree, "BMP"));
    BackgroundForm& f3 = p.forms.Form3();
    f3.setWidth(f3.Width() + 600);  // a resize of the background window keeps the background
    ASSERT_TRUE(test::waitLaidOut(f3)) << "the new width was not laid out";
    expectFitted(skyAsRead);
    expectForeground(tree);
}

TEST_F(Background, AnUnreadableBackgroundKeepsEverythingButTheName)
{
    const std::string bad = dir + "/bad.gif";
    {
        QFile file(QString::fromStdString(bad));
        file.open(QIODevice::WriteOnly);
        file.write("GIF89a\x10\x00\x10\x00 broken");
    }
    QString text;
    test::typeIntoNextFileDialog(QString::fromStdString(bad));
    test::answerNextMessageBox(&text);
    test::click(f.Command12);
    EXPECT_TRUE(text.contains("ピクチャが無効です。")) << text.toStdString();
    EXPECT_EQ(f.state.BackgroundPath, bad);
    EXPECT_FALSE(p.forms.Form3Exists());
}

TEST_F(Background, ClosingTheMainWindowFirstLeavesTheProgramWithTheBackgroundWindow)
{
    choose(skyPath);
    open(portraitPath);
    BackgroundForm& f3 = p.forms.Form3();
    bool stillRunning = false;
    QTimer::singleShot(0, [&] { test::windowOf(f).close(); });
    // Nothing tells that the program goes on: it has not ended a while after
    // the close.
    QTimer::singleShot(300, [&] {
        stillRunning = true;
        f3.setWidth(f3.Width() + 900);
        EXPECT_TRUE(test::waitLaidOut(f3)) << "the new width was not laid out";
        expectFitted(skyAsRead);  // its own picture, whatever the main window opened
        test::windowOf(f3).close();
    });
    QTimer::singleShot(8000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);  // the program ends with its last window
    EXPECT_TRUE(stillRunning);
}

}  // namespace
}  // namespace fx
