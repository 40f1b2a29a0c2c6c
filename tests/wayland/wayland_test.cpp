// The program's real windows on a Wayland desktop (headless sway, GNOME Shell
// or KWin, each with its screenshot portal): what the screen shows is read
// with the desktop's own screenshot tool, where a window is with sway's IPC
// or, elsewhere, by finding the window's pixels on the screen, since a Wayland
// client is not told.
#include <gtest/gtest.h>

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
#include <optional>

#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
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

// The desktop's reference screenshot tool, given the file to write: grim on
// sway, the session names another (FENESTRIX_SCREENSHOT) elsewhere.
QStringList screenshotCommand()
{
    const QStringList named = qEnvironmentVariable("FENESTRIX_SCREENSHOT").split(' ', Qt::SkipEmptyParts);
    return named.isEmpty() ? QStringList{"grim"} : named;
}

// The whole output, in the window's own pixels; with the cursor if asked
// (grim only).
QImage screenshot(bool withCursor = false)
{
    const QString file = QString::fromStdString(test::tempFolder()) + "/screen.png";
    QStringList command = screenshotCommand();
    const QString program = command.takeFirst();
    if (withCursor)
        command << "-c";
    run(program, command << file);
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
            for (const auto& child : node.value(key).toArray())
                if (QRect found = find(child.toObject()); !found.isEmpty())
                    return found;
        return {};
    };
    return find(tree.object());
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

// Where the form's client area is on the screen: sway says; elsewhere it is
// found by what the window draws, so call it before a punch changes that.
QRect placed(const Form& form)
{
    QWidget& window = test::windowOf(form);
    if (onSway)
        return placed(window.windowTitle());
    const QImage content = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::optional<QPoint> at = locate(screenshot(), content);
    return at ? QRect(*at, content.size()) : QRect();
}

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

// The program's windows over a plain window of one colour.
struct OnDesktop : testing::Test {
    std::string dir = test::tempFolder();
    test::ColourWindow behind{QRect(0, 0, 1500, 1100), Behind};
    Program p;
    MainForm& f = p.Form1;

    void paint()
    {
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
        test::click(f.Command8);
        test::Mouse{f.Picture1}.stroke({80, 150}, {80, 260});
        test::settle(300);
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
        test::settle();
        return path;
    }
    // Punches what paint() drew and checks `area` of the screen: exactly the
    // canvas's black pixels, and the pixel left of each run, show the window
    // behind, nothing else changes; the reset closes every hole.
    void checkPunch(QRect area, QRect canvas)
    {
        const QRect inner = canvas.translated(-area.topLeft());
        const QImage before = screenshot().copy(area);
        test::click(f.Command6);
        test::settle(400);
        const QImage after = screenshot().copy(area);
        auto black = [&](int x, int y) { return inner.contains(x, y) && before.pixel(x, y) == qRgb(0, 0, 0); };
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
        EXPECT_EQ(test::differences(screenshot().copy(area), before), "") << "the reset closes every hole";
    }
    // Both canvases, their borders too, end inside their windows' client
    // areas, with the background window shown.
    void checkCanvasesInside()
    {
        test::typeIntoNextFileDialog(
            QString::fromStdString(test::writePicture(dir, "back.bmp", test::blocks(400, 300, 25), "BMP")));
        test::click(f.Command12);
        test::settle(400);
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
};

struct Wayland : OnDesktop {
    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << "not on Wayland";
        test::settle(300);
        // Away from the windows, in a corner that starts nothing.
        const QStringList size = qEnvironmentVariable("FENESTRIX_WAYLAND_SIZE").split('x');
        movePointer(onSway || size.size() != 2 ? QPoint(0, 0) : QPoint(size[0].toInt() - 1, size[1].toInt() - 1));
    }
    // The canvas's inner area on the screen.
    QRect canvasOnScreen(QRect client) const { return test::innerInWindow(f.Picture1).translated(client.topLeft()); }
};

TEST_F(Wayland, TheHolesShowTheWindowBehindExactlyOverTheBlackPixels)
{
    paint();
    const QRect client = placed(f);
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(canvasOnScreen(client), canvasOnScreen(client));
}

TEST_F(Wayland, APunchChangesNothingElseInTheWholeWindow)
{
    paint();
    const QRect client = placed(f);
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    checkPunch(wholeWindow(f, client), canvasOnScreen(client));
}

// A capture started while the pointer rests over the canvas (from the
// keyboard, or an accessibility tool) saves the picture, not the pointer,
// although some desktops' screenshots show the pointer (KDE's, sway's).
TEST_F(Wayland, APointerOverTheCanvasIsNotInTheCapture)
{
    paint();
    const QRect client = placed(f);
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    test::click(f.Command6);
    test::settle(400);
    const QRect canvas = canvasOnScreen(client);
    const QRect fitted = fittedIn(canvas);
    const QImage shown = screenshot().copy(fitted);  // the pointer is parked away from the window
    if (!movePointer(canvas.center()))
        GTEST_SKIP() << "the session has no pointer mover";
    test::settle(300);
    if (onSway) {
        ASSERT_NE(test::differences(screenshot().copy(fitted), shown), "") << "sway's screenshots show the pointer";
    }
    const std::string path = capture();
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
}

TEST_F(Wayland, BothCanvasesEndInsideTheirWindows) { checkCanvasesInside(); }

// GNOME answers a capture the user has refused before (its permission store
// holds "no") with response 2, as it answers a failure: the user hears that
// it was refused, and where to allow it.
TEST_F(Wayland, AStoredRefusalIsToldAsARefusal)
{
    if (qEnvironmentVariable("FENESTRIX_PERMISSION") != "no")
        GTEST_SKIP() << "runs where the desktop has stored a refusal";
    paint();
    test::click(f.Command6);
    test::settle(400);
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    test::settle();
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
    paint();
    test::click(f.Command6);
    test::settle(400);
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
    test::settle();
    test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "back.bmp", background, "BMP")));
    test::click(f.Command12);
    test::settle(400);
    // The user puts the background window behind the main window.
    run(DESKTOP_WINDOW, {"place", "Fenestrix", "0", "0", "1500", "1100"});
    test::settle(500);
    const QRect backClient = placed(p.forms.Form3());
    run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
    test::settle(500);
    paint();
    const QRect client = placed(f);
    ASSERT_FALSE(backClient.isEmpty() || client.isEmpty()) << "the windows are not on the screen";
    const QRect back = test::innerInWindow(p.forms.Form3().Picture1).translated(backClient.topLeft());
    test::click(f.Command6);
    test::settle(400);
    const QRect canvas = canvasOnScreen(client);
    const QRect fitted = fittedIn(canvas);
    const QImage shown = screenshot().copy(fitted);
    const std::string path = capture();
    const QImage saved = test::readPicture(path);
    EXPECT_EQ(test::differences(saved, shown), "");
    // Through the holes: the background window's picture, not the window behind it.
    int fromBackground = 0;
    const FittedSize backFit = FitPicture(p.forms.Form3().Picture1, p.forms.Form3().source);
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

// The program as an X11 client of the desktop's XWayland, run as the desktop's
// own user: X11 says where the window is, the desktop's own screenshot tool
// what the screen shows.
struct XWayland : OnDesktop {
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb" || !qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
            GTEST_SKIP() << "runs on XWayland";
        test::settle(300);
    }
};

TEST_F(XWayland, TheHolesShowTheWindowBehindExactlyOverTheBlackPixels)
{
    paint();
    const QRect canvas = test::innerOnRoot(f.Picture1);
    checkPunch(canvas, canvas);
}

TEST_F(XWayland, TheCaptureIsWhatTheScreenShows)
{
    paint();
    test::click(f.Command6);
    test::settle(400);
    const QRect canvas = test::innerOnRoot(f.Picture1);
    const QRect fitted = fittedIn(canvas);
    const QImage shown = screenshot().copy(fitted);
    const std::string path = capture();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << "nothing was captured";
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
}

TEST_F(XWayland, BothCanvasesEndInsideTheirWindows) { checkCanvasesInside(); }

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
    if (!onSway)
        GTEST_SKIP() << "drives sway's own seat (wtype, swaymsg)";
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
    EXPECT_EQ(test::differences(screenshot().copy(canvasOnScreen(placed(f))), expected()), "");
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
        if (diameter == 20) {
            EXPECT_NE(seen.second, qRgb(0, 0, 0)) << "an outline: the middle is clear";
        }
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
        test::settle(300);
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
            const QImage shot = screenshot();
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
        test::settle();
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
    test::waitUntil([&] { return !placed("repainted").isEmpty(); });
    test::settle(300);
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
        bool waiting = true;
        QRgb shownMeanwhile = 0;
        bool calledMeanwhile = false;
        int resizedMeanwhile = -1;
        // The window changes while the capture waits, as a window that shows
        // something running does.
        QTimer change;
        QObject::connect(&change, &QTimer::timeout, [&] {
            other.colour = c.colour;
            other.update();
        });
        QTimer::singleShot(c.waitMs - 800, [&] { change.start(100); });
        QTimer::singleShot(c.waitMs, [&] {
            calledMeanwhile = waiting && portal.called();
            const QRect at = placed("repainted");
            test::waitUntil([&] { return (shownMeanwhile = screenshot().pixel(at.center())) == c.colour; }, 2000);
            // A new size from the desktop is laid out after the command, not
            // in the middle of it.
            *resizes = 0;
            swaymsg(QString("[title=\"^Fenestrix Ver2.0$\"] resize set %1 560").arg(width));
            test::settle(500);
            resizedMeanwhile = *resizes;
            portal.end();
        });
        const QString told = captureTold();
        waiting = false;
        EXPECT_TRUE(calledMeanwhile) << "the capture did not wait for the portal";
        EXPECT_EQ(shownMeanwhile, c.colour) << "the windows were not repainted while it waited";
        EXPECT_TRUE(told.contains("途中で終了")) << told.toStdString();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortal portal(c.how);
        const QImage shown = screenshot().copy(fitted());
        const std::string path = dir + "/capture-" + c.how.front().toStdString() + ".bmp";
        test::typeIntoNextFileDialog(QString::fromStdString(path));
        test::click(f.Command2);
        test::settle();
        // The capture is the screen, over the whole fitted picture.
        EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
        for (const auto& [file, kept] : c.kept)
            EXPECT_EQ(QFileInfo::exists(file) || QFileInfo(file).isSymLink(), kept) << file.toStdString();
        QFile::remove(made);
    }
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

// A click in a hole reaches the window behind, one beside it the canvas, with
// the desktop's real pointer.
TEST_F(Wayland, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    if (onSway)
        GTEST_SKIP() << "sway 1.7 passes a click in a hole on to no window";
    QStringList tool = qEnvironmentVariable("FENESTRIX_POINTER").split(' ', Qt::SkipEmptyParts);
    if (tool.isEmpty())
        GTEST_SKIP() << "the session has no pointer mover";
    const QString program = tool.takeFirst();
    ClickCounter counter;
    counter.setAttribute(Qt::WA_QuitOnClose, false);
    counter.showMaximized();
    test::settle(500);
    run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
    test::settle(500);
    int canvasPresses = 0;
    f.Picture1.MouseDown = [&, original = f.Picture1.MouseDown](int b, int sh, float x, float y) {
        ++canvasPresses;
        original(b, sh, x, y);
    };
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
    test::settle(300);
    const QRect client = placed(f);
    ASSERT_FALSE(client.isEmpty()) << "the window is not on the screen";
    test::click(f.Command6);
    test::settle(500);
    canvasPresses = 0;  // the stroke's own press
    auto clickAt = [&](QPoint inner) {
        const QPoint at = canvasOnScreen(client).topLeft() + inner;
        run(program, QStringList(tool) << "click" << QString::number(at.x()) << QString::number(at.y()));
        test::settle(400);
    };
    // Beside the hole first: a click on the window behind raises it.
    clickAt({160, 200});
    EXPECT_EQ(canvasPresses, 1) << "the click beside the hole did not reach the canvas";
    EXPECT_EQ(counter.presses, 0);
    clickAt({160, 100});
    EXPECT_EQ(counter.presses, 1) << "the click in the hole did not reach the window behind";
    EXPECT_EQ(canvasPresses, 1);
}

// The whole of weston's output, as its X11 backend's window shows it.
QImage westonScreen()
{
    const QString file = QString::fromStdString(test::tempFolder()) + "/weston.png";
    run("import", {"-window", qEnvironmentVariable("FENESTRIX_WESTON_WINDOW"), file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Qt draws its own decoration around the window on weston, and the window's
// region counts it in: a punch changes the screen exactly over the canvas's
// black runs and the pixel left of each, nowhere else on the window or its
// decoration, and the reset puts back every pixel.
TEST(Weston, APunchChangesTheWholeWindowExactlyOverTheBlackPixelsAndTheResetRestoresIt)
{
    if (qEnvironmentVariableIsEmpty("FENESTRIX_WESTON_WINDOW"))
        GTEST_SKIP() << "runs on weston";
    ClickCounter behind;
    behind.setAttribute(Qt::WA_QuitOnClose, false);
    behind.showMaximized();
    test::settle(500);
    Program p;
    MainForm& f = p.Form1;
    test::settle(500);
    ASSERT_FALSE(test::frameOf(f).isNull()) << "no decoration of Qt's own";
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
    test::click(f.Command8);
    test::Mouse{f.Picture1}.stroke({100, 20}, {100, 240});
    test::settle(300);
    const QImage before = westonScreen();
    const QImage canvas = test::shownImage(f.Picture1);
    const std::optional<QPoint> corner = canvasCorner(before, canvas.size());
    ASSERT_TRUE(corner) << "the canvas is not on the screen";
    auto black = [&](QPoint at) { return canvas.rect().contains(at) && canvas.pixel(at) == qRgb(0, 0, 0); };

    test::click(f.Command6);
    test::settle(500);
    const QImage after = westonScreen();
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
    test::settle(500);
    EXPECT_EQ(test::differences(westonScreen(), before), "") << "the reset closes every hole";
}

// Weston routes a click by the window's input region: a click in a hole
// reaches the window behind, one beside it the canvas. (Sway 1.7 does not
// pass a click in a hole on to any window.)
TEST(Weston, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas)
{
    if (qEnvironmentVariableIsEmpty("FENESTRIX_WESTON_WINDOW"))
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

    const QImage shot = westonScreen();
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
