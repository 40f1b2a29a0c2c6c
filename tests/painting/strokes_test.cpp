/*
 * Drives the painting form with simulated clicks and mouse events, then checks the repainted
 * canvas pixel by pixel. Each test builds its own Program, so one that clicks no brush button
 * draws with the one-pixel pen. The last test compares pen handle counts instead, since a leaked
 * pen leaves no mark on the canvas.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <random>

#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Mouse;
using test::Program;

// Black pixels in one column of the displayed canvas; fails on any pixel
// that is neither pure black nor white.
int blackInColumn(const QImage& canvas, int x)
{
    int black = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        const QRgb c = canvas.pixel(x, y);
        EXPECT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << "grey at " << x << ", " << y;
        black += c == qRgb(0, 0, 0);
    }
    return black;
}

TEST(Strokes, EachBrushPaintsPureBlackOfItsWidth)
{
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};
    mouse.stroke({20, 40}, {120, 40});  // before any brush: one pixel
    test::click(f.Command8);
    mouse.stroke({20, 100}, {120, 100}, Qt::RightButton, Qt::AltModifier);
    test::click(f.Command7);
    mouse.stroke({20, 180}, {120, 180}, Qt::MiddleButton, Qt::ControlModifier);
    const QImage canvas = test::repaintedOnScreen(f, f.Picture1);
    // Column 70 is midway along the three strokes, clear of their ends, so it crosses 1, 5 and 20
    // px, 26 in all. The strokes are at least 60 rows apart and cannot overlap.
    EXPECT_EQ(blackInColumn(canvas, 70), 1 + 5 + 20);
    EXPECT_EQ(canvas.pixel(70, 40), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(70, 100), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(70, 180), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(200, 180), qRgb(255, 255, 255));
    EXPECT_EQ(blackInColumn(canvas, 8), 0);  // the round end of the 20 px stroke reaches 10 px back
}

TEST(Strokes, PressAndReleaseWithoutMoveAndMovesWithoutPressPaintNothing)
{
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};
    test::click(f.Command7);
    mouse.press(50, 50);
    mouse.release(50, 50);
    mouse.move(60, 60);
    mouse.move(100, 100);
    const QImage canvas = test::repaintedOnScreen(f, f.Picture1);
    // The brush is 20 px wide, so even a single dab would cover several of the sampled columns.
    for (int x = 0; x < canvas.width(); x += 3)
        ASSERT_EQ(blackInColumn(canvas, x), 0) << x;
}

TEST(Strokes, ASegmentLeavingTheCanvasIsCutAtItsEdge)
{
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};
    mouse.press(30, 30);
    mouse.move(-40, 30);
    mouse.release(-40, 30);
    const QImage canvas = test::repaintedOnScreen(f, f.Picture1);
    EXPECT_EQ(canvas.pixel(0, 30), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(30, 30), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(31, 30), qRgb(255, 255, 255));
}

TEST(Strokes, EveryPenIsReleasedExactlyOnceWhateverTheOrderOfEvents)
{
    Program p;
    MainForm& f = p.Form1;
    Mouse mouse{f.Picture1};
    // Taken once the form exists, so that the differences count only what the events below create
    // and release.
    const HandleCounts before = handleCounts();
    mouse.release(10, 10);  // a release without a press
    mouse.press(10, 10);
    mouse.press(20, 20, Qt::RightButton);  // a second press during the stroke
    mouse.move(30, 30);
    mouse.release(30, 30, Qt::RightButton);
    mouse.release(30, 30);  // and a second release
    EXPECT_EQ(handleCounts().livePens, before.livePens);

    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 2), pos(-20, 300);
    for (int i = 0; i < 500; ++i) {
        const int x = pos(rng), y = pos(rng);
        switch (pick(rng)) {
        case 0: mouse.press(x, y, i % 3 ? Qt::LeftButton : Qt::RightButton); break;
        case 1: mouse.move(x, y); break;
        default: mouse.release(x, y); break;
        }
    }
    // The random run may stop in the middle of a stroke, whose pen would still be live; this
    // release ends it before the count.
    mouse.release(0, 0);
    const HandleCounts after = handleCounts();
    EXPECT_EQ(after.livePens, before.livePens);
    // With no pen created, the equality below would hold as 0 == 0 and prove nothing.
    EXPECT_GT(after.created, before.created);
    EXPECT_EQ(after.created - before.created, after.released - before.released);
}

}  // namespace
}  // namespace fx
