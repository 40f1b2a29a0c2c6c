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
#include "round_trip.h"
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

const bool onSway = qEnvironmentVariableIsSet("SWAYSOCK");
const QString desktop = qEnvironmentVariable("FENESTRIX_DESKTOP");

// The corner pixel of every `scale`-by-`scale` block: a scaled output draws
// each of the program's picture pixels as such a block.
QImage decimated(const QImage& image, int scale)
{
    if (scale <= 1)
        return image;
    QImage out(image.size() / scale, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, image.pixel(x * scale, y * scale));
    return out;
}

// The output's device pixels to each of the program's, on a side.
int outputScale() { return std::max(1, qEnvironmentVariableIntValue("FENESTRIX_WAYLAND_SCALE")); }

// The whole output, in the window's own pixels; with the cursor if asked
// (grim only).
QImage screenshot(bool withCursor = false)
{
    return decimated(test::desktopScreenshot(withCursor ? QStringList{"-c"} : QStringList{}), outputScale());
}

// `r`, in the program's pixels, in the output's device pixels.
QRect onOutput(QRect r) { return {r.topLeft() * outputScale(), r.size() * outputScale()}; }

// The whole screen once the compositor has taken what the program has drawn.
// It shows that when it next paints its output, which it tells no other
// client: callers read it again until it shows what they expect.
QImage screenNow()
{
    test::roundTrip();
    return screenshot();
}

// The first node of sway's tree that is `wanted`; empty if none is.
QJsonObject swayNode(const std::function<bool(const QJsonObject&)>& wanted)
{
    const QJsonDocument tree = QJsonDocument::fromJson(run("swaymsg", {"-t", "get_tree", "-r"}).toUtf8());
    std::function<QJsonObject(const QJsonObject&)> find = [&](const QJsonObject& node) -> QJsonObject {
        if (wanted(node))
            return node;
        for (const char* key : {"nodes", "floating_nodes"})
            for (const auto& child : node.value(key).toArray())
                if (QJsonObject found = find(child.toObject()); !found.isEmpty())
                    return found;
        return {};
    };
    return find(tree.object());
}

// Where sway put the client area of the window with this title.
QRect placed(const QString& title)
{
    const QJsonObject node = swayNode([&](const QJsonObject& n) { return n.value("name").toString() == title; });
    const QJsonObject r = node.value("rect").toObject(), w = node.value("window_rect").toObject();
    return {r.value("x").toInt() + w.value("x").toInt(), r.value("y").toInt() + w.value("y").toInt(),
            w.value("width").toInt(), w.value("height").toInt()};
}

// The title of the window that has sway's keyboard.
QString swayFocus()
{
    return swayNode([](const QJsonObject& n) { return n.value("focused").toBool(); }).value("name").toString();
}

void swaymsg(const QString& command)
{
    if (onSway)
        run("swaymsg", {command});
}

// Moves the desktop's real pointer: sway's IPC, elsewhere the pointer mover
// the session names (FENESTRIX_POINTER, given "move X Y"), if any.
bool movePointer(QPoint to)
{
    const QString x = QString::number(to.x()), y = QString::number(to.y());
    if (onSway) {
        swaymsg("seat seat0 cursor set " + x + " " + y);
        return true;
    }
    QStringList tool = qEnvironmentVariable("FENESTRIX_POINTER").split(' ', Qt::SkipEmptyParts);
    if (tool.isEmpty())
        return false;
    const QString program = tool.takeFirst();
    run(program, tool << "move" << x << y);
    return true;
}

// Where `content` (a window's client area) is in `shot`, by the points where
// its colour changes: found only where all of them match.
std::optional<QPoint> locate(const QImage& shot, const QImage& content)
{
    std::vector<QPoint> marks;
    for (int y = 0; y < content.height(); y += 2)
        for (int x = 1; x < content.width(); ++x)
            if (content.pixel(x, y) != content.pixel(x - 1, y)) {
                marks.push_back({x, y});
                x += 5;
            }
    if (marks.empty())
        return std::nullopt;
    for (int top = 0; top + content.height() <= shot.height(); ++top)
        for (int left = 0; left + content.width() <= shot.width(); ++left) {
            const QPoint at(left, top);
            if (std::all_of(marks.begin(), marks.end(), [&](QPoint m) {
                    return shot.pixel(at + m) == content.pixel(m) &&
                           shot.pixel(at + m - QPoint(1, 0)) == content.pixel(m - QPoint(1, 0));
                }))
                return at;
        }
    return std::nullopt;
}

// Where the form's client area is in `shot` of the screen: sway says;
// elsewhere it is found by what the window draws, so call it before a punch
// changes that.
QRect placedIn(const QImage& shot, const Form& form)
{
    QWidget& window = test::windowOf(form);
    if (onSway)
        return placed(window.windowTitle());
    const QImage grabbed = window.grab().toImage();
    const QImage content = decimated(grabbed, qRound(grabbed.devicePixelRatio())).convertToFormat(QImage::Format_RGB32);
    const std::optional<QPoint> at = locate(shot, content);
    return at ? QRect(*at, content.size()) : QRect();
}

QRect placed(const Form& form) { return placedIn(onSway ? QImage() : screenNow(), form); }

// The whole window on the screen: the client area and the decoration Qt draws
// around it, if any.
QRect wholeWindow(const Form& form, QRect client)
{
    return client.marginsAdded(test::windowOf(form).windowHandle()->frameMargins());
}

// Files (not hidden ones) anywhere in the folder.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Waits until `area` of the screen passes `shows`; the last look, for the
// checks that follow. The limit only fails the test.
QImage screenWhen(QRect area, const std::function<bool(const QImage&)>& shows)
{
    QImage seen;
    test::waitUntil([&] { return shows(seen = screenNow().copy(area)); }, 20000);
    return seen;
}

QImage screenShowing(QRect area, const QImage& expected)
{
    return screenWhen(area, [&](const QImage& seen) { return test::differences(seen, expected).empty(); });
}

// Waits until `area` of the output, in its own device pixels, is `expected`;
// the last look.
QImage outputShowing(QRect area, const QImage& expected)
{
    QImage seen;
    test::waitUntil(
        [&] {
            test::roundTrip();
            seen = test::desktopScreenshot().copy(area);
            return test::differences(seen, expected).empty();
        },
        20000);
    return seen;
}

// Whether a punch opens (x, y) of `before`, a part of the screen with the
// canvas at `canvas` in it: the canvas's black pixels and the pixel left of
// each run.
bool opened(const QImage& before, QRect canvas, int x, int y)
{
    auto black = [&](int x, int y) { return canvas.contains(x, y) && before.pixel(x, y) == qRgb(0, 0, 0); };
    return black(x, y) || black(x + 1, y);
}

// `before` as it shows once the punch lets the window behind show through;
// or `output`, the same part of the screen in device pixels, `scale` of them
// on a side to each of `before`'s.
QImage punched(const QImage& before, QRect canvas, const QImage& output = {}, int scale = 1)
{
    QImage after = output.isNull() ? before : output;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (opened(before, canvas, x / scale, y / scale))
                after.setPixel(x, y, Behind);
    return after;
}

// Waits until the window is mapped and the program has handled what the
// desktop answered to it: Qt paints and commits a window's first frame as
// it delivers its exposure, and the round trip after it returns once the
// desktop has taken that frame.
bool mapped(const QWidget& window)
{
    const bool exposed =
        test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20000);
    test::roundTrip();
    return exposed;
}

// A window that counts the presses it gets.
struct ClickCounter : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(Behind)); }
};

// Runs `click`, then waits until `presses` counts it. A click is one press,
// given to one window: once it has come, no other window gets it.
bool clickCameTo(const int& presses, const std::function<void()>& click)
{
    const int before = presses;
    click();
    return test::waitUntil([&] { return presses > before; }, 20000);
}

// Counts the presses that reach the canvas, after the canvas's own handler.
void countCanvasPresses(MainForm& f, int& presses)
{
    f.Picture1.MouseDown = [&presses, original = f.Picture1.MouseDown](int b, int sh, float x, float y) {
        ++presses;
        original(b, sh, x, y);
    };
}

// A click beside the hole at (160, 200) of the canvas reaches the canvas, and
// one in it at (160, 100) the window behind, each only that window. Beside
// the hole first: a click on the window behind raises it.
void expectClicksRouted(const std::function<bool(QPoint, const int&)>& clickAt, const int& canvasPresses,
                        const int& behindPresses)
{
    EXPECT_TRUE(clickAt({160, 200}, canvasPresses)) << "the click beside the hole did not reach the canvas";
    EXPECT_EQ(canvasPresses, 1);
    EXPECT_EQ(behindPresses, 0);
    EXPECT_TRUE(clickAt({160, 100}, behindPresses)) << "the click in the hole did not reach the window behind";
    EXPECT_EQ(behindPresses, 1);
    EXPECT_EQ(canvasPresses, 1);
}

// Where the session puts the main window's corner ("X Y" of the whole
// window), if it says.
QStringList sessionPlace() { return qEnvironmentVariable("FENESTRIX_PLACE").split(' ', Qt::SkipEmptyParts); }

// The program's windows over a plain window of one colour.
struct OnDesktop : testing::Test {
    std::string dir = test::tempFolder();
    test::ColourWindow behind{QRect(0, 0, 1500, 1100), Behind};
    Program p;
    MainForm& f = p.Form1;
    // The whole screen as shownOnScreen() last saw it, in the program's
    // pixels and in the output's own, and the main window's client area on it.
    QImage screen, output;
    QRect client;

    // Where the form's client area is in `shot` of the screen; empty where it
    // is not found there.
    virtual QRect clientIn(const QImage& shot, const Form& form) const = 0;
    // The canvas's inner area on the screen.
    QRect canvasOnScreen(QRect client) const { return test::innerInWindow(f.Picture1).translated(client.topLeft()); }

    // Waits until the screen shows the canvas as it is drawn now; where the
    // main window's client area is on it.
    QRect shownOnScreen()
    {
        EXPECT_TRUE(test::waitUntil(
            [&] {
                test::roundTrip();
                output = test::desktopScreenshot();
                screen = decimated(output, outputScale());
                client = clientIn(screen, f);
                return !client.isEmpty() &&
                       test::differences(screen.copy(canvasOnScreen(client)), test::shownImage(f.Picture1)).empty();
            },
            20000))
            << "the canvas as drawn is not on the screen";
        return client;
    }
    // The desktop gives the main window a size at which its canvas is an odd
    // number of pixels wide, as a user's drag may (its picture is then centred
    // on a half pixel); false if it did not come.
    bool sizedForAnOddCanvas()
    {
        QWidget& window = test::windowOf(f);
        const std::shared_ptr<int> resizes = test::countResizeRuns(f);
        const QStringList at = sessionPlace();
        for (int width = 600; width < 604 && test::innerSize(f.Picture1).width() % 2 == 0; ++width) {
            const int before = window.width();
            *resizes = 0;
            run(DESKTOP_WINDOW,
                {"place", "Fenestrix Ver2.0", at.value(0, "40"), at.value(1, "40"), QString::number(width), "480"});
            if (!test::waitUntil([&] { return window.width() != before && *resizes > 0; }, 20000))
                return false;
        }
        return test::innerSize(f.Picture1).width() % 2 == 1;
    }
    // Strokes of both brushes, until the screen shows them; where the main
    // window's client area is.
    QRect paint()
    {
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
        test::click(f.Command8);
        test::Mouse{f.Picture1}.stroke({80, 150}, {80, 260});
        return shownOnScreen();
    }
    // Punches what the screen shows drawn (shownOnScreen()) and waits until
    // it shows the holes over `canvas` (on the screen), the window behind
    // through them; what it shows there then.
    QImage punchShown(QRect canvas)
    {
        const QImage before = screen.copy(canvas);
        test::click(f.Command6);
        const QImage expected = punched(before, QRect(QPoint(0, 0), canvas.size()));
        QImage after = screenShowing(canvas, expected);
        EXPECT_EQ(test::differences(after, expected), "") << "the holes did not reach the screen";
        return after;
    }
    // Where the picture is in the canvas at `canvas` on the screen.
    QRect fittedIn(QRect canvas) const
    {
        return {canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth, f.state.FitHeight};
    }
    // Captures as the user does, saving into the test's folder; the file's path.
    std::string capture()
    {
        std::string path = dir + "/capture.bmp";
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command2);
        return path;
    }
    // Punches what paint() drew and showed, and checks `area` of the screen
    // in every device pixel of the output: exactly the canvas's black pixels,
    // and the pixel left of each run, show the window behind, nothing else
    // changes; then `meanwhile`, with the holes open, which changes nothing
    // on the screen but where `area` is (a move, say); the reset closes every
    // hole.
    void checkPunch(QRect area, QRect canvas, const std::function<QRect(QRect)>& meanwhile = {})
    {
        const int scale = outputScale();
        const QRect inner = canvas.translated(-area.topLeft());
        const QImage before = output.copy(onOutput(area));
        const QImage shown = screen.copy(area);
        // The program's own pixels: Qt's decoration may round its corners.
        const QRect own = onOutput(area & client).translated(-onOutput(area).topLeft());
        int seenThrough = 0;
        for (int y = own.top(); y <= own.bottom(); ++y)
            for (int x = own.left(); x <= own.right(); ++x)
                seenThrough += before.pixel(x, y) == Behind;
        EXPECT_EQ(seenThrough, 0) << "the window behind shows through before the punch";
        test::click(f.Command6);
        const QImage expected = punched(shown, inner, before, scale);
        QImage after = outputShowing(onOutput(area), expected);
        int holes = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                const bool hole = opened(shown, inner, x / scale, y / scale);
                holes += hole;
                ASSERT_EQ(after.pixel(x, y), hole ? Behind : before.pixel(x, y)) << x << ", " << y;
            }
        EXPECT_GT(holes, 180 * 15 * scale * scale);
        if (meanwhile) {
            area = meanwhile(area);
            after = outputShowing(onOutput(area), expected);
            EXPECT_EQ(test::differences(after, expected), "") << "the window with its holes changed on its way";
        }

        test::click(f.Command1);
        EXPECT_EQ(test::differences(outputShowing(onOutput(area), before), before), "")
            << "the reset closes every hole";
    }
    // Both canvases, their borders too, end inside their windows' client
    // areas, with the background window shown.
    void checkCanvasesInside()
    {
        test::typeIntoNextFileDialog(
            QString::fromStdString(test::writePicture(dir, "back.bmp", test::blocks(400, 300, 25), "BMP")));
        test::click(f.Command12);
        // The canvases are laid out for the sizes the desktop gives.
        ASSERT_TRUE(mapped(test::windowOf(p.forms.Form3()))) << "the background window was not shown";
        for (const auto& [form, box] : {std::pair<const Form*, const PictureBox*>{&f, &f.Picture1},
                                        {&p.forms.Form3(), &p.forms.Form3().Picture1}}) {
            const QRect inner = test::innerInWindow(*box);
            const QRect client = test::windowOf(*form).rect();
            EXPECT_TRUE(client.contains(inner.adjusted(-1, -1, 1, 1)))
                << test::windowOf(*form).windowTitle().toStdString() << ": the canvas's " << inner.x() << ", "
                << inner.y() << " " << inner.width() << "x" << inner.height() << " in a client area of "
                << client.width() << "x" << client.height();
        }
    }
    // A click in a hole reaches a window behind that counts its presses,
    // which then comes forward with the keyboard, and one beside the hole
    // the canvas; with the desktop's real pointer.
    void checkClicksThroughAHole()
    {
        QStringList tool = qEnvironmentVariable("FENESTRIX_POINTER").split(' ', Qt::SkipEmptyParts);
        if (tool.isEmpty())
            GTEST_SKIP() << "the session has no pointer mover";
        const QString program = tool.takeFirst();
        ClickCounter counter;
        counter.setAttribute(Qt::WA_QuitOnClose, false);
        counter.showMaximized();
        // The desktop shows a new window when it has placed it, on top and with
        // the keyboard: only then is a raise of the main window not undone.
        ASSERT_TRUE(mapped(counter)) << "the window behind was not shown";
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &counter; }, 20000))
            << "the desktop did not give the window behind the keyboard";
        run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &test::windowOf(f); }, 20000))
            << "the desktop did not give the main window the keyboard";
        int canvasPresses = 0;
        countCanvasPresses(f, canvasPresses);
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
        // Found by what it draws now: raised over the window behind, the stroke shown.
        const QRect client = shownOnScreen();
        ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
        punchShown(canvasOnScreen(client));
        canvasPresses = 0;  // the stroke's own press
        auto clickAt = [&](QPoint inner, const int& presses) {
            const QPoint at = canvasOnScreen(client).topLeft() + inner;
            return clickCameTo(presses, [&] {
                run(program, QStringList(tool) << "click" << QString::number(at.x()) << QString::number(at.y()));
            });
        };
        expectClicksRouted(clickAt, canvasPresses, counter.presses);
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &counter; }, 20000))
            << "the window behind, clicked through the hole, did not get the keyboard";

        // Once the holes are closed, the same click reaches the canvas.
        run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &test::windowOf(f); }, 20000))
            << "the desktop did not give the main window the keyboard";
        test::click(f.Command1);
        const QRect canvas = canvasOnScreen(client);
        EXPECT_EQ(test::differences(screenShowing(canvas, test::shownImage(f.Picture1)), test::shownImage(f.Picture1)),
                  "")
            << "the reset did not close the holes on the screen";
        EXPECT_TRUE(clickAt({160, 100}, canvasPresses)) << "after the reset the click did not reach the canvas";
        EXPECT_EQ(counter.presses, 1);
    }
};

struct Wayland : OnDesktop {
    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << "not on Wayland";
        ASSERT_TRUE(mapped(test::windowOf(f))) << "the window was not shown";
        // Away from the windows, in a corner that starts nothing.
        const QStringList size = qEnvironmentVariable("FENESTRIX_WAYLAND_SIZE").split('x');
        movePointer(onSway || size.size() != 2 ? QPoint(0, 0) : QPoint(size[0].toInt() - 1, size[1].toInt() - 1));
        // A session of several outputs says where the main window goes (its
        // whole window's corner, "X Y"): on another output, or across two.
        // The window behind then covers the whole desktop.
        const QStringList at = sessionPlace();
        if (at.size() == 2 && size.size() == 2) {
            run(DESKTOP_WINDOW, {"place", test::ColourWindow::Title, "0", "0", size[0], size[1]});
            run(DESKTOP_WINDOW, {"moveto", "Fenestrix Ver2.0", at[0], at[1]});
            run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
            ASSERT_TRUE(test::waitUntil([&] { return placed(f).x() >= at[0].toInt(); }, 20000))
                << "the desktop did not move the window";
        }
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

// The whole output once it has taken what the program drew: two looks
// alike, after the desktop has taken the program's last frame, that pass
// `shows`.
QImage settledOutput(const std::function<bool(const QImage&)>& shows)
{
    QImage last, seen;
    test::waitUntil(
        [&] {
            test::roundTrip();
            last = std::exchange(seen, test::desktopScreenshot());
            return seen == last && shows(seen);
        },
        20000);
    return seen;
}

// Where the compositor scales the window's pixels again, one canvas pixel
// covers one and a half device pixels: the punch may change a device pixel
// only where it shows some of a canvas pixel that becomes a hole, every such
// pixel's middle shows the window behind, the capture holds a pixel the
// screen shows inside each canvas pixel, and the reset puts back the whole
// output.
TEST_F(Wayland, AtAFractionalScaleTheHolesAreOnlyOverBlackPixelsAndTheCaptureIsTheScreen)
{
    const double scale = qEnvironmentVariable("FENESTRIX_WAYLAND_SCALE").toDouble();
    if (scale == std::floor(scale))
        GTEST_SKIP() << "runs at a fractional scale";
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
    test::click(f.Command8);
    test::Mouse{f.Picture1}.stroke({80, 150}, {80, 260});
    const QImage canvas = test::shownImage(f.Picture1);
    QRect opening;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = -1; x < canvas.width(); ++x)
            if (opened(canvas, canvas.rect(), x, y))
                opening |= QRect(x, y, 1, 1);
    auto blackShown = [](const QImage& shot) {
        long black = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                black += shot.pixel(x, y) == qRgb(0, 0, 0);
        return black;
    };
    // The strokes are on the screen: far more black than the borders.
    const QImage before = settledOutput([&](const QImage& shot) { return blackShown(shot) > 4000; });
    test::click(f.Command6);
    const QImage after = settledOutput([&](const QImage& shot) { return shot != before; });
    ASSERT_EQ(after.size(), before.size());
    QRect changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty()) << "the punch changed nothing on the screen";

    // Device pixels of the output that are not over an opening, and the
    // openings whose middle does not show the window behind, with the
    // canvas's corner at `corner` of the output.
    auto faults = [&](QPoint corner) {
        long faults = 0;
        // The canvas pixels a device pixel shows some of, allowing a device
        // pixel either side for the compositor's filter.
        auto over = [&](int device, int origin) {
            return std::pair(static_cast<int>(std::floor((device - origin - 1) / scale)),
                             static_cast<int>(std::floor((device - origin + 2) / scale)));
        };
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x) {
                if (after.pixel(x, y) == before.pixel(x, y))
                    continue;
                const auto [x0, x1] = over(x, corner.x());
                const auto [y0, y1] = over(y, corner.y());
                bool any = false;
                for (int cy = y0; cy <= y1 && !any; ++cy)
                    for (int cx = x0; cx <= x1 && !any; ++cx)
                        any = opened(canvas, canvas.rect(), cx, cy);
                faults += !any;
            }
        // Inside an opening the window behind shows as it is; at its edge
        // the compositor blends it with the pixel beside.
        auto inside = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (!opened(canvas, canvas.rect(), x + dx, y + dy))
                        return false;
            return true;
        };
        for (int y = opening.top(); y <= opening.bottom(); ++y)
            for (int x = opening.left(); x <= opening.right(); ++x)
                if (inside(x, y))
                    faults += after.pixel(corner + QPoint(centreSample(x, scale), centreSample(y, scale))) != Behind;
        return faults;
    };
    // The canvas's corner on the output, from where the holes are; the
    // compositor puts it on a whole device pixel.
    const QPoint near(qRound(changed.x() - opening.x() * scale), qRound(changed.y() - opening.y() * scale));
    QPoint corner = near;
    long fewest = LONG_MAX;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (const long n = faults(near + QPoint(dx, dy)); n < fewest) {
                fewest = n;
                corner = near + QPoint(dx, dy);
            }
    EXPECT_EQ(fewest, 0) << "pixels changed away from the black ones, or holes that do not show the window behind";

    test::click(f.Command1);
    const QImage reset = settledOutput([&](const QImage& shot) { return shot == before; });
    EXPECT_EQ(test::differences(reset, before), "") << "the reset closes every hole";

    // Punched again, the screen as before the reset; the capture then.
    test::click(f.Command6);
    EXPECT_EQ(test::differences(settledOutput([&](const QImage& shot) { return shot == after; }), after), "")
        << "a second punch shows other holes";
    // Said instead of saving, where the program did not find its window.
    QString told, title;
    test::answerNextMessageBox(&told, &title);
    const std::string path = capture();
    ASSERT_EQ(told.toStdString(), "");
    const QImage saved = test::readPicture(path);
    ASSERT_EQ(saved.size(), QSize(f.state.FitWidth, f.state.FitHeight));
    const QPoint fit(CentreOffset(canvas.width(), f.state.FitWidth), CentreOffset(canvas.height(), f.state.FitHeight));
    long notShown = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) {
            const QPoint at = fit + QPoint(x, y);
            const int x0 = corner.x() + static_cast<int>(std::floor(at.x() * scale));
            const int x1 = corner.x() + static_cast<int>(std::ceil((at.x() + 1) * scale)) - 1;
            const int y0 = corner.y() + static_cast<int>(std::floor(at.y() * scale));
            const int y1 = corner.y() + static_cast<int>(std::ceil((at.y() + 1) * scale)) - 1;
            bool shown = false;
            for (int sy = y0; sy <= y1 && !shown; ++sy)
                for (int sx = x0; sx <= x1 && !shown; ++sx)
                    shown = after.pixel(sx, sy) == saved.pixel(x, y);
            notShown += !shown;
        }
    EXPECT_EQ(notShown, 0) << "capture pixels that the screen does not show there";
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

// The program as an X11 client of the desktop's XWayland, run as the desktop's
// own user: X11 says where the window is, the desktop's own screenshot tool
// what the screen shows.
struct XWayland : OnDesktop {
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb" || !qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
            GTEST_SKIP() << "runs on XWayland";
        ASSERT_TRUE(mapped(test::windowOf(f))) << "the window was not shown";
    }
    QRect clientIn(const QImage&, const Form& form) const override { return test::clientOnRoot(form); }
};

TEST_F(XWayland, TheHolesShowTheWindowBehindExactlyOverTheBlackPixels)
{
    const QRect canvas = canvasOnScreen(paint());
    checkPunch(canvas, canvas);
}

TEST_F(XWayland, MovingTheWindowWithHolesOpenChangesNothingOnIt)
{
    ASSERT_TRUE(sizedForAnOddCanvas()) << "the desktop did not give the window its new size";
    const QRect client = paint();
    checkPunch(wholeWindow(f, client), canvasOnScreen(client), [](QRect area) {
        run(DESKTOP_WINDOW, {"move", "Fenestrix Ver2.0", "100", "50"});
        return area.translated(100, 50);
    });
}

TEST_F(XWayland, TheCaptureIsWhatTheScreenShows)
{
    const QRect canvas = canvasOnScreen(paint());
    const QRect fitted = fittedIn(canvas);
    const QImage shown = punchShown(canvas).copy(fitted.translated(-canvas.topLeft()));
    const std::string path = capture();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << "nothing was captured";
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
}

TEST_F(XWayland, BothCanvasesEndInsideTheirWindows) { checkCanvasesInside(); }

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

// The desktop's screenshot portal played by fake_portal, one way of answering
// for each case, on the session's own bus.
struct FakePortal {
    QProcess process;
    explicit FakePortal(const QStringList& how)
    {
        process.start(qEnvironmentVariable("FENESTRIX_FAKE_PORTAL"), how);
        test::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 5000);
        EXPECT_EQ(process.readLine().trimmed().toStdString(), "ready");
    }
    ~FakePortal() { end(); }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    bool called() { return process.waitForReadyRead(0) || process.canReadLine(); }
    void end()
    {
        process.kill();
        process.waitForFinished();
    }
};

// Runs on Wayland and under XWayland, whose X clients the portal serves too.
struct Portal : testing::Test {
    std::string dir = test::tempFolder();
    Program p;
    MainForm& f = p.Form1;

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("FENESTRIX_FAKE_PORTAL"))
            GTEST_SKIP() << "runs with fake_portal";
        ASSERT_TRUE(test::waitUntil([] { return !placed("Fenestrix Ver2.0").isEmpty(); }, 20000))
            << "the window is not on the screen";
        swaymsg("seat seat0 cursor set 0 0");
        punch();
    }
    // Holes, so that the capture needs the screen.
    void punch()
    {
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
        test::click(f.Command6);
        // On the screen as drawn, the hole in the stroke included: neither
        // the stroke's black nor the canvas's white from before it.
        ASSERT_TRUE(test::waitUntil([&] {
            const QRect on = fitted();
            const QPoint corner(CentreOffset(test::innerSize(f.Picture1).width(), f.state.FitWidth),
                                CentreOffset(test::innerSize(f.Picture1).height(), f.state.FitHeight));
            const QImage shot = screenNow();
            const QRgb hole = shot.pixel(on.topLeft() - corner + QPoint(40, 60));
            return shot.pixel(on.topLeft()) == test::shownImage(f.Picture1).pixel(corner) && hole != qRgb(0, 0, 0) &&
                   hole != qRgb(255, 255, 255);
        }));
    }
    // The fitted rectangle on the screen.
    QRect fitted() const
    {
        const QRect canvas = test::innerInWindow(f.Picture1).translated(placed("Fenestrix Ver2.0").topLeft());
        return {canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth, f.state.FitHeight};
    }
    // Runs the capture, which is to say why it cannot: what it said.
    QString captureTold()
    {
        QString text, title;
        test::answerNextMessageBox(&text, &title);
        test::click(f.Command2);
        EXPECT_EQ(title.toStdString(), "注意");
        return text;
    }
};

TEST_F(Portal, TheUserHearsWhyThereIsNoScreenshot)
{
    struct Case {
        const char* name;
        QStringList how;
        std::vector<const char*> told;
    };
    const std::vector<Case> cases = {
        {"the user cancelled", {"answer", "1"}, {"画面の取り込みは取り消されました。"}},
        {"the desktop could not take it", {"answer", "2"}, {"デスクトップが画面を取り込めませんでした。"}},
        {"the desktop refused, as its permission store says", {"answer", "2", "refused"}, {"許可していません", "設定"}},
        {"the portal is not there", {}, {"ポータル", "ありません"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakePortal> portal;
        if (!c.how.isEmpty())
            portal.emplace(c.how);
        const QString told = captureTold();
        for (const char* part : c.told)
            EXPECT_TRUE(told.contains(QString::fromUtf8(part))) << told.toStdString();
        EXPECT_TRUE(f.state.SavePath.empty());
    }
}

// The portal's answer is awaited however long it takes (a permission question
// on the desktop), the windows repaint meanwhile, and a portal that goes away
// ends the wait with a word; also when it never answered the call itself.
TEST_F(Portal, TheWaitKeepsTheWindowsPaintedUntilThePortalAnswersOrGoesAway)
{
    // Another window of the program's, to be repainted while it waits.
    struct Shown : QWidget {
        QRgb colour = qRgb(200, 30, 30);
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(colour)); }
    } other;
    other.setWindowTitle("repainted");
    other.setAttribute(Qt::WA_QuitOnClose, false);
    other.resize(120, 80);
    other.show();
    ASSERT_TRUE(test::waitUntil([&] { return !placed("repainted").isEmpty(); }, 20000)) << "the window is not shown";
    ASSERT_TRUE(test::waitUntil([&] { return screenNow().pixel(placed("repainted").center()) == other.colour; }, 20000))
        << "the window's first colour is not on the screen";
    struct Case {
        const char* how;
        int waitMs;
        QRgb colour;
    };
    const std::shared_ptr<int> resizes = test::countResizeRuns(f);
    int width = 700;
    for (const Case c : {Case{"silent", 1000, qRgb(30, 200, 30)}, Case{"hold", 11000, qRgb(30, 30, 200)}}) {
        SCOPED_TRACE(c.how);
        width += 40;
        punch();
        FakePortal portal({c.how});
        QRgb shownMeanwhile = 0;
        bool calledMeanwhile = false;
        bool sizeCameMeanwhile = false;
        int resizedMeanwhile = -1;
        // The window changes while the capture waits, as a window that shows
        // something running does.
        QTimer change;
        QObject::connect(&change, &QTimer::timeout, [&] {
            other.colour = c.colour;
            other.update();
        });
        // Bound to `change`: a capture that returns early leaves no timer
        // behind to run on this case's locals.
        QTimer::singleShot(c.waitMs - 800, &change, [&] { change.start(100); });
        QTimer::singleShot(c.waitMs, &change, [&] {
            calledMeanwhile = portal.called();
            const QRect at = placed("repainted");
            test::waitUntil([&] { return (shownMeanwhile = screenNow().pixel(at.center())) == c.colour; }, 20000);
            // A new size from the desktop is laid out after the command, not
            // in the middle of it.
            *resizes = 0;
            swaymsg(QString("[title=\"^Fenestrix Ver2.0$\"] resize set %1 560").arg(width));
            sizeCameMeanwhile = test::waitUntil([&] { return test::windowOf(f).size() == QSize(width, 560); }, 20000);
            // The new size has come, and with it the run of the handler that
            // the wait holds back; one put off to a posted event or a zero
            // timer would come within a round trip.
            test::roundTrip();
            resizedMeanwhile = *resizes;
            portal.end();
        });
        const QString told = captureTold();
        EXPECT_TRUE(calledMeanwhile) << "the capture did not wait for the portal";
        EXPECT_EQ(shownMeanwhile, c.colour) << "the windows were not repainted while it waited";
        EXPECT_TRUE(told.contains("途中で終了")) << told.toStdString();
        EXPECT_TRUE(sizeCameMeanwhile) << "the desktop's new size did not come while it waited";
        EXPECT_EQ(resizedMeanwhile, 0);
        EXPECT_TRUE(test::waitUntil([&] { return *resizes > 0; })) << "the new size was never laid out";
    }
}

TEST_F(Portal, OnlyTheFileThePortalMadeForTheCallIsRemoved)
{
    const QString made = QString::fromStdString(dir + "/Screenshot.png");
    const QString before = QString::fromStdString(dir + "/Screenshot-1.png");
    const QString link = QString::fromStdString(dir + "/Screenshot-2.png");
    run("grim", {before});
    QFile old(before);
    old.open(QIODevice::ReadWrite);
    old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    old.close();
    struct Case {
        const char* name;
        QStringList how;
        std::vector<std::pair<QString, bool>> kept;
    };
    const std::vector<Case> cases = {
        {"a file the portal wrote for the call", {"shoot", made}, {{made, false}, {before, true}}},
        {"a file that was there before the call", {"give", before}, {{before, true}}},
        {"a link to the portal's file", {"link", made, link}, {{made, true}, {link, true}}},
    };
    const QImage shown = screenshot().copy(fitted());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortal portal(c.how);
        // The last case's file dialog gone from the screen again.
        ASSERT_EQ(test::differences(screenShowing(fitted(), shown), shown), "");
        const std::string path = dir + "/capture-" + c.how.front().toStdString() + ".bmp";
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command2);
        // The capture is the screen, over the whole fitted picture.
        EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
        for (const auto& [file, kept] : c.kept)
            EXPECT_EQ(QFileInfo::exists(file) || QFileInfo(file).isSymLink(), kept) << file.toStdString();
        QFile::remove(made);
    }
}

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

// A click in a hole reaches the window behind, one beside it the canvas, with
// the desktop's real pointer.
TEST_F(Wayland, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    if (onSway)
        GTEST_SKIP() << "sway 1.7 passes a click in a hole on to no window";
    checkClicksThroughAHole();
}

TEST_F(XWayland, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas) { checkClicksThroughAHole(); }

// The whole of weston's output, as its X11 backend's window shows it.
QImage westonScreen()
{
    static const QString file = QString::fromStdString(test::tempFolder()) + "/weston.png";
    run("import", {"-window", qEnvironmentVariable("FENESTRIX_WESTON_WINDOW"), file});
    QImage screen = QImage(file).convertToFormat(QImage::Format_RGB32);
    QFile::remove(file);
    return screen;
}

// Waits until weston's screen passes `shows`; the last look.
QImage westonScreenWhen(const std::function<bool(const QImage&)>& shows)
{
    QImage seen;
    test::waitUntil(
        [&] {
            test::roundTrip();
            return shows(seen = westonScreen());
        },
        20000);
    return seen;
}

// On weston: a maximised window behind that counts its presses, and the
// program's windows over it.
class Weston : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("FENESTRIX_WESTON_WINDOW"))
            GTEST_SKIP() << "runs on weston";
        behind.setAttribute(Qt::WA_QuitOnClose, false);
        behind.showMaximized();
        ASSERT_TRUE(mapped(behind)) << "the window behind was not shown";
        program.emplace();
        ASSERT_TRUE(mapped(test::windowOf(program->Form1))) << "the window was not shown";
    }
    ClickCounter behind;
    std::optional<Program> program;
};

// Qt draws its own decoration around the window on weston, and the window's
// region counts it in: a punch changes the screen exactly over the canvas's
// black runs and the pixel left of each, nowhere else on the window or its
// decoration, and the reset puts back every pixel.
TEST_F(Weston, APunchChangesTheWholeWindowExactlyOverTheBlackPixelsAndTheResetRestoresIt)
{
    MainForm& f = program->Form1;
    ASSERT_FALSE(test::frameOf(f).isNull()) << "no decoration of Qt's own";
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
    test::click(f.Command8);
    test::Mouse{f.Picture1}.stroke({100, 20}, {100, 240});
    const QImage canvas = test::shownImage(f.Picture1);
    std::optional<QPoint> corner;
    const QImage before = westonScreenWhen([&](const QImage& seen) {
        corner = canvasCorner(seen, canvas.size());
        return corner && test::differences(seen.copy(QRect(*corner, canvas.size())), canvas).empty();
    });
    ASSERT_TRUE(corner) << "the canvas is not on the screen";
    ASSERT_EQ(test::differences(before.copy(QRect(*corner, canvas.size())), canvas), "")
        << "the strokes did not reach the screen";
    auto black = [&](QPoint at) { return canvas.rect().contains(at) && canvas.pixel(at) == qRgb(0, 0, 0); };

    test::click(f.Command6);
    const QImage expected = punched(before, QRect(*corner, canvas.size()));
    const QImage after = westonScreenWhen([&](const QImage& seen) { return seen == expected; });
    ASSERT_EQ(after.size(), before.size());
    int holes = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QPoint inCanvas = QPoint(x, y) - *corner;
            const bool hole = black(inCanvas) || black(inCanvas + QPoint(1, 0));
            holes += hole;
            ASSERT_EQ(after.pixel(x, y), hole ? Behind : before.pixel(x, y)) << x << ", " << y;
        }
    EXPECT_GT(holes, 200 * 15);

    test::click(f.Command1);
    EXPECT_EQ(test::differences(westonScreenWhen([&](const QImage& seen) { return seen == before; }), before), "")
        << "the reset closes every hole";
}

// Weston routes a click by the window's input region: a click in a hole
// reaches the window behind, one beside it the canvas. (Sway 1.7 does not
// pass a click in a hole on to any window.)
TEST_F(Weston, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    MainForm& f = program->Form1;
    int canvasPresses = 0;
    countCanvasPresses(f, canvasPresses);
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
    test::click(f.Command6);
    canvasPresses = 0;  // the stroke's own press

    // Until the stroke shows the window behind: the punch has reached the screen.
    std::optional<QPoint> canvas;
    const QImage shot = westonScreenWhen([&](const QImage& seen) {
        canvas = canvasCorner(seen, test::innerSize(f.Picture1));
        return canvas && seen.pixel(*canvas + QPoint(160, 100)) == Behind;
    });
    ASSERT_TRUE(canvas) << "the canvas is not on the screen";
    // Weston takes a pointer position as the pointer enters its output: it
    // comes in from just outside every time.
    const QStringList outside = {QString::number(shot.width()), QString::number(shot.height())};
    auto clickAt = [&](QPoint inner, const int& presses) {
        const QPoint at = *canvas + inner;
        return clickCameTo(presses, [&] {
            run("xdotool", {"mousemove", outside[0], outside[1]});
            run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        });
    };
    // The stroke itself shows the window behind.
    EXPECT_EQ(shot.pixel(*canvas + QPoint(160, 100)), Behind);
    expectClicksRouted(clickAt, canvasPresses, behind.presses);
}

}  // namespace
}  // namespace fx
