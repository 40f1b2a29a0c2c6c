// The program's windows on weston, whose X11 backend's window shows its output: the whole window, Qt's decoration
// included, and a click through a hole.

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
