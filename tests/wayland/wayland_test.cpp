// The program's real windows on a Wayland desktop (headless sway, GNOME Shell
// or KWin, each with its screenshot portal): what the screen shows is read
// with the desktop's own screenshot tool, where a window is with sway's IPC
// or, elsewhere, by finding the window's pixels on the screen, since a Wayland
// client is not told.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "platform/display/screen_locate.h"
#include "platform/testing.h"
#include "platform/ui/application.h"

#include "desktop.h"

namespace fx {
namespace {

using namespace desktop_test;

struct Wayland : OnDesktop {
    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << "not on Wayland";
        ASSERT_TRUE(mapped(test::windowOf(f))) << "the window was not shown";
        // Away from the windows, in a corner that starts nothing.
        const QStringList size = qEnvironmentVariable("FENESTRIX_WAYLAND_SIZE").split('x');
        movePointer(onSway || size.size() != 2 ? QPoint(0, 0) : QPoint(size[0].toInt() - 1, size[1].toInt() - 1));
        placeAsTheSessionSays();
    }
    QRect clientIn(const QImage& shot, const Form& form) const override { return placedIn(shot, form); }
};

TEST_F(Wayland, TheHolesShowTheWindowBehindExactlyOverTheBlackPixels)
{
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(canvasOnScreen(client), canvasOnScreen(client));
}

TEST_F(Wayland, APunchChangesNothingElseInTheWholeWindow)
{
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(wholeWindow(f, client), canvasOnScreen(client));
}

// The program is not told that its window moved: the holes go with it.
TEST_F(Wayland, MovingTheWindowWithHolesOpenChangesNothingOnIt)
{
    ASSERT_TRUE(sizedForAnOddCanvas()) << "the desktop did not give the window its new size";
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(wholeWindow(f, client), canvasOnScreen(client), [](QRect area) {
        run(DESKTOP_WINDOW, {"move", "Fenestrix Ver2.0", "100", "50"});
        return area.translated(100, 50);
    });
}

// A Wayland client is not told that its window was minimised (KWin, GNOME):
// the holes stay open, and the window shows them as before once restored.
TEST_F(Wayland, MinimisingAndRestoringWithHolesOpenChangesNothingOnIt)
{
    if (onSway)
        GTEST_SKIP() << "sway does not minimise";
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(wholeWindow(f, client), canvasOnScreen(client), [](QRect area) {
        const QImage shown = test::desktopScreenshot().copy(onOutput(area));
        run(DESKTOP_WINDOW, {"minimise", "Fenestrix Ver2.0"});
        EXPECT_TRUE(test::waitUntil([&] { return test::desktopScreenshot().copy(onOutput(area)) != shown; }, 20000))
            << "the desktop did not minimise the window";
        run(DESKTOP_WINDOW, {"restore", "Fenestrix Ver2.0"});
        return area;
    });
}

// A capture started while the pointer rests over the canvas (from the
// keyboard, or an accessibility tool) saves the picture, not the pointer,
// although some desktops' screenshots show the pointer (KDE's, sway's).
TEST_F(Wayland, APointerOverTheCanvasIsNotInTheCapture)
{
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    const QRect canvas = canvasOnScreen(client);
    const QRect fitted = fittedIn(canvas);
    // The pointer is parked away from the window.
    const QImage shown = punchShown(canvas).copy(fitted.translated(-canvas.topLeft()));
    if (!movePointer(canvas.center()))
        GTEST_SKIP() << "the session has no pointer mover";
    EXPECT_TRUE(test::waitUntil([&] { return test::widgetOf(f.Picture1).underMouse(); }, 20000))
        << "the pointer did not come over the canvas";
    if (onSway) {
        const QImage withPointer =
            screenWhen(fitted, [&](const QImage& seen) { return !test::differences(seen, shown).empty(); });
        ASSERT_NE(test::differences(withPointer, shown), "") << "sway's screenshots show the pointer";
    }
    const std::string path = capture();
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
}

TEST_F(Wayland, BothCanvasesEndInsideTheirWindows) { checkCanvasesInside(); }

// Where the compositor scales the window's pixels again, one canvas pixel
// covers one and a half device pixels.
TEST_F(Wayland, AtAFractionalScaleTheHolesAreOnlyOverBlackPixelsAndPassClicksAndTheCaptureIsTheScreen)
{
    if (!resampledByDesktop())
        GTEST_SKIP() << "runs at a fractional scale";
    checkResampledPunchAndCapture();
}

// GNOME answers a capture the user has refused before (its permission store
// holds "no") with response 2, as it answers a failure: the user hears that
// it was refused, and where to allow it.
TEST_F(Wayland, AStoredRefusalIsToldAsARefusal)
{
    if (qEnvironmentVariable("FENESTRIX_PERMISSION") != "no")
        GTEST_SKIP() << "runs where the desktop has stored a refusal";
    paint();
    // The portal refuses before anything of the screen is read: the holes
    // need not have reached it.
    test::click(f.Command6);
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.contains("許可していません") && text.contains("設定")) << text.toStdString();
    EXPECT_TRUE(f.state.SavePath.empty());
}

// The portal's screenshot is the program's to read, not the user's to keep.
TEST_F(Wayland, ACaptureLeavesNoFileInTheUsersFolders)
{
    const QString home = qEnvironmentVariable("FENESTRIX_DESKTOP_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "runs where the session names the desktop user's home";
    const QStringList before = filesIn(home);
    punchShown(canvasOnScreen(paint()));
    const std::string path = capture();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << "nothing was captured";
    EXPECT_EQ(filesIn(home).join('\n').toStdString(), before.join('\n').toStdString());
}

TEST_F(Wayland, TheCaptureIsWhatTheScreenShowsOverThePictureWithTheBackgroundThroughTheHoles)
{
    const QImage background = test::blocks(400, 300, 25);
    test::typeIntoNextFileDialog(
        QString::fromStdString(test::writePicture(dir, "front.bmp", test::blocks(320, 200, 10), "BMP")));
    test::click(f.Command5);
    test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "back.bmp", background, "BMP")));
    test::click(f.Command12);
    QWidget& backWindow = test::windowOf(p.forms.Form3());
    ASSERT_TRUE(mapped(backWindow)) << "the background window was not shown";
    // The user puts the background window behind the main window: the desktop
    // gives it the new size, then shows it so.
    const QSize firstSize = backWindow.size();
    const QStringList at = sessionPlace();
    run(DESKTOP_WINDOW, {"place", "Fenestrix", at.value(0, "0"), at.value(1, "0"), "1500", "1100"});
    ASSERT_TRUE(test::waitUntil([&] { return backWindow.size() != firstSize; }, 20000))
        << "the desktop did not resize the background window";
    QRect backClient;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            backClient = placed(p.forms.Form3());
            return onSway ? backClient.size() == backWindow.size() : !backClient.isEmpty();
        },
        20000))
        << "the background window is not on the screen";
    // paint() waits until the main window's canvas shows, which the
    // background window covers until the main window is raised.
    run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
    const QRect client = paint();
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    const QRect back = test::innerInWindow(p.forms.Form3().Picture1).translated(backClient.topLeft());
    const QRect canvas = canvasOnScreen(client);
    const QRect fitted = fittedIn(canvas);
    const FittedSize backFit = FitPicture(p.forms.Form3().Picture1, p.forms.Form3().source);
    const QImage backShown = test::fittedCanvas(back.size(), background, backFit.width, backFit.height);
    // The pixels of `image`, the fitted rectangle, that show the background
    // window's picture.
    auto fromBackground = [&](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QPoint onBack = fitted.topLeft() + QPoint(x, y) - back.topLeft();
                count += backShown.rect().contains(onBack) && image.pixel(x, y) == backShown.pixel(onBack) &&
                         image.pixel(x, y) != Behind;
            }
        return count;
    };
    const QImage before = screen.copy(fitted);
    test::click(f.Command6);
    // Shown once the rest is as it was and the holes show the background.
    const QImage shown = screenWhen(fitted, [&](const QImage& seen) {
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                if (!opened(before, before.rect(), x, y) && seen.pixel(x, y) != before.pixel(x, y))
                    return false;
        return fromBackground(seen) > 180 * 15;
    });
    const std::string path = capture();
    const QImage saved = test::readPicture(path);
    EXPECT_EQ(test::differences(saved, shown), "");
    // Through the holes: the background window's picture, not the window behind it.
    EXPECT_GT(fromBackground(saved), 180 * 15);
}

// Without the desktop's screenshot portal nothing shows what lies behind the
// holes: the user hears why, and nothing is written.
TEST_F(Wayland, WithoutThePortalACaptureWithHolesSaysWhyAndWritesNothing)
{
    if (!qEnvironmentVariableIsSet("FENESTRIX_NO_PORTAL"))
        GTEST_SKIP() << "runs in the session without a portal";
    paint();
    // Without a portal nothing of the screen can be read: the holes need not
    // have reached it.
    test::click(f.Command6);
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.contains("ポータル")) << text.toStdString();
    EXPECT_TRUE(f.state.SavePath.empty());
}

// Keys typed into the main window, as a keyboard would, once sway gives it
// the keyboard (which sway's answer says, and the keys come after); what
// they do is for the caller to wait for.
void typeKeys(const QStringList& args)
{
    swaymsg("[title=\"^Fenestrix Ver2.0$\"] focus");
    EXPECT_TRUE(test::waitUntil([] { return swayFocus() == "Fenestrix Ver2.0"; }, 20000))
        << "the window did not get the keyboard";
    run("wtype", args);
}

// Qt's clipboard on Wayland sets the selection with the serial of the key
// press that asked for it; another client reads it, then fills it.
TEST_F(Wayland, CtrlCGivesTheCaptureToOtherProgramsAndCtrlVOpensTheirImage)
{
    if (!onSway)
        GTEST_SKIP() << "drives sway's own seat (wtype, swaymsg)";
    test::typeIntoNextFileDialog(
        QString::fromStdString(test::writePicture(dir, "front.bmp", test::blocks(320, 200, 10), "BMP")));
    test::click(f.Command5);
    paint();
    test::cancelNextFileDialog();
    test::click(f.Command2);
    const QImage capture = test::imageOf(f.Picture4.picture());
    ASSERT_FALSE(capture.isNull());
    typeKeys({"-M", "ctrl", "c", "-m", "ctrl"});
    QImage copied;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            copied = QImage::fromData(test::runAlongside("wl-paste", {"--no-newline", "--type", "image/png"}), "PNG")
                         .convertToFormat(QImage::Format_RGB32);
            return !copied.isNull();
        },
        10000));
    EXPECT_EQ(test::differences(copied, capture), "");

    const QImage image = test::blocks(240, 160, 20);
    QProcess owner;
    owner.setStandardInputFile(QString::fromStdString(test::writePicture(dir, "clip.png", image, "PNG")));
    owner.start("wl-copy", {"--foreground", "--type", "image/png"});
    ASSERT_TRUE(
        test::waitUntil([&] { return test::runAlongside("wl-paste", {"--list-types"}).contains("image/png"); }, 5000));
    typeKeys({"-M", "ctrl", "v", "-m", "ctrl"});
    auto expected = [&] {
        return test::fittedCanvas(test::innerSize(f.Picture1), image, f.state.FitWidth, f.state.FitHeight);
    };
    EXPECT_TRUE(test::waitUntil([&] { return test::shownImage(f.Picture1) == expected(); }, 10000))
        << "Ctrl+V did not open the clipboard's image";
    swaymsg("seat seat0 cursor set 0 0");
    const QRect canvas = canvasOnScreen(placed(f));
    EXPECT_EQ(test::differences(screenShowing(canvas, expected()), expected()), "");
    // Cleared, the clipboard is no longer wl-copy's: it ends on its own and
    // removes the copy of its input it keeps in /tmp, which a kill leaves.
    test::runAlongside("wl-copy", {"--clear"});
    if (!owner.waitForFinished(5000))
        owner.kill();
    owner.waitForFinished();
}

// Sway draws the cursor that the client gave for its window into a
// screenshot taken with it; on a scaled output it is as large as the strokes.
TEST_F(Wayland, OverTheCanvasThePointerIsTheBrushsOutline)
{
    if (!onSway)
        GTEST_SKIP() << "drives sway's own seat (wtype, swaymsg)";
    const QRect canvas = canvasOnScreen(placed(f));
    const QPoint at = canvas.center();
    // The black pixels around the pointer: the outline, drawn on white.
    auto blackAround = [&] {
        const QImage shot = screenshot(true);
        QRect black;
        for (int y = at.y() - 20; y <= at.y() + 20; ++y)
            for (int x = at.x() - 20; x <= at.x() + 20; ++x)
                if (shot.pixel(x, y) == qRgb(0, 0, 0))
                    black |= QRect(x, y, 1, 1);
        return std::pair(black, shot.pixel(at));
    };
    // A jump of sway's cursor is one motion, and Qt drops a motion that lands
    // where its last one did; positions are window-local on Wayland, so the last
    // one may be an earlier test's at this same point of its window. A moving
    // pointer arrives through its neighbours: so does this one.
    auto pointTo = [](QPoint p) {
        for (const QPoint step : {p + QPoint(1, 0), p})
            swaymsg(QString("seat seat0 cursor set %1 %2").arg(step.x()).arg(step.y()));
    };
    // The user chooses the brush at its button, then goes over the canvas.
    auto ringAround = [&](const CommandButton& button, int diameter) {
        pointTo(placed("Fenestrix Ver2.0").topLeft() + test::widgetOf(button).geometry().center());
        EXPECT_TRUE(test::waitUntil([&] { return test::widgetOf(button).underMouse(); }, 20000))
            << "the pointer did not come over the button";
        test::click(button);
        pointTo(at);
        std::pair<QRect, QRgb> seen;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                seen = blackAround();
                return seen.first.size() == QSize(diameter, diameter);
            },
            5000))
            << "a pointer of " << seen.first.width() << " by " << seen.first.height() << " for " << diameter;
        // Sway may place the pointer a pixel off the point asked for.
        const QPoint centre = seen.first.topLeft() + QPoint(diameter / 2, diameter / 2);
        EXPECT_LE((centre - at).manhattanLength(), 2) << diameter;
        if (diameter == 20) {
            EXPECT_NE(seen.second, qRgb(0, 0, 0)) << "an outline: the middle is clear";
        }
    };
    ringAround(f.Command7, 20);
    ringAround(f.Command8, 5);
    ringAround(f.Command7, 20);
    // Out of the window and back in.
    pointTo({0, 0});
    EXPECT_TRUE(test::waitUntil([&] { return !test::windowOf(f).underMouse(); }, 20000))
        << "the pointer did not leave the window";
    pointTo(at);
    EXPECT_TRUE(test::waitUntil([&] { return blackAround().first.size() == QSize(20, 20); }, 3000));
}

// A click in a hole reaches the window behind, one beside it the canvas, with
// the desktop's real pointer.
TEST_F(Wayland, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    if (onSway)
        GTEST_SKIP() << "sway 1.7 passes a click in a hole on to no window";
    checkClicksThroughAHole();
}

}  // namespace
}  // namespace fx
