#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFontDatabase>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <set>
#include <xcb/xcb.h>

#include "frame/units.h"
#include "platform/application.h"
#include "platform/testing.h"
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

    // The canvas: a one-pixel black border at 120, 120 twips, white inside.
    // A title bar taller than the layout allows for (metacity's) pushes its
    // bottom below the window's edge.
    const QRect canvas(px(120, tx), px(120, ty), px(f.Width() - 1400, tx), px(f.Height() - 600, ty));
    const QPoint lastShown(canvas.right(), std::min(canvas.bottom(), screen.height() - 1));
    EXPECT_EQ(screen.pixel(canvas.topLeft()), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(lastShown), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(canvas.topLeft() + QPoint(1, 1)), qRgb(255, 255, 255));
    EXPECT_EQ(screen.pixel(lastShown - QPoint(1, canvas.bottom() < screen.height() ? 1 : 0)), qRgb(255, 255, 255));
    EXPECT_NE(screen.pixel(canvas.topLeft() - QPoint(1, 1)), qRgb(0, 0, 0));

    // The thumbnail box under the buttons.
    const QRect thumb(px(left, tx), px(4080, ty), px(975, tx), px(705, ty));
    EXPECT_EQ(screen.pixel(thumb.topLeft()), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(thumb.center()), qRgb(255, 255, 255));

    // The hidden boxes show nowhere.
    EXPECT_FALSE(f.Picture3.Visible());
    EXPECT_FALSE(f.Picture4.Visible());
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
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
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

TEST(MainWindow, GivesTheWindowManagerItsIconAtBothSizes)
{
    Program p;
    const std::set<int> sizes = iconSizes(test::windowId(p.Form1));
    EXPECT_TRUE(sizes.count(16) && sizes.count(32)) << sizes.size() << " sizes";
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
    test::settle(200);
    EXPECT_GE(f.Width(), 7000);  // and it stays there once the window system answers
}

TEST(MainWindow, AWindowDraggedTooSmallInBothDirectionsIsCorrectedInThreeRuns)
{
    Program p;
    MainForm& f = p.Form1;
    const std::shared_ptr<int> counted = test::countResizeRuns(f);
    const int& runs = *counted;
    // As a window system would: the window is simply made smaller.
    const QMargins m = test::frameOf(f);
    test::windowOf(f).resize(px(6000, TwipsPerPixelX()) - m.left() - m.right(),
                             px(5000, TwipsPerPixelY()) - m.top() - m.bottom());
    ASSERT_TRUE(test::waitUntil([&] { return runs >= 3; }));
    test::settle(300);
    EXPECT_GE(f.Width(), 7000);
    EXPECT_GE(f.Height(), 5500);
    // Without a window manager: width, height, then layout. A window manager
    // may report sizes of its own on the way, but the corrections come to rest.
    if (!test::underWindowManager()) {
        EXPECT_EQ(runs, 3);
    }
    const int settled = runs;
    test::settle(500);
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
    EXPECT_TRUE(filters.value(1).startsWith("その他の画像ﾌｧｲﾙ(*.jpeg;*.jpe;*.jfif;*.dib;*.png;*.webp;*.tif;*.tiff)"))
        << filters.join(" | ").toStdString();
    EXPECT_TRUE(p.Form1.state.ImagePath.empty());
}

}  // namespace
}  // namespace fx
