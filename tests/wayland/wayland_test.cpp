// The program's real windows on a Wayland desktop (headless sway with its
// screenshot portal): what the screen shows is read with grim, where a window
// is with sway's own IPC, since a Wayland client is not told.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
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
#include <optional>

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

// The whole output, in the window's own pixels.
QImage screenshot()
{
    const QString file = QString::fromStdString(test::tempFolder()) + "/screen.png";
    run("grim", {file});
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

// The pointer over the canvas while the capture runs (started from the
// keyboard, say) is not in the capture, although the screenshots of this
// desktop include the pointer, as KDE's do.
TEST_F(Wayland, ThePointerOverTheCanvasIsNotInTheCapture)
{
    paint();
    test::click(f.Command6);
    test::settle(400);
    const QRect canvas = canvasOnScreen();
    const QRect fitted(canvas.x() + CentreOffset(canvas.width(), f.state.FitWidth),
                       canvas.y() + CentreOffset(canvas.height(), f.state.FitHeight), f.state.FitWidth,
                       f.state.FitHeight);
    const QImage shown = screenshot().copy(fitted);
    swaymsg(QString("seat seat0 cursor set %1 %2").arg(fitted.center().x()).arg(fitted.center().y()));
    test::settle(300);
    ASSERT_NE(test::differences(screenshot().copy(fitted), shown), "") << "this desktop's screenshots show no pointer";
    const std::string path = dir + "/pointer.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command2);
    test::settle();
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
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
        test::settle(300);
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
