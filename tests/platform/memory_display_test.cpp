// The device contexts over a display system held in memory, without a display server: what the screen device
// context reads where the window is on the screen, off it and where its holes are, and the shape a region gives the
// window as the display system holds it, and which windows' shapes the display part keeps.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

using namespace fx;

namespace {

// A screen of 256 by 256 pixels, each (x, y, 7), and the shape the window was given.
class MemoryDisplay : public DisplayBackend {
public:
    QImage screen{256, 256, QImage::Format_RGB32};
    QPoint origin;
    std::optional<std::vector<Rect>> shape;

    MemoryDisplay()
    {
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                screen.setPixel(x, y, qRgb(x, y, 7));
    }

    void setShape(QWidget&, const std::optional<std::vector<Rect>>& clientRects) override { shape = clientRects; }
    [[nodiscard]] std::size_t shapeLimit(QWidget&) override { return 1000; }
    std::optional<std::vector<Rect>> shapeOf(QWidget&) override { return shape; }

    ScreenPixels readScreen(QWidget&, const QRect& area, const std::vector<int>& rows) override
    {
        ScreenPixels out;
        out.image = QImage(area.size(), QImage::Format_RGB32);
        out.image.fill(Qt::white);
        out.read = (area.translated(origin) & screen.rect()).translated(-origin - area.topLeft());
        for (const int y : rows)
            for (int x = out.read.left(); x <= out.read.right(); ++x)
                if (out.read.contains(x, y))
                    out.image.setPixel(x, y, screen.pixel(area.topLeft() + origin + QPoint(x, y)));
        return out;
    }

    QPoint clientOrigin(QWidget&) override { return origin; }
    QMargins frameMargins(QWidget&) override { return {}; }
    void prepareWindow(QWidget&) override {}
    void showBehind(QWidget& window, QWidget&) override { window.show(); }
};

constexpr int W = 40;
constexpr int H = 30;
constexpr COLORREF Back = RGB(0, 0, 255);

class MemoryScreen : public testing::Test {
protected:
    MemoryScreen()
    {
        auto owned = std::make_unique<MemoryDisplay>();
        display = owned.get();
        useDisplayBackend(std::move(owned));
        form.Show();
    }
    ~MemoryScreen() override { chooseDisplayBackend(); }

    static float twips(int pixels) { return static_cast<float>(pixels) * TwipsPerPixelX(); }

    // The screen's copy of the source box's inner area, read back pixel by pixel.
    std::vector<COLORREF> copied()
    {
        if (!StretchBlt(target.hDC(), 0, 0, W, H, source.hDC(), 0, 0, W, H, SRCCOPY))
            ADD_FAILURE() << "StretchBlt failed";
        std::vector<COLORREF> out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                out.push_back(GetPixel(target.hDC(), x, y));
        return out;
    }

    // What the memory screen shows at the source box's inner pixel (x, y); its own colour off the screen.
    [[nodiscard]] COLORREF expected(int x, int y) const
    {
        const QPoint p = display->origin + test::innerInWindow(source).topLeft() + QPoint(x, y);
        return display->screen.rect().contains(p) ? fromArgb(display->screen.pixel(p)) : Back;
    }

    void expectScreenCopied()
    {
        const std::vector<COLORREF> got = copied();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(got[static_cast<std::size_t>(y) * W + x], expected(x, y)) << "at " << x << "," << y;
    }

    // The window with a hole of `hole` (client coordinates) cut by a region.
    void cut(const Rect& hole)
    {
        const QRect client = test::windowOf(form).rect();
        const HRGN whole = CreateRectRgn(0, 0, client.width(), client.height());
        const HRGN inner = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
        CombineRgn(whole, whole, inner, RGN_XOR);
        DeleteObject(inner);
        SetWindowRgn(form.hWnd(), whole, true);
    }

    MemoryDisplay* display = nullptr;
    Form form{"テスト", twips(2 * W + 20), twips(H + 20)};
    PictureBox source{form, {twips(5), twips(5), twips(W + 2), twips(H + 2), Back}};
    PictureBox target{
        form, {twips(W + 15), twips(5), twips(W + 2), twips(H + 2), RGB(255, 255, 255), Border::Flat, true, true}};
};

TEST_F(MemoryScreen, TheScreenDeviceContextReadsWhatTheScreenShowsOverTheBox)
{
    for (const QPoint origin : {QPoint(30, 40), QPoint(0, 0), QPoint(200, 10)}) {
        SCOPED_TRACE(origin.x());
        display->origin = origin;
        expectScreenCopied();
    }
}

TEST_F(MemoryScreen, OffTheScreenTheBoxShowsItsOwnPixels)
{
    for (const QPoint origin : {QPoint(-20, 3), QPoint(3, -25), QPoint(240, 230)}) {
        SCOPED_TRACE(origin.x());
        display->origin = origin;
        expectScreenCopied();
    }
}

TEST_F(MemoryScreen, AHoleOffTheScreenCannotBeReadAndSaysSo)
{
    cut({10, 10, 20, 20});
    display->origin = {-15, 0};
    try {
        copied();
        FAIL() << "a hole off the screen was read";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::ScreenUnreadable);
        EXPECT_FALSE(e.description().empty());
    }
    display->origin = {5, 0};
    expectScreenCopied();
}

TEST_F(MemoryScreen, ARegionReachesTheDisplaySystemAsTheWindowsShape)
{
    const QRect client = test::windowOf(form).rect();
    cut({10, 12, 20, 15});
    const std::vector<Rect> bands{{0, 0, client.width(), 12},
                                  {0, 12, 10, 15},
                                  {20, 12, client.width(), 15},
                                  {0, 15, client.width(), client.height()}};
    EXPECT_EQ(display->shape, bands);
    EXPECT_EQ(test::serverShape(form), bands);
    EXPECT_EQ(test::programShape(form), bands);
}

// The backends give every window they know its shape anew when a compositor comes or goes: a closed one must be
// forgotten, not given a shape.
TEST_F(MemoryScreen, AClosedWindowIsForgottenWithItsShape)
{
    cut({10, 10, 20, 20});
    QWidget* const kept = &test::windowOf(form);
    {
        Form other{"別のウィンドウ", twips(50), twips(50)};
        other.Show();
        SetWindowRgn(other.hWnd(), CreateRectRgn(0, 0, 10, 10), true);
        EXPECT_EQ(shapedWindows(), (std::vector<QWidget*>{kept, &test::windowOf(other)}));
    }
    EXPECT_EQ(shapedWindows(), std::vector<QWidget*>{kept});
    EXPECT_EQ(givenShape(*kept), test::programShape(form));
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
