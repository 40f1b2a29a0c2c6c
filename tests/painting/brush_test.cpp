// Taking strokes back with Ctrl+Z, and how the chosen brush shows: its
// button checked, the pointer's outline over the canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Mouse;
using test::Program;

// Members are built in the order they stand: the form reference needs the program, and the mouse
// needs the form's canvas, so the order must stay.
struct Brush : testing::Test {
    std::string dir = test::tempFolder();
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};

    void open(const QImage& picture)
    {
        // The answer to the file dialog is arranged before the click that asks for a file, so that
        // it is ready when the dialog comes.
        test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "front.bmp", picture, "BMP")));
        test::click(f.Command5);
        EXPECT_TRUE(test::waitShown(f, f.Picture1)) << "the picture did not reach the screen";
    }
    // The window's holes as the server holds them, once it holds the shape
    // the program has given the window.
    std::vector<Rect> holesOnServer()
    {
        const std::optional<std::vector<Rect>> given = test::programShape(f);
        // A window with no shape given is expected to hold one rectangle, its whole area, so
        // callers can compare with whole() to learn whether anything is cut.
        const std::vector<Rect> expected = given ? test::normalised(*given) : std::vector<Rect>{whole()};
        std::vector<Rect> held;
        EXPECT_TRUE(test::waitUntil([&] {
            // Each poll overwrites the list, so after a timeout the caller still gets the last one
            // read, next to the recorded failure.
            held = test::normalised(test::holeShape(test::windowId(f)));
            return held == expected;
        })) << "the server does not hold the shape the program gave";
        return held;
    }
    Rect whole() const { return {0, 0, test::windowOf(f).width(), test::windowOf(f).height()}; }
    QImage canvas() { return test::repaintedOnScreen(f, f.Picture1); }
    void undo() { test::pressKeys(f, "ctrl+z"); }
};

TEST_F(Brush, CtrlZTakesBackStrokeAfterStrokeToThePictureAsItWasDrawn)
{
    open(test::blocks(300, 200, 10));
    // The first state is the picture before any stroke, and state i is the canvas after stroke i,
    // so one undo should lead from state i to state i - 1.
    std::vector<QImage> states{canvas()};
    test::click(f.Command7);
    mouse.stroke({40, 40}, {200, 80});
    states.push_back(canvas());
    test::click(f.Command8);
    // The first stroke passes x = 60 at y = 45, inside this one's 30 to 250. Taking this one back
    // must therefore restore black there, not the picture's own pixels.
    mouse.stroke({60, 30}, {60, 250});  // over the first
    states.push_back(canvas());
    mouse.press(100, 100);  // a second button during the stroke goes on with it
    mouse.move(150, 120);
    mouse.press(150, 120, Qt::RightButton);
    mouse.move(220, 200);
    mouse.release(220, 200, Qt::RightButton);
    mouse.release(220, 200);
    // If this click counted as a stroke, the first undo below would use it up and leave the canvas
    // at state 3 instead of state 2.
    mouse.press(10, 10);  // a click that paints nothing is no stroke
    mouse.release(10, 10);
    states.push_back(canvas());
    // Neighbouring states must differ, or an undo that does nothing could pass the comparisons
    // below.
    for (std::size_t i = 1; i < states.size(); ++i)
        ASSERT_NE(states[i], states[i - 1]) << "stroke " << i << " painted nothing";

    // Four states give back = 2, 1, 0: three undos for three strokes. The index is signed so that
    // the loop can end below zero.
    for (int back = static_cast<int>(states.size()) - 2; back >= 0; --back) {
        undo();
        EXPECT_EQ(test::differences(canvas(), states[back]), "") << "after taking back to state " << back;
    }
    undo();  // nothing more to take back
    EXPECT_EQ(test::differences(canvas(), states.front()), "");
}

TEST_F(Brush, ANewPictureAResizeAndTheRedrawLeaveNoStrokeToTakeBack)
{
    const QImage picture = test::blocks(300, 200, 10);
    open(picture);
    // The second stroke crosses the first: taking it back would bring the
    // first one's pixels back.
    auto strokeThenExpectNoUndo = [&](const char* what, const std::function<void()>& redraw) {
        test::click(f.Command7);
        mouse.stroke({40, 40}, {200, 80});
        mouse.stroke({120, 20}, {120, 120});
        redraw();
        // The reference is taken after the redraw, so the comparison asks just whether the undo
        // changes anything, not what the redraw itself should show.
        const QImage fresh = canvas();
        undo();
        EXPECT_EQ(test::differences(canvas(), fresh), "") << what;
    };
    strokeThenExpectNoUndo("open", [&] { open(picture); });
    strokeThenExpectNoUndo("redraw", [&] { test::click(f.Command10); });
    strokeThenExpectNoUndo("resize", [&] {
        f.setWidth(f.Width() + 600);
        // The layout must be finished before the reference is taken, or a late resize would look
        // like a change made by the undo.
        EXPECT_TRUE(test::waitLaidOut(f)) << "the new width was not laid out";
    });
}

TEST_F(Brush, TakingAStrokeBackLeavesTheHolesAsTheyAre)
{
    test::click(f.Command7);
    mouse.stroke({40, 40}, {200, 80});
    mouse.stroke({40, 160}, {200, 160});
    test::click(f.Command6);
    const std::vector<Rect> punched = holesOnServer();
    // Without a real hole the comparison after the undo would prove nothing, as a whole window
    // stays whole.
    ASSERT_NE(punched, std::vector<Rect>{whole()}) << "the punch cut nothing";
    undo();
    // The helper first asks the program for its present shape and waits for the server to match
    // it, so a shape changed by the undo shows up here.
    EXPECT_EQ(holesOnServer(), punched);
    // (120, 160) is the middle of the second stroke, the last one drawn and so the one taken back.
    EXPECT_EQ(test::shownImage(f.Picture1).pixel(120, 160), qRgb(255, 255, 255)) << "the stroke is taken back";
}

TEST_F(Brush, OnlyTheLastFiftyStrokesAreKept)
{
    test::click(f.Command8);
    // Stroke i stands alone at x = 10 + 7 * i: the brush is 5 pixels wide, which leaves 2 clear
    // columns between neighbours, so one pixel tells whether a stroke is still there.
    for (int i = 0; i < 52; ++i)
        mouse.stroke({10 + 7 * i, 20}, {10 + 7 * i, 60});
    // Two undos more than are kept: the first fifty remove strokes 51 down to 2, and the last two
    // must leave strokes 0 and 1, at x = 10 and 17, alone.
    for (int i = 0; i < 52; ++i)
        undo();
    const QImage shown = canvas();
    EXPECT_EQ(shown.pixel(10, 40), qRgb(0, 0, 0)) << "the oldest stroke was dropped";
    EXPECT_EQ(shown.pixel(17, 40), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(24, 40), qRgb(255, 255, 255)) << "the fifty after it are taken back";
    EXPECT_EQ(shown.pixel(10 + 7 * 51, 40), qRgb(255, 255, 255));
}

// The cursor the server shows, read through XFixes.
struct CursorImage {
    QImage image;
    QPoint hotSpot;
};

CursorImage cursorAt(QPoint onRoot)
{
    xcb_connection_t* c = test::qtConnection();
    // XFixes wants the client to announce its version before other requests. The reply itself is
    // not needed, but it is allocated for the caller and has to be freed.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(onRoot.x()), static_cast<int16_t>(onRoot.y()));
    // Requests wait in a buffer until flushed; without this the pointer might not move while the
    // code below waits for it to arrive.
    xcb_flush(c);
    // Qt gives the window the pointer of the widget that the pointer enters
    // as it enters; that request goes before the cursor is read below.
    QWidget* under = QApplication::widgetAt(onRoot);
    EXPECT_TRUE(under && test::waitUntil([&] { return under->underMouse(); })) << "the pointer did not get there";
    xcb_xfixes_get_cursor_image_reply_t* r =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    CursorImage out;
    // Without a reply the result is a null image, for which visiblePart gives an empty rectangle.
    if (!r)
        return out;
    out.image = QImage(r->width, r->height, QImage::Format_ARGB32_Premultiplied);
    // The pixels lie inside the reply, row after row without padding, as premultiplied ARGB words
    // like the image's format. They must be copied before the reply is freed.
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(r);
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x)
            out.image.setPixel(x, y, pixels[y * r->width + x]);
    out.hotSpot = {r->xhot, r->yhot};
    std::free(r);
    return out;
}

// The smallest rectangle around the cursor's visible pixels.
QRect visiblePart(const QImage& image)
{
    // Uniting a null rectangle with another gives the other, so the first visible pixel starts the
    // area; an image with none leaves it empty.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST_F(Brush, OverTheCanvasThePointerIsTheBrushsOutlineAtItsSize)
{
    const QPoint overCanvas = test::innerOnRoot(f.Picture1).center();
    const QPoint overButton = test::widgetOf(f.Command6).mapToGlobal(QPoint(10, 10));

    const CursorImage cross = cursorAt(overCanvas);  // before a brush is chosen
    const QRect crossPart = visiblePart(cross.image);
    ASSERT_FALSE(crossPart.isEmpty());
    EXPECT_LE(crossPart.width(), 16);
    const QPoint h = cross.hotSpot;
    EXPECT_EQ(qAlpha(cross.image.pixel(h)), 255);
    EXPECT_EQ(qAlpha(cross.image.pixel(crossPart.left(), h.y())), 255) << "a cross: a line through the hot spot";
    EXPECT_EQ(qAlpha(cross.image.pixel(h.x(), crossPart.top())), 255);
    // The clear corner tells a cross from a filled square, which would pass the three checks
    // before.
    EXPECT_EQ(qAlpha(cross.image.pixel(crossPart.topLeft())), 0);

    for (auto [button, diameter] : {std::pair{&f.Command7, 20}, std::pair{&f.Command8, 5}}) {
        test::click(*button);
        const CursorImage ring = cursorAt(overCanvas);
        const QRect part = visiblePart(ring.image);
        EXPECT_EQ(part.size(), QSize(diameter, diameter)) << diameter;
        // The halves are whole numbers: the hot spot lies 10 pixels in from the ring's left and
        // top for 20, and 2 pixels in, the exact middle, for 5.
        EXPECT_EQ(part.topLeft() + QPoint(diameter / 2, diameter / 2), ring.hotSpot) << diameter;
        EXPECT_EQ(qAlpha(ring.image.pixel(part.left(), ring.hotSpot.y())), 255) << diameter;
        // For an even width center() takes the left of the two middle columns: offset 9 of 0 to
        // 19, one column before the hot spot.
        EXPECT_EQ(qAlpha(ring.image.pixel(part.center().x(), part.top())), 255) << diameter;
        EXPECT_EQ(qAlpha(ring.image.pixel(part.topLeft())), 0) << diameter << ": round";
        if (diameter == 20) {
            EXPECT_EQ(qAlpha(ring.image.pixel(ring.hotSpot)), 0) << "an outline: the middle is clear";
        }
        // Off the canvas the pointer is the usual one.
        EXPECT_NE(visiblePart(cursorAt(overButton).image), part) << diameter;
    }
}

TEST_F(Brush, TheChosenBrushsButtonShowsCheckedUntilTheOtherIsChosen)
{
    // Each button but its last rows, which the next button covers.
    auto look = [&](const CommandButton& b) {
        QWidget& w = test::widgetOf(b);
        const QRect r(w.mapToGlobal(QPoint(0, 0)), w.size());
        QImage seen;
        EXPECT_TRUE(test::waitUntil([&] {
            seen = test::screenGrab(r.adjusted(0, 0, 0, -3));
            // The widget drawn in memory is the reference for the screen. Both lose their last 3
            // rows, and the format is converted because images of different formats do not compare
            // equal.
            return seen ==
                   w.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, r.width(), r.height() - 3);
        })) << "the button's repaint did not reach the screen";
        return seen;
    };
    // Both looks are taken before a brush is chosen; they are the unchecked references for the
    // rest of the test.
    const QImage large = look(f.Command7), small = look(f.Command8);
    test::click(f.Command7);
    const QImage largeChosen = look(f.Command7);
    EXPECT_NE(largeChosen, large) << "the chosen button looks as before";
    EXPECT_EQ(look(f.Command8), small);
    test::click(f.Command7);  // chosen again: stays chosen
    EXPECT_EQ(look(f.Command7), largeChosen);
    test::click(f.Command8);
    EXPECT_EQ(look(f.Command7), large);
    EXPECT_NE(look(f.Command8), small);
    EXPECT_TRUE(f.Command8.Checked());
    EXPECT_FALSE(f.Command7.Checked());
}

}  // namespace
}  // namespace fx
