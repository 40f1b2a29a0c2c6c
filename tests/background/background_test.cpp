#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTimer>

#include "fitting/fitted_redraw.h"
#include "platform/application.h"
#include "platform/testing.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

struct Background : testing::Test {
    std::string dir = test::tempFolder();
    QImage sky = test::blocks(300, 120, 12);
    QImage portrait = test::blocks(120, 200, 8);
    std::string skyPath = test::writePicture(dir, "sky.jpg", sky, "JPG");
    std::string portraitPath = test::writePicture(dir, "portrait.bmp", portrait, "BMP");
    QImage skyAsRead = test::readPicture(skyPath);
    Program p;
    MainForm& f = p.Form1;

    void choose(const std::string& path)
    {
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command12);
        test::settle(test::underWindowManager() ? 400 : 150);
    }
    void expectFitted(const PictureBox& canvas, const QImage& source)
    {
        const QImage now = test::shown(canvas);
        const FittedSize real = FitPicture(canvas, f.Picture3);
        EXPECT_EQ(test::differences(now, test::fittedCanvas(now.size(), source, real.width, real.height)), "");
    }
};

TEST_F(Background, ChoosingShowsTheSecondWindowWithThePictureFitted)
{
    EXPECT_FALSE(p.forms.Form3Exists());
    choose(skyPath);
    ASSERT_TRUE(p.forms.Form3Exists());
    BackgroundForm& f3 = p.forms.Form3();
    EXPECT_TRUE(f3.Visible());
    EXPECT_EQ(test::windowOf(f3).windowTitle().toStdString(), "Fenestrix");
    EXPECT_EQ(f.state.BackgroundPath, skyPath);
    EXPECT_EQ(test::windowOf(f3).parentWidget(), nullptr);  // no owner: it can stand behind the main window
    expectFitted(f3.Picture1, skyAsRead);

    f3.setWidth(9000);
    f3.setHeight(4000);
    test::settle(300);
    EXPECT_EQ(f3.Picture1.Width(),
              static_cast<float>(test::pixelsHalfUp(f3.Width() - 400, TwipsPerPixelX()) * TwipsPerPixelX()));
    expectFitted(f3.Picture1, skyAsRead);
}

TEST_F(Background, AFileDroppedOnTheBackgroundWindowBecomesTheBackground)
{
    choose(skyPath);
    BackgroundForm& f3 = p.forms.Form3();
    test::dropFiles(f3, {QString::fromStdString(portraitPath)});
    EXPECT_EQ(f.state.BackgroundPath, portraitPath);
    EXPECT_TRUE(f.state.ImagePath.empty());
    expectFitted(f3.Picture1, portrait);
}

TEST_F(Background, TheMinimumSizeIsKept)
{
    choose(skyPath);
    BackgroundForm& f3 = p.forms.Form3();
    f3.setWidth(1000);
    EXPECT_GE(f3.Width(), 2000);
    const QMargins m = test::frameOf(f3);
    test::windowOf(f3).resize(50 - m.left() - m.right(), 40 - m.top() - m.bottom());
    ASSERT_TRUE(test::waitUntil([&] { return f3.Height() >= 1500 && f3.Width() >= 2000; }));
    test::settle(300);
    EXPECT_GE(f3.Width(), 2000);
    EXPECT_GE(f3.Height(), 1500);
    expectFitted(f3.Picture1, skyAsRead);
}

TEST_F(Background, CancelChangesNothingAndDoesNotBringTheWindowUp)
{
    test::cancelNextFileDialog();
    test::click(f.Command12);
    EXPECT_FALSE(p.forms.Form3Exists() && p.forms.Form3().Visible());
    choose(skyPath);
    test::windowOf(p.forms.Form3()).close();
    test::settle();
    test::cancelNextFileDialog();
    test::click(f.Command12);
    test::settle();
    EXPECT_FALSE(p.forms.Form3().Visible());
    EXPECT_EQ(f.state.BackgroundPath, skyPath);
    choose(portraitPath);  // closed, then chosen again: it comes back
    EXPECT_TRUE(p.forms.Form3().Visible());
}

TEST_F(Background, OneSourceBoxServesBothWindows)
{
    choose(skyPath);
    QWidget& f3window = test::windowOf(p.forms.Form3());
    // Out of the main window's way, with room to grow on the screen.
    const QPoint corner(1500 - f3window.frameGeometry().width(), 1150 - f3window.frameGeometry().height());
    f3window.move(corner);
    ASSERT_TRUE(test::waitUntil([&] { return f3window.geometry().x() >= corner.x(); }));
    ASSERT_FALSE(f3window.frameGeometry().intersects(test::windowOf(f).frameGeometry()));
    test::settle(200);
    test::click(f.Command10);  // the main window's redraw now draws the background
    test::settle();
    {
        const QImage canvas = test::shown(f.Picture1);
        EXPECT_EQ(test::differences(canvas,
                                    test::fittedCanvas(canvas.size(), skyAsRead, f.state.FitWidth, f.state.FitHeight)),
                  "");
    }
    test::typeIntoNextFileDialog(QString::fromStdString(portraitPath));
    test::click(f.Command5);
    BackgroundForm& f3 = p.forms.Form3();
    f3.setWidth(f3.Width() + 600);  // a resize of the background window draws the foreground
    test::settle(300);
    expectFitted(f3.Picture1, portrait);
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
    BackgroundForm& f3 = p.forms.Form3();
    bool stillRunning = false;
    QTimer::singleShot(0, [&] { test::windowOf(f).close(); });
    QTimer::singleShot(300, [&] {
        stillRunning = true;
        f3.setWidth(f3.Width() + 900);
    });
    QTimer::singleShot(700, [&] {
        expectFitted(f3.Picture1, skyAsRead);  // the last picture it had
        test::windowOf(f3).close();
    });
    QTimer::singleShot(8000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);  // the program ends with its last window
    EXPECT_TRUE(stillRunning);
}

}  // namespace
}  // namespace fx
