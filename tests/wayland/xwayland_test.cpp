// The program as an X11 client of a Wayland desktop's XWayland: its windows as the desktop shows them.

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

// The program as an X11 client of the desktop's XWayland, run as the desktop's
// own user: X11 says where the window is, the desktop's own screenshot tool
// what the screen shows.
struct XWayland : OnDesktop {
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb" || !qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
            GTEST_SKIP() << "runs on XWayland";
        ASSERT_TRUE(mapped(test::windowOf(f))) << "the window was not shown";
        placeAsTheSessionSays();
    }
    QRect clientIn(const QImage&, const Form& form) const override { return test::clientOnRoot(form); }
    std::optional<QPoint> canvasCornerOnOutput() const override
    {
        const QPointF corner = QPointF(canvasOnScreen(test::clientOnRoot(f)).topLeft()) * devicePixelsPerPixel();
        return QPoint(qRound(corner.x()), qRound(corner.y()));
    }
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
        // The desktop moves it in its logical pixels.
        return area.translated(qRound(100 * pixelsPerLogical()), qRound(50 * pixelsPerLogical()));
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

// KWin scales an X client up to the output's scale, filtering, where X
// clients do not scale themselves, and GNOME 43 where it scales the monitor's
// framebuffer (at 1.5): a canvas pixel is two device pixels on a side at 2,
// blended with its neighbours at its edges.
TEST_F(XWayland, WhereTheDesktopScalesTheWindowTheHolesAreOnlyOverBlackPixelsAndTheCaptureIsTheScreen)
{
    if (!resampledByDesktop())
        GTEST_SKIP() << "runs where the desktop scales X clients";
    checkResampledPunchAndCapture();
}

TEST_F(XWayland, BothCanvasesEndInsideTheirWindows) { checkCanvasesInside(); }

TEST_F(XWayland, AClickInAHoleReachesTheWindowBehindAndOneBesideItTheCanvas) { checkClicksThroughAHole(); }

}  // namespace
}  // namespace fx
