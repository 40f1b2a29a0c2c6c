// The real program, started as its own process and driven only from outside:
// input through XTEST (xdotool), the screen and the saved file read back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "fitting/fit.h"
#include "frame/units.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx::test {
namespace {

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How long the program, the window manager and the server may take to answer.
constexpr int Patience = 15000;

// The program's visible top-level windows whose title matches `title`.
QStringList windows(qint64 pid, const QString& title)
{
    return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", title})
        .split('\n', Qt::SkipEmptyParts);
}

QString waitForWindow(qint64 pid, const QString& title, const QStringList& except = {})
{
    QString found;
    waitUntil(
        [&] {
            for (const QString& w : windows(pid, title))
                if (!except.contains(w))
                    found = w;
            return !found.isEmpty();
        },
        Patience);
    return found;
}

QPoint clientOrigin(const QString& window)
{
    xcb_connection_t* c = test::qtConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window.toUInt(), root, 0, 0), nullptr);
    const QPoint origin = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    std::free(reply);
    return origin;
}

int px(float twips, float tpp) { return pixelsHalfUp(twips, tpp); }

// A point of the client area given in twips, as the program lays it out.
QPoint atTwips(const QString& window, float x, float y)
{
    return clientOrigin(window) + QPoint(px(x, TwipsPerPixelX()), px(y, TwipsPerPixelY()));
}

void click(QPoint p) { xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"}); }

// With `paced`, each step of the drag is painted before the next is made: a
// busy program takes motions that wait together as one, which draws other
// segments (and another README screenshot) from run to run. Every step must
// then paint something new.
void drag(QPoint from, QPoint to, bool paced = false)
{
    const QRect around = QRect(from, to).normalized().adjusted(-30, -30, 30, 30);
    xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    for (int i = 1; i <= 12; ++i) {
        const QPoint p = from + (to - from) * i / 12;
        const QImage before = paced ? screenGrab(around) : QImage();
        xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        if (paced) {
            EXPECT_TRUE(waitUntil([&] { return screenGrab(around) != before; }, Patience))
                << "step " << i << " of the drag was not painted";
        }
    }
    xdotool({"mouseup", "1"});
}

// Brings a window to the front as a user would: through the window manager
// when there is one.
void activate(const QString& window)
{
    xdotool({underWindowManager() ? "windowactivate" : "windowraise", window});
    if (!underWindowManager())
        xdotool({"windowfocus", window});
}

// Types into the file dialog that the last click opened.
void answerFileDialog(qint64 pid, const QStringList& known, const QString& text)
{
    QString dialog;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList all = windows(pid, ".*");
            for (const QString& w : all)
                if (!known.contains(w))
                    dialog = w;
            return !dialog.isEmpty();
        },
        Patience))
        << "no file dialog opened";
    activate(dialog);
    // Keys go to the focused window; wait for the dialog to have the focus.
    waitUntil([&] { return xdotool({"getwindowfocus"}) == dialog; }, 5000);
    QThread::msleep(100);
    xdotool({"type", "--delay", "10", text});
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !windows(pid, ".*").contains(dialog); }, Patience))
        << "the file dialog stayed open";
}

QString executable()
{
    const char* e = std::getenv("FENESTRIX_EXE");
    return e ? QString::fromLocal8Bit(e) : QString();
}

// The canvas's inner area on the root window, found on the screen: its flat
// black border starts 120 twips into the client area.
QRect canvasOnRoot(const QString& main)
{
    const QPoint corner = atTwips(main, 120, 120);
    const QImage screen = screenGrab(QRect(corner, QSize(4000, 4000)));
    int w = 0, h = 0;
    while (w < screen.width() && (screen.pixel(w, 0) & 0xFFFFFF) == 0)
        ++w;
    while (h < screen.height() && (screen.pixel(0, h) & 0xFFFFFF) == 0)
        ++h;
    return {corner + QPoint(1, 1), QSize(w - 2, h - 2)};
}

// The centre of the button whose top is `top` twips down: the buttons stand
// 80 twips right of the canvas.
QPoint button(const QString& main, const QRect& canvas, float top)
{
    return {canvas.right() + 2 + px(80 + 487, TwipsPerPixelX()), atTwips(main, 0, top + 187).y()};
}

// What the screen shows in `area` once it has stopped changing.
QImage steadyGrab(const QRect& area)
{
    QImage last = screenGrab(area);
    for (int i = 0; i < 60; ++i) {
        QThread::msleep(150);
        QImage now = screenGrab(area);
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last;
}

bool isBlack(const QImage& image, int x, int y)
{
    return image.rect().contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) == 0;
}

TEST(EndToEnd, OpenPaintBackgroundPunchCaptureSave)
{
    const QString exe = executable();
    ASSERT_FALSE(exe.isEmpty()) << "FENESTRIX_EXE names the program to run";
    const std::string dir = tempFolder();
    // A wide foreground, so that the fit fills the canvas's width.
    const QImage foregroundSource = blocks(1280, 480, 40);
    const std::string jpeg = writePicture(dir, "front.jpg", foregroundSource, "JPG");
    const std::string gif = writePicture(dir, "back.gif", blocks(1500, 1100, 100), "GIF");
    const QImage foreground = readPicture(jpeg);
    // The save dialog starts in the program's folder where the user may write
    // there (a copy of one's own), otherwise in the pictures folder or the home
    // (a program installed by root).
    QString saveFolder = QFileInfo(exe).absolutePath();
    if (!QFileInfo(saveFolder).isWritable()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        saveFolder = QDir(pictures).exists() ? pictures : QDir::homePath();
    }
    const QString saved = saveFolder + "/e2e-result.bmp";
    QFile::remove(saved);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(exe, {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    const QString main = waitForWindow(pid, "^Fenestrix Ver2.0$");
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    xdotool({"windowmove", "--sync", main, "200", "150"});
    QRect canvas;
    ASSERT_TRUE(waitUntil(
        [&] {
            canvas = canvasOnRoot(main);
            return canvas.width() > 100 && canvas.height() > 100;
        },
        Patience))
        << "no canvas on the screen";
    steadyGrab(canvas);
    canvas = canvasOnRoot(main);

    // Open the foreground through the dialog, by typing its path.
    QStringList known = windows(pid, ".*");
    click(button(main, canvas, 120));
    answerFileDialog(pid, known, QString::fromStdString(jpeg));
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    const FittedSize fit = fitSize(canvas.width() * tx, canvas.height() * ty, 1280 * tx, 480 * ty, tx, ty);
    const int fitWidth = fit.width, fitHeight = fit.height;
    ASSERT_EQ(fitWidth, canvas.width()) << "a wide picture fills the canvas's width";
    const QImage opened = fittedCanvas(canvas.size(), foreground, fitWidth, fitHeight);
    ASSERT_TRUE(waitUntil([&] { return screenGrab(canvas) == opened; }, Patience))
        << "the canvas does not show the fitted foreground: " << differences(screenGrab(canvas), opened);

    // The large brush, and two strokes across the canvas.
    click(button(main, canvas, 720));
    const QPoint c = canvas.topLeft();
    drag(c + QPoint(canvas.width() / 5, canvas.height() / 3), c + QPoint(canvas.width() * 4 / 5, canvas.height() / 2),
         true);
    drag(c + QPoint(canvas.width() / 2, canvas.height() / 6), c + QPoint(canvas.width() / 3, canvas.height() * 5 / 6),
         true);
    ASSERT_TRUE(
        waitUntil([&] { return isBlack(screenGrab(canvas), canvas.width() / 2, canvas.height() * 5 / 12); }, Patience))
        << "the strokes did not paint";
    const QImage painted = steadyGrab(canvas);

    // The background window, moved behind the main window.
    known = windows(pid, ".*");
    click(button(main, canvas, 3000));
    answerFileDialog(pid, known, QString::fromStdString(gif));
    const QString back = waitForWindow(pid, "^Fenestrix$");
    ASSERT_FALSE(back.isEmpty()) << "the background window did not show";
    xdotool({"windowmove", "--sync", back, "0", "0"});
    xdotool({"windowsize", "--sync", back, "1500", "1100"});
    activate(back);
    ASSERT_TRUE(waitUntil([&] { return screenGrab(canvas) != painted; }, Patience))
        << "the background window is not in front";
    const QImage behind = steadyGrab(canvas);
    // In front again, the canvas shows its strokes as before.
    activate(main);
    ASSERT_TRUE(waitUntil([&] { return screenGrab(canvas) == painted; }, Patience))
        << "the main window is not in front";

    // Punch: every pixel of a black run and the one left of it is a hole.
    click(button(main, canvas, 2040));
    auto hole = [&](int x, int y) { return isBlack(painted, x, y) || isBlack(painted, x + 1, y); };
    const QPoint inStroke(canvas.width() / 2, canvas.height() * 5 / 12);
    ASSERT_TRUE(waitUntil([&] { return screenGrab(canvas).pixel(inStroke) == behind.pixel(inStroke); }, Patience))
        << "no hole shows the background window";
    // scripts/screenshot.sh takes the README's picture here, and the run
    // under openbox at 96 DPI checks that the committed one is current.
    const char* shot = std::getenv("FENESTRIX_README_SHOT");
    const char* committed = std::getenv("FENESTRIX_README_SHOT_COMMITTED");
    if (shot || committed) {
        const QPoint corner = clientOrigin(main) - QPoint(40, 60);
        const QPoint end =
            button(main, canvas, 4080) + QPoint(px(600, TwipsPerPixelX()) + 40, px(1100, TwipsPerPixelY()) + 80);
        const QImage readme = screenGrab(QRect(corner, end)).convertToFormat(QImage::Format_RGB32);
        if (shot)
            readme.save(QString::fromLocal8Bit(shot));
        if (committed) {
            const QImage readmeHas = QImage(QString::fromLocal8Bit(committed)).convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(differences(readme, readmeHas), "")
                << "docs/screenshot.png is not what the program shows: run scripts/screenshot.sh";
        }
    }

    // Capture and save under a bare name, in the folder the dialog offers.
    known = windows(pid, ".*");
    click(button(main, canvas, 3600));
    answerFileDialog(pid, known, "e2e-result");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(saved); }, Patience))
        << "nothing saved as " << saved.toStdString();
    const QImage screen = steadyGrab(canvas);
    const QImage file(saved, "BMP");
    ASSERT_EQ(file.size(), QSize(fitWidth, fitHeight)) << "the saved picture is not the fit";
    const QPoint fitted(CentreOffset(canvas.width(), fitWidth), CentreOffset(canvas.height(), fitHeight));
    EXPECT_EQ(differences(file.convertToFormat(QImage::Format_RGB32), screen.copy(QRect(fitted, file.size()))), "")
        << "the saved picture differs from the screen";
    int holes = 0, wrong = 0;
    for (int y = 0; y < fitHeight; ++y)
        for (int x = 0; x < fitWidth; ++x) {
            const QPoint at = fitted + QPoint(x, y);
            const bool inHole = hole(at.x(), at.y());
            holes += inHole;
            const QRgb expected = inHole ? behind.pixel(at) : opened.pixel(at);
            wrong += (file.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0) << "pixels of the saved picture that are neither the background (in a hole) nor the "
                           "foreground (elsewhere)";
    EXPECT_GT(holes, fitWidth * 20) << "the strokes made too few holes";

    program.terminate();
    program.waitForFinished(5000);
    QFile::remove(saved);
}

}  // namespace
}  // namespace fx::test

namespace fx::test {
namespace {

// What the program prints and returns for a command line of `args`.
std::pair<int, QString> commandLine(const QStringList& args)
{
    QProcess program;
    program.start(executable(), args);
    program.waitForFinished(Patience);
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError())};
}

TEST(EndToEnd, HelpVersionAndARefusedCommandLine)
{
    ASSERT_FALSE(executable().isEmpty()) << "FENESTRIX_EXE names the program to run";
    const auto [helpCode, help] = commandLine({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_TRUE(help.startsWith("使い方: fenestrix [ファイル]")) << help.toStdString();
    const auto [versionCode, version] = commandLine({"--version"});
    EXPECT_EQ(versionCode, 0);
    EXPECT_TRUE(version.startsWith("Fenestrix ")) << version.toStdString();
    const auto [refusedCode, refused] = commandLine({"--bogus"});
    EXPECT_EQ(refusedCode, 2);
    EXPECT_TRUE(refused.contains("認識できないオプションです")) << refused.toStdString();
}

// Starts the program with a picture named `firstName` on its command line,
// then drops one named `secondName` on it from another program. Each folder
// holds one file, which a shell's pattern names by its bytes.
void openFromTheCommandLineThenDrop(const std::string& firstName, const std::string& secondName)
{
    const QString exe = executable();
    ASSERT_FALSE(exe.isEmpty()) << "FENESTRIX_EXE names the program to run";
    const std::string dir = tempFolder();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/first")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/second")));
    const std::string first = dir + "/first/" + firstName;
    const std::string second = dir + "/second/" + secondName;
    ASSERT_EQ(::rename(writePicture(dir, "first.jpg", blocks(1280, 480, 40), "JPG").c_str(), first.c_str()), 0);
    ASSERT_EQ(::rename(writePicture(dir, "second.gif", blocks(300, 400, 50), "GIF").c_str(), second.c_str()), 0);
    const QString byPattern = R"(exec "$0" "$1"/*)";

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start("sh", {"-c", byPattern, exe, QString::fromStdString(dir + "/first")});
    ASSERT_TRUE(program.waitForStarted());
    const QString main = waitForWindow(program.processId(), "^Fenestrix Ver2.0$");
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    xdotool({"windowmove", "--sync", main, "300", "150"});
    QRect canvas;
    ASSERT_TRUE(waitUntil(
        [&] {
            canvas = canvasOnRoot(main);
            return canvas.width() > 100 && canvas.height() > 100;
        },
        Patience));
    steadyGrab(canvas);
    canvas = canvasOnRoot(main);
    auto showsFitted = [&](const std::string& path) {
        QFile file;
        const int fd = ::open(path.c_str(), O_RDONLY);
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        const QImage picture = QImage::fromData(file.readAll()).convertToFormat(QImage::Format_RGB32);
        const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
        const FittedSize fit =
            fitSize(canvas.width() * tx, canvas.height() * ty, picture.width() * tx, picture.height() * ty, tx, ty);
        const QImage expected = fittedCanvas(canvas.size(), picture, fit.width, fit.height);
        const bool same = waitUntil([&] { return screenGrab(canvas) == expected; }, Patience);
        return same ? std::string() : differences(screenGrab(canvas), expected);
    };
    EXPECT_EQ(showsFitted(first), "") << "the picture named on the command line is not shown";

    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start("sh", {"-c", byPattern, DRAG_SOURCE_EXE, QString::fromStdString(dir + "/second")});
    ASSERT_TRUE(source.waitForStarted());
    QString sourceWindow;
    ASSERT_TRUE(waitUntil(
        [&] {
            sourceWindow = windows(source.processId(), "^drag source$").value(0);
            return !sourceWindow.isEmpty();
        },
        Patience))
        << "the drag source did not show";
    xdotool({"windowmove", "--sync", sourceWindow, "0", "0"});
    activate(sourceWindow);
    // The drag goes on as a user's would: pressed until the drag begins, moved,
    // and let go once the pointer shows the program would take the files.
    QByteArray said;
    const auto sourceSays = [&](const char* word, int ms = Patience) {
        return waitUntil(
            [&] {
                source.waitForReadyRead(100);
                said += source.readAllStandardOutput();
                return said.contains(word);
            },
            ms);
    };
    const QPoint from = clientOrigin(sourceWindow) + QPoint(60, 40), to = canvas.center();
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
            if (sourceSays("dragging", 1000))
                return true;
            xdotool({"mouseup", "1"});
            return false;
        },
        Patience))
        << "the press did not begin a drag";
    for (int i = 1; i <= 12; ++i) {
        const QPoint p = from + (to - from) * i / 12;
        xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    }
    EXPECT_TRUE(sourceSays("accepted")) << "the program would not take the files: " << said.toStdString();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(source.waitForFinished(Patience)) << "the drag did not end";
    EXPECT_EQ(source.exitCode(), 0) << "the program did not take the drop";
    EXPECT_EQ(showsFitted(second), "") << "the dropped picture is not shown";
    program.terminate();
    program.waitForFinished(Patience);
    // The temporary folder's own removal goes by names as Qt shows them.
    ::unlink(first.c_str());
    ::unlink(second.c_str());
}

// A picture named on the command line opens at start-up; one dragged from
// another program and dropped on the window, by a real XDND drag, opens too.
TEST(EndToEnd, AFileOnTheCommandLineOpensAndADroppedOneReplacesIt)
{
    openFromTheCommandLineThenDrop("first.jpg", "second.gif");
}

// Names that are not valid UTF-8, as an archive made on another system
// leaves them: テスト and 画像 in Shift_JIS.
TEST(EndToEnd, NamesInAnotherEncodingOpenFromTheCommandLineAndByADrop)
{
    openFromTheCommandLineThenDrop("\x83\x65\x83\x58\x83\x67.jpg", "\x89\xe6\x91\x9c.gif");
}

}  // namespace
}  // namespace fx::test
