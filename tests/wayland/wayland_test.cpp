// The program's real windows on a Wayland desktop (headless sway with its
// screenshot portal): what the screen shows is read with grim, where a window
// is with sway's own IPC, since a Wayland client is not told.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "platform/application.h"
#include "platform/testing.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

constexpr QRgb Behind = qRgb(40, 160, 90);

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The whole output, in the window's own pixels; with the cursor if asked.
QImage screenshot(bool withCursor = false)
{
    const QString file = QString::fromStdString(test::tempFolder()) + "/screen.png";
    run("grim", withCursor ? QStringList{"-c", file} : QStringList{file});
    const QImage shot = QImage(file).convertToFormat(QImage::Format_RGB32);
    // A scaled output draws each of the program's picture pixels as a block.
    const int scale = std::max(1, qEnvironmentVariableIntValue("FENESTRIX_WAYLAND_SCALE"));
    QImage out(shot.size() / scale, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, shot.pixel(x * scale, y * scale));
    return out;
}

// Where sway put the client area of the window with this title.
QRect placed(const QString& title)
{
    const QJsonDocument tree = QJsonDocument::fromJson(run("swaymsg", {"-t", "get_tree", "-r"}).toUtf8());
    std::function<QRect(const QJsonObject&)> find = [&](const QJsonObject& node) -> QRect {
        if (node.value("name").toString() == title) {
            const QJsonObject r = node.value("rect").toObject(), w = node.value("window_rect").toObject();
            return {r.value("x").toInt() + w.value("x").toInt(), r.value("y").toInt() + w.value("y").toInt(),
                    w.value("width").toInt(), w.value("height").toInt()};
        }
        for (const char* key : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(key).toArray())
                if (QRect found = find(child.toObject()); !found.isEmpty())
                    return found;
        return {};
    };
    return find(tree.object());
}

void swaymsg(const QString& command) { run("swaymsg", {command}); }

struct Wayland : testing::Test {
    std::string dir = test::tempFolder();
    test::ColourWindow behind{QRect(0, 0, 1500, 1100), Behind};
    Program p;
    MainForm& f = p.Form1;

    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << "not on Wayland";
        test::settle(300);
        swaymsg("seat seat0 cursor set 0 0");
    }
    // The canvas's inner area on the screen.
    QRect canvasOnScreen() const
    {
        return test::innerInWindow(f.Picture1).translated(placed("Fenestrix Ver2.0").topLeft());
    }
    void paint()
    {
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
        test::click(f.Command8);
        test::Mouse{f.Picture1}.stroke({80, 150}, {80, 260});
        test::settle(300);
    }
};

TEST_F(Wayland, TheHolesShowTheWindowBehindExactlyOverTheBlackPixels)
{
    paint();
    const QRect canvas = canvasOnScreen();
    ASSERT_FALSE(canvas.isEmpty());
    const QImage before = screenshot().copy(canvas);
    test::click(f.Command6);
    test::settle(400);
    const QImage after = screenshot().copy(canvas);
    auto black = [&](int x, int y) { return before.rect().contains(x, y) && before.pixel(x, y) == qRgb(0, 0, 0); };
    int holes = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const bool hole = black(x, y) || black(x + 1, y);  // each run and the pixel left of it
            holes += hole;
            ASSERT_EQ(after.pixel(x, y), hole ? Behind : before.pixel(x, y)) << x << ", " << y;
        }
    EXPECT_GT(holes, 180 * 15);

    test::click(f.Command1);
    test::settle(400);
    EXPECT_EQ(test::differences(screenshot().copy(canvas), before), "") << "the reset closes every hole";
}

TEST_F(Wayland, TheCaptureIsWhatTheScreenShowsOverThePictureWithTheBackgroundThroughTheHoles)
{
    const QImage background = test::blocks(400, 300, 25);
    test::typeIntoNextFileDialog(
        QString::fromStdString(test::writePicture(dir, "front.bmp", test::blocks(320, 200, 10), "BMP")));
    test::click(f.Command5);
    test::settle();
    test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "back.bmp", background, "BMP")));
    test::click(f.Command12);
    test::settle(400);
    // The user puts the background window behind the main window.
    swaymsg("[title=\"^Fenestrix$\"] move position 0 0");
    swaymsg("[title=\"^Fenestrix$\"] resize set 1500 1100");
    swaymsg("[title=\"^Fenestrix Ver2.0$\"] focus");
    test::settle(500);
    paint();
    test::click(f.Command6);
    test::settle(400);
    const QRect canvas = canvasOnScreen();
    const QRect fitted(canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                       canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth,
                       f.state.FitHeight);
    const QImage shown = screenshot().copy(fitted);
    const std::string path = dir + "/capture.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command2);
    test::settle();
    const QImage saved = test::readPicture(path);
    EXPECT_EQ(test::differences(saved, shown), "");
    // Through the holes: the background window's picture, not the window behind it.
    int fromBackground = 0;
    const QRect back = test::innerInWindow(p.forms.Form3().Picture1).translated(placed("Fenestrix").topLeft());
    const FittedSize backFit = FitPicture(p.forms.Form3().Picture1, f.Picture3);
    const QImage backShown = test::fittedCanvas(back.size(), background, backFit.width, backFit.height);
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) {
            const QPoint onBack = fitted.topLeft() + QPoint(x, y) - back.topLeft();
            fromBackground += saved.pixel(x, y) == backShown.pixel(onBack) && saved.pixel(x, y) != Behind;
        }
    EXPECT_GT(fromBackground, 180 * 15);
}

// Without the desktop's screenshot portal nothing shows what lies behind the
// holes: the user hears why, and nothing is written.
TEST_F(Wayland, WithoutThePortalACaptureWithHolesSaysWhyAndWritesNothing)
{
    if (!qEnvironmentVariableIsSet("FENESTRIX_NO_PORTAL"))
        GTEST_SKIP() << "runs in the session without a portal";
    paint();
    test::click(f.Command6);
    test::settle(300);
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    test::settle();
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.contains("ポータル")) << text.toStdString();
    EXPECT_TRUE(f.state.SavePath.empty());
}

// Keys typed into the focused window, as a keyboard would.
void typeKeys(const QStringList& args)
{
    swaymsg("[title=\"^Fenestrix Ver2.0$\"] focus");
    test::settle(200);
    run("wtype", args);
    test::settle(300);
}

// Qt's clipboard on Wayland sets the selection with the serial of the key
// press that asked for it; another client reads it, then fills it.
TEST_F(Wayland, CtrlCGivesTheCaptureToOtherProgramsAndCtrlVOpensTheirImage)
{
    test::typeIntoNextFileDialog(
        QString::fromStdString(test::writePicture(dir, "front.bmp", test::blocks(320, 200, 10), "BMP")));
    test::click(f.Command5);
    paint();
    test::cancelNextFileDialog();
    test::click(f.Command2);
    test::settle();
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
    test::settle(300);
    swaymsg("seat seat0 cursor set 0 0");
    EXPECT_EQ(test::differences(screenshot().copy(canvasOnScreen()), expected()), "");
    owner.kill();
    owner.waitForFinished();
}

// Sway draws the cursor that the client gave for its window into a
// screenshot taken with it; on a scaled output it is as large as the strokes.
TEST_F(Wayland, OverTheCanvasThePointerIsTheBrushsOutline)
{
    const QRect canvas = canvasOnScreen();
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
    auto pointTo = [](QPoint p) { swaymsg(QString("seat seat0 cursor set %1 %2").arg(p.x()).arg(p.y())); };
    // The user chooses the brush at its button, then goes over the canvas.
    auto ringAround = [&](const CommandButton& button, int diameter) {
        pointTo(placed("Fenestrix Ver2.0").topLeft() + test::widgetOf(button).geometry().center());
        test::settle(100);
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
        if (diameter == 20)
            EXPECT_NE(seen.second, qRgb(0, 0, 0)) << "an outline: the middle is clear";
    };
    ringAround(f.Command7, 20);
    ringAround(f.Command8, 5);
    ringAround(f.Command7, 20);
    // Out of the window and back in.
    pointTo({0, 0});
    test::settle(200);
    pointTo(at);
    EXPECT_TRUE(test::waitUntil([&] { return blackAround().first.size() == QSize(20, 20); }, 3000));
}

// A window that counts the presses it gets.
struct ClickCounter : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(Behind)); }
};

// The canvas's inner area in a screenshot: just inside its one-pixel black
// border, the only black line that long.
std::optional<QPoint> canvasCorner(const QImage& shot, QSize inner)
{
    auto black = [&](int x, int y) { return shot.rect().contains(x, y) && (shot.pixel(x, y) & 0xffffff) == 0; };
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (black(x, y) && black(x + inner.width() + 1, y) && black(x, y + inner.height() + 1) &&
                black(x + inner.width() / 2, y) && black(x, y + inner.height() / 2) && !black(x + 1, y + 1))
                return QPoint(x + 1, y + 1);
    return std::nullopt;
}

// Weston routes a click by the window's input region: a click in a hole
// reaches the window behind, one beside it the canvas. (Sway 1.7 does not
// pass a click in a hole on to any window.)
TEST(Weston, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    const QByteArray output = qgetenv("FENESTRIX_WESTON_WINDOW");
    if (output.isEmpty())
        GTEST_SKIP() << "runs on weston";
    ClickCounter behind;
    behind.setAttribute(Qt::WA_QuitOnClose, false);
    behind.showMaximized();
    test::settle(500);
    Program p;
    MainForm& f = p.Form1;
    int canvasPresses = 0;
    f.Picture1.MouseDown = [&, original = f.Picture1.MouseDown](int b, int sh, float x, float y) {
        ++canvasPresses;
        original(b, sh, x, y);
    };
    test::settle(500);
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
    test::settle(300);
    test::click(f.Command6);
    test::settle(500);
    canvasPresses = 0;  // the stroke's own press

    const QString shotFile = QString::fromStdString(test::tempFolder()) + "/weston.png";
    run("import", {"-window", QString::fromLocal8Bit(output), shotFile});
    const QImage shot = QImage(shotFile).convertToFormat(QImage::Format_RGB32);
    const std::optional<QPoint> canvas = canvasCorner(shot, test::innerSize(f.Picture1));
    ASSERT_TRUE(canvas) << "the canvas is not on the screen";
    // Weston takes a pointer position as the pointer enters its output: it
    // comes in from just outside every time.
    const QStringList outside = {QString::number(shot.width()), QString::number(shot.height())};
    auto clickAt = [&](QPoint inner) {
        const QPoint at = *canvas + inner;
        run("xdotool", {"mousemove", outside[0], outside[1]});
        run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        test::settle(400);
    };
    // The stroke itself shows the window behind.
    EXPECT_EQ(shot.pixel(*canvas + QPoint(160, 100)), Behind);

    // Beside the hole first: a click on the window behind raises it.
    clickAt({160, 200});
    EXPECT_EQ(canvasPresses, 1) << "the click beside the hole did not reach the canvas";
    EXPECT_EQ(behind.presses, 0);
    clickAt({160, 100});
    EXPECT_EQ(behind.presses, 1) << "the click in the hole did not reach the window behind";
    EXPECT_EQ(canvasPresses, 1);
}

}  // namespace
}  // namespace fx
