// The desktop's screenshot portal played by fake_portal: what the user hears of each answer, the windows while the
// program waits, and the files the portal makes.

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

}  // namespace
}  // namespace fx
