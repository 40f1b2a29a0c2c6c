#include <gtest/gtest.h>

#include "frame/units.h"
#include "platform/errors.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

// The client window's shape for a region given from the outer corner.
std::vector<Rect> expectedShape(const MainForm& f, std::vector<Rect> outerRects)
{
    const QMargins m = test::frameOf(f);
    const Rect client{0, 0, test::windowOf(f).width(), test::windowOf(f).height()};
    std::vector<Rect> out;
    for (const Rect& r : test::normalised(std::move(outerRects))) {
        const Rect c = r.translated(-m.left(), -m.top()).intersected(client);
        if (!c.isEmpty())
            out.push_back(c);
    }
    return test::normalised(out);
}

HRGN wholeWindow(const MainForm& f)
{
    return CreateRectRgn(0, 0, TwipsToPixelsRounded(f.Width(), TwipsPerPixelX()),
                         TwipsToPixelsRounded(f.Height(), TwipsPerPixelY()));
}

TEST(WindowShape, ACutOutRectangleIsAHoleOnTheServerAndShowsTheWindowBehind)
{
    // Mapped first, so it stands behind the program's window.
    test::ColourWindow behind(QRect(0, 0, 1600, 1200), qRgb(200, 30, 40));
    Program p;
    MainForm& f = p.Form1;
    const QMargins m = test::frameOf(f);
    const Rect hole = Rect::fromSize(m.left() + 40, m.top() + 30, 50, 20);
    const HRGN R = wholeWindow(f);
    const HRGN cut = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
    CombineRgn(R, R, cut, RGN_XOR);
    DeleteObject(cut);
    const std::vector<Rect> expected = expectedShape(f, {{0, 0, 10000, 10000}, hole});
    SetWindowRgn(f.hWnd(), R, true);
    EXPECT_EQ(handleCounts().liveRegions, 0);  // the window owns the region

    EXPECT_EQ(test::normalised(test::serverShape(test::windowId(f))), expected);

    const QRect client = test::clientOnRoot(f);
    const QPoint inside(40 + 25, 30 + 10), outside(40 - 3, 30 + 10);
    // The window behind repaints what the hole uncovers.
    QImage screen;
    EXPECT_TRUE(test::waitUntil([&] {
        screen = test::screenGrab(client);
        return screen.pixel(inside) == qRgb(200, 30, 40);
    })) << "the window behind does not show through the hole";
    EXPECT_EQ(screen.pixel(inside), qRgb(200, 30, 40));
    EXPECT_EQ(screen.pixel(40, 30), qRgb(200, 30, 40));
    EXPECT_EQ(screen.pixel(89, 49), qRgb(200, 30, 40));
    EXPECT_NE(screen.pixel(outside), qRgb(200, 30, 40));
    EXPECT_NE(screen.pixel(90, 49), qRgb(200, 30, 40));
    EXPECT_NE(screen.pixel(40, 50), qRgb(200, 30, 40));

    // The canvas reads as what it displays, hole or not.
    const QRect canvas = test::innerInWindow(f.Picture1);
    EXPECT_EQ(GetPixel(f.Picture1.hDC(), 40 + 25 - canvas.x(), 30 + 10 - canvas.y()), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(f.Picture1.hDC(), 40 - 3 - canvas.x(), 30 + 10 - canvas.y()), RGB(255, 255, 255));
}

// Pixels cut one in two in a checkerboard from the window's top-left corner,
// about `count` of them.
HRGN checkerboard(MainForm& f, std::size_t count, std::vector<Rect>& cut)
{
    const QMargins m = test::frameOf(f);
    const HRGN R = wholeWindow(f);
    cut = {{0, 0, 100000, 100000}};
    for (int y = 0; y < test::windowOf(f).height() && cut.size() <= count; ++y)
        for (int x = (y % 2); x < test::windowOf(f).width(); x += 2) {
            const Rect r = Rect::fromSize(m.left() + x, m.top() + y, 1, 1);
            const HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
            CombineRgn(R, R, one, RGN_XOR);
            DeleteObject(one);
            cut.push_back(r);
        }
    return R;
}

// Up to 5,000 rectangles arrive whole; more would stall the X server over
// half a second when a window around changes, and the shape is refused with
// the one before kept.
TEST(WindowShape, AShapeOfUpToFiveThousandRectanglesArrivesWholeAndOneOfMoreIsRefused)
{
    Program p;
    MainForm& f = p.Form1;
    f.setWidth(9000);
    ASSERT_TRUE(test::waitLaidOut(f));
    std::vector<Rect> cut;
    const HRGN R = checkerboard(f, 4500, cut);
    const std::vector<Rect> expected = expectedShape(f, cut);
    ASSERT_GT(expected.size(), 4000u);
    ASSERT_LE(expected.size(), 5000u);
    SetWindowRgn(f.hWnd(), R, true);
    EXPECT_EQ(test::normalised(test::serverShape(test::windowId(f))), expected);

    const HandleCounts before = handleCounts();
    const HRGN more = checkerboard(f, 5500, cut);
    ASSERT_GT(expectedShape(f, cut).size(), 5000u);
    try {
        SetWindowRgn(f.hWnd(), more, true);
        ADD_FAILURE() << "a shape of over 5,000 rectangles was taken";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::ShapeTooFragmented);
    }
    EXPECT_EQ(handleCounts().live(), before.live());
    EXPECT_EQ(test::normalised(test::serverShape(test::windowId(f))), expected);
}

}  // namespace
}  // namespace fx
