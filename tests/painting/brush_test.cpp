// Taking changes to the canvas back with Ctrl+Z and doing them again with
// Ctrl+Shift+Z and Ctrl+Y, the eraser, the brush's widths, and how the chosen
// brush shows: its button checked, the pointer's outline over the canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "frame/units.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Mouse;
using test::Program;

struct Brush : testing::Test {
    std::string dir = test::tempFolder();
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};

    void open(const QImage& picture)
    {
        test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "front.bmp", picture, "BMP")));
        test::click(f.Command5);
        EXPECT_TRUE(test::waitShown(f, f.Picture1)) << "the picture did not reach the screen";
    }
    // The window's holes as the server holds them, once it holds the shape
    // the program has given the window.
    std::vector<Rect> holesOnServer()
    {
        const std::optional<std::vector<Rect>> given = test::programShape(f);
        const std::vector<Rect> expected = given ? test::normalised(*given) : std::vector<Rect>{whole()};
        std::vector<Rect> held;
        EXPECT_TRUE(test::waitUntil([&] {
            held = test::normalised(test::holeShape(test::windowId(f)));
            return held == expected;
        })) << "the server does not hold the shape the program gave";
        return held;
    }
    Rect whole() const { return {0, 0, test::windowOf(f).width(), test::windowOf(f).height()}; }
    QImage canvas() { return test::repaintedOnScreen(f, f.Picture1); }
    void undo() { test::pressKeys(f, "ctrl+z"); }
    void redo() { test::pressKeys(f, "ctrl+shift+z"); }
    // Where the fitted picture lies on the canvas now.
    QRect fitted() const
    {
        const QSize inner = test::innerSize(f.Picture1);
        return {CentreOffset(inner.width(), f.state.FitWidth), CentreOffset(inner.height(), f.state.FitHeight),
                f.state.FitWidth, f.state.FitHeight};
    }
};

// The canvas pixel over the same part of the picture on the fit `to` as `p`
// on the fit `from`.
QPoint samePart(const QRect& from, const QRect& to, QPoint p)
{
    const double u = (p.x() - from.x() + 0.5) / from.width(), v = (p.y() - from.y() + 0.5) / from.height();
    return {static_cast<int>(std::lround(to.x() + u * to.width() - 0.5)),
            static_cast<int>(std::lround(to.y() + v * to.height() - 0.5))};
}

int blackRunThrough(const QImage& canvas, QPoint p)
{
    if (canvas.pixel(p) != qRgb(0, 0, 0))
        return 0;
    int top = p.y(), bottom = p.y();
    while (top > 0 && canvas.pixel(p.x(), top - 1) == qRgb(0, 0, 0))
        --top;
    while (bottom + 1 < canvas.height() && canvas.pixel(p.x(), bottom + 1) == qRgb(0, 0, 0))
        ++bottom;
    return bottom - top + 1;
}

TEST_F(Brush, CtrlZTakesBackStrokeAfterStrokeToThePictureAsItWasDrawn)
{
    const QImage blank = canvas();
    open(test::blocks(300, 200, 10));
    std::vector<QImage> states{canvas()};
    test::click(f.Command7);
    mouse.stroke({40, 40}, {200, 80});
    states.push_back(canvas());
    test::click(f.Command8);
    mouse.stroke({60, 30}, {60, 250});  // over the first
    states.push_back(canvas());
    mouse.press(100, 100);  // a second button during the stroke goes on with it
    mouse.move(150, 120);
    mouse.press(150, 120, Qt::RightButton);
    mouse.move(220, 200);
    mouse.release(220, 200, Qt::RightButton);
    mouse.release(220, 200);
    mouse.press(10, 10);  // a click that paints nothing is no stroke
    mouse.release(10, 10);
    states.push_back(canvas());
    for (std::size_t i = 1; i < states.size(); ++i)
        ASSERT_NE(states[i], states[i - 1]) << "stroke " << i << " painted nothing";

    for (int back = static_cast<int>(states.size()) - 2; back >= 0; --back) {
        undo();
        EXPECT_EQ(test::differences(canvas(), states[back]), "") << "after taking back to state " << back;
    }
    undo();  // the open, taken back to the canvas before it
    EXPECT_EQ(test::differences(canvas(), blank), "");
    undo();  // nothing more to take back
    EXPECT_EQ(test::differences(canvas(), blank), "");
    for (std::size_t i = 0; i < states.size(); ++i) {
        redo();
        EXPECT_EQ(test::differences(canvas(), states[i]), "") << "after doing again to state " << i;
    }
}

// The first 「やりなおし」 still wipes the strokes, as a step: Ctrl+Z brings
// the canvas back pixel for pixel, Ctrl+Shift+Z and Ctrl+Y wipe it again.
TEST_F(Brush, TheRedrawWipesTheStrokesAsAStepThatCanBeTakenBackAndDoneAgain)
{
    open(test::blocks(300, 200, 10));
    const QImage fresh = canvas();
    test::click(f.Command7);
    mouse.stroke({40, 40}, {200, 80});
    mouse.stroke({120, 20}, {120, 120}, Qt::LeftButton, Qt::ShiftModifier);  // an erase across it
    test::click(f.Command8);
    mouse.stroke({30, 150}, {250, 160});
    const QImage painted = canvas();
    ASSERT_NE(painted, fresh);
    test::click(f.Command10);
    EXPECT_EQ(test::differences(canvas(), fresh), "") << "the first 「やりなおし」 still wipes the strokes";
    undo();
    EXPECT_EQ(test::differences(canvas(), painted), "") << "Ctrl+Z brings the wiped strokes back";
    redo();
    EXPECT_EQ(test::differences(canvas(), fresh), "") << "Ctrl+Shift+Z wipes them again";
    undo();
    test::pressKeys(f, "ctrl+y");
    EXPECT_EQ(test::differences(canvas(), fresh), "") << "Ctrl+Y wipes them again";
    redo();  // nothing more to do again
    EXPECT_EQ(test::differences(canvas(), fresh), "");
}

// A resize still draws the picture afresh without strokes; Ctrl+Z draws them
// again on the new fit, over the same part of the picture and as much wider
// as the picture is drawn larger.
TEST_F(Brush, TakingBackAResizeDrawsTheStrokesAgainOnTheNewFit)
{
    open(test::blocks(300, 200, 10));
    test::click(f.Command7);
    const QRect before = fitted();
    const QPoint from = before.topLeft() + QPoint(60, 50), to = before.topLeft() + QPoint(260, 50);
    mouse.stroke(from, to);
    const QPoint middle = (from + to) / 2;
    ASSERT_EQ(blackRunThrough(canvas(), middle), 20);
    f.setWidth(f.Width() + 3000);
    f.setHeight(f.Height() + 1500);
    ASSERT_TRUE(test::waitLaidOut(f));
    const QRect after = fitted();
    ASSERT_GT(after.width(), before.width() * 5 / 4) << "the window did not grow";
    const QImage fresh = canvas();
    EXPECT_EQ(blackRunThrough(fresh, samePart(before, after, middle)), 0) << "a resize still wipes the strokes";

    undo();
    const QImage again = canvas();
    const int wide = static_cast<int>(std::lround(20.0 * after.width() / before.width()));
    for (const QPoint p : {from + QPoint(15, 0), middle, to - QPoint(15, 0)}) {
        const int run = blackRunThrough(again, samePart(before, after, p));
        EXPECT_NEAR(run, wide, 2) << "at " << p.x() << ", " << p.y();
    }
    const QPoint beyond = samePart(before, after, from) - QPoint(wide, 0);
    EXPECT_EQ(again.pixel(beyond), fresh.pixel(beyond)) << "nothing is drawn beyond the stroke's end";
    redo();
    EXPECT_EQ(test::differences(canvas(), fresh), "") << "Ctrl+Shift+Z wipes them again";
}

// A new picture is a step too: Ctrl+Z brings back the earlier one with its
// strokes, as the canvas showed them.
TEST_F(Brush, TakingBackAnOpenBringsBackTheEarlierPictureWithItsStrokes)
{
    open(test::blocks(300, 200, 10));
    test::click(f.Command7);
    mouse.stroke({40, 40}, {200, 80});
    const QImage first = canvas();
    const std::string second = test::writePicture(dir, "second.bmp", test::blocks(120, 240, 30), "BMP");
    test::dropFiles(f, {QString::fromStdString(second)});
    ASSERT_EQ(f.state.ImagePath, second);
    const QImage opened = canvas();
    ASSERT_NE(opened, first);
    undo();
    EXPECT_EQ(test::differences(canvas(), first), "");
    redo();
    EXPECT_EQ(test::differences(canvas(), opened), "");
}

// Shift held at the press makes the stroke an eraser's: it brings the fitted
// picture back under the brush, round ends and all, and is a step of its own.
TEST_F(Brush, AShiftDragErasesTheStrokesUnderTheBrush)
{
    open(test::blocks(300, 200, 10));
    const QImage fresh = canvas();
    test::click(f.Command8);
    mouse.stroke({60, 100}, {240, 100});
    const QImage stroked = canvas();
    test::click(f.Command7);
    mouse.stroke({50, 100}, {250, 100}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(test::differences(canvas(), fresh), "") << "the eraser left some of the stroke";
    undo();
    EXPECT_EQ(test::differences(canvas(), stroked), "");
    // Only where the brush went: a short erase keeps the stroke's ends.
    mouse.stroke({140, 100}, {160, 100}, Qt::LeftButton, Qt::ShiftModifier);
    const QImage part = canvas();
    EXPECT_EQ(part.pixel(70, 100), qRgb(0, 0, 0));
    EXPECT_EQ(part.pixel(230, 100), qRgb(0, 0, 0));
    EXPECT_EQ(part.pixel(150, 100), fresh.pixel(150, 100));
    EXPECT_EQ(part.pixel(129, 100), qRgb(0, 0, 0)) << "the eraser's round end reaches 10 pixels, no more";
    EXPECT_EQ(part.pixel(131, 100), fresh.pixel(131, 100));
}

// `]` and `[` step the brush's width; four steps up from the start pass 20
// pixels, and the buttons still choose exactly 20 and 5.
TEST_F(Brush, TheBracketKeysStepTheBrushWidth)
{
    for (int i = 0; i < 4; ++i)
        test::pressKeys(f, "bracketright");
    mouse.stroke({40, 60}, {200, 60});
    EXPECT_GT(blackRunThrough(canvas(), {120, 60}), 20);
    test::pressKeys(f, "bracketleft");
    mouse.stroke({40, 160}, {200, 160});
    const int narrower = blackRunThrough(canvas(), {120, 160});
    EXPECT_GT(narrower, 1);
    EXPECT_LT(narrower, blackRunThrough(canvas(), {120, 60}));
    test::click(f.Command7);
    mouse.stroke({40, 250}, {200, 250});
    EXPECT_EQ(blackRunThrough(canvas(), {120, 250}), 20);
    test::click(f.Command8);
    mouse.stroke({40, 290}, {200, 290});
    EXPECT_EQ(blackRunThrough(canvas(), {120, 290}), 5);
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

// Whether the cursor has opaque pixels of pure black and of pure white: it
// shows over black strokes and over a white picture alike.
bool blackAndWhite(const QImage& cursor)
{
    bool black = false, white = false;
    for (int y = 0; y < cursor.height(); ++y)
        for (int x = 0; x < cursor.width(); ++x) {
            const QRgb c = cursor.pixel(x, y);
            black = black || c == qRgba(0, 0, 0, 255);
            white = white || c == qRgba(255, 255, 255, 255);
        }
    return black && white;
}

TEST_F(Brush, TheOutlineShowsOverBlackAndWhiteAtEverySizeAndSaysWhenShiftErases)
{
    const QPoint overCanvas = test::innerOnRoot(f.Picture1).center();
    std::vector<int> sizes;
    for (int last = -1; f.state.BrushSize != last;) {
        last = f.state.BrushSize;
        const CursorImage outline = cursorAt(overCanvas);
        EXPECT_TRUE(blackAndWhite(outline.image)) << "at " << f.state.BrushSize << " pixels";
        if (f.state.BrushSize >= 3) {
            EXPECT_EQ(visiblePart(outline.image).size(), QSize(f.state.BrushSize, f.state.BrushSize))
                << "the outline follows the width";
        }
        sizes.push_back(f.state.BrushSize);
        test::pressKeys(f, "bracketright");
    }
    EXPECT_EQ(sizes.back(), 64) << "the largest brush";
    EXPECT_GE(sizes.size(), 6u) << "steps a user can feel between 1 and 64";

    for (auto* button : {&f.Command7, &f.Command8}) {
        test::click(*button);
        const QImage brush = cursorAt(overCanvas).image;
        QProcess::execute("xdotool", {"keydown", "shift"});
        QImage erasing;
        EXPECT_TRUE(test::waitUntil([&] {
            erasing = cursorAt(overCanvas).image;
            return erasing != brush;
        })) << "with Shift held the outline does not change";
        EXPECT_TRUE(blackAndWhite(erasing));
        QProcess::execute("xdotool", {"keyup", "shift"});
        EXPECT_TRUE(test::waitUntil([&] { return cursorAt(overCanvas).image == brush; }))
            << "the brush's outline does not come back when Shift is let go";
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
