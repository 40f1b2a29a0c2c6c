#pragma once
// What the tests of the program's windows on a Wayland desktop share: the desktop's screen and pointer, sway's
// tree, the window behind, and the fixture of the program's windows over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "frame/units.h"
#include "platform/display/screen_locate.h"
#include "platform/testing.h"
#include "round_trip.h"
#include "support/x11_support.h"

namespace fx::desktop_test {

using test::Program;

constexpr QRgb Behind = qRgb(40, 160, 90);

// Runs a program to its end (at most 20 seconds); what it wrote to its standard output.
QString run(const QString& program, const QStringList& args);

// Whether the desktop is sway, which says where windows are through its IPC.
extern const bool onSway;

// The corner pixel of every `scale`-by-`scale` block: a scaled output draws
// each of the program's picture pixels as such a block.
QImage decimated(const QImage& image, int scale);

// The output's device pixels to each of the program's pixels, on a side: the
// output's scale natively; under XWayland as many as XWayland's screen gives
// (1 where X clients scale themselves, else the output's scale).
double devicePixelsPerPixel();

// Whether the desktop resamples the program's picture, so that a pixel of it
// is not a whole block of device pixels as drawn: natively at a fractional
// scale (Qt draws at the next whole one), under XWayland wherever its screen
// is not the output's device pixels.
bool resampledByDesktop();

// The program's pixels to each of the desktop's logical ones, which its tools
// (the pointer, the window placing) take: XWayland's screen to the output's
// logical size (2 at 2 where each X pixel is a device pixel: KWin's X clients
// that scale themselves, GNOME 43's), natively 1.
double pixelsPerLogical();

// The output's device pixels to each of the program's, on a side, where each
// of the program's pixels is such a block; else 1.
int outputScale();

// The output in the program's pixels: the corner of each block or, where the
// desktop resamples the picture, the device pixel at each pixel's middle.
QImage inPixels(const QImage& output);

// How `seen` differs from `expected` (empty if not); where the desktop
// resamples the picture, only at the pixels amid eight of their own colour,
// which keep it on the screen (the others blend with their neighbours).
std::string unlike(const QImage& seen, const QImage& expected);

// The whole output, in the window's own pixels; with the cursor if asked
// (grim only).
QImage screenshot(bool withCursor = false);

// `r`, in the program's pixels, in the output's device pixels (whole blocks).
QRect onOutput(QRect r);

// The whole screen once the compositor has taken what the program has drawn.
// It shows that when it next paints its output, which it tells no other
// client: callers read it again until it shows what they expect.
QImage screenNow();

// The first node of sway's tree that is `wanted`; empty if none is.
QJsonObject swayNode(const std::function<bool(const QJsonObject&)>& wanted);

// Where sway put the client area of the window with this title.
QRect placed(const QString& title);

// The title of the window that has sway's keyboard.
QString swayFocus();

void swaymsg(const QString& command);

// Moves the desktop's real pointer: sway's IPC, elsewhere the pointer mover
// the session names (FENESTRIX_POINTER, given "move X Y"), if any.
bool movePointer(QPoint to);

// Clicks there, in the desktop's pixels, with the pointer mover the session
// names (FENESTRIX_POINTER, given "click X Y"); false where it names none.
bool clickPointer(QPointF at);

// Where `content` (a window's client area) is in `shot`, by the points where
// its colour changes: found only where all of them match.
std::optional<QPoint> locate(const QImage& shot, const QImage& content);

// Where the form's client area is in `shot` of the screen: sway says;
// elsewhere it is found by what the window draws, so call it before a punch
// changes that.
QRect placedIn(const QImage& shot, const Form& form);

QRect placed(const Form& form);

// The whole window on the screen: the client area and the decoration Qt draws
// around it, if any.
QRect wholeWindow(const Form& form, QRect client);

// Files (not hidden ones) anywhere in the folder.
QStringList filesIn(const QString& folder);

// Waits until `area` of the screen passes `shows`; the last look, for the
// checks that follow. The limit only fails the test.
QImage screenWhen(QRect area, const std::function<bool(const QImage&)>& shows);

// Waits until `area` of the screen shows `expected` (as unlike() compares).
QImage screenShowing(QRect area, const QImage& expected);

// The whole output once it has taken what the program drew: two looks
// alike, after the desktop has taken the program's last frame, that pass
// `shows`.
QImage settledOutput(const std::function<bool(const QImage&)>& shows);

// Waits until `area` of the output, in its own device pixels, is `expected`;
// the last look.
QImage outputShowing(QRect area, const QImage& expected);

// Whether a punch opens (x, y) of `before`, a part of the screen with the
// canvas at `canvas` in it: the canvas's black pixels and the pixel left of
// each run.
bool opened(const QImage& before, QRect canvas, int x, int y);

// `before` as it shows once the punch lets the window behind show through;
// or `output`, the same part of the screen in device pixels, `scale` of them
// on a side to each of `before`'s.
QImage punched(const QImage& before, QRect canvas, const QImage& output = {}, int scale = 1);

// Waits until the window is mapped and the program has handled what the
// desktop answered to it: Qt paints and commits a window's first frame as
// it delivers its exposure, and the round trip after it returns once the
// desktop has taken that frame.
bool mapped(const QWidget& window);

// A window that counts the presses it gets.
struct ClickCounter : QWidget {
    static constexpr const char* Title = "fenestrix-test-counter";
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(Behind)); }
};

// Runs `click`, then waits until `presses` counts it. A click is one press,
// given to one window: once it has come, no other window gets it.
bool clickCameTo(const int& presses, const std::function<void()>& click);

// Counts the presses that reach the canvas, after the canvas's own handler.
void countCanvasPresses(MainForm& f, int& presses);

// A click beside the hole at (160, 200) of the canvas reaches the canvas, and
// one in it at (160, 100) the window behind, each only that window. Beside
// the hole first: a click on the window behind raises it. The pointer comes
// to the hole from below it, where GNOME 43 at scale 2 once kept it in the
// window.
void expectClicksRouted(const std::function<bool(QPoint, const int&)>& clickAt, const int& canvasPresses,
                        const int& behindPresses);

// Where the session puts the main window's corner ("X Y" of the whole
// window), if it says.
QStringList sessionPlace();

// The program's windows over a plain window of one colour.
struct OnDesktop : testing::Test {
    std::string dir = test::tempFolder();
    // Most of the desktop, in its logical pixels.
    test::ColourWindow behind{QRect(0, 0, qRound(1500 * pixelsPerLogical()), qRound(1100 * pixelsPerLogical())),
                              Behind};
    Program p;
    MainForm& f = p.Form1;
    // The whole screen as shownOnScreen() last saw it, in the program's
    // pixels and in the output's own, and the main window's client area on it.
    QImage screen, output;
    QRect client;
    static constexpr const char* BehindTooTitle = "fenestrix-test-colour-2";
    // The window behind on the second output the main window is on.
    std::unique_ptr<test::ColourWindow> behindToo;

    // Where the form's client area is in `shot` of the screen; empty where it
    // is not found there.
    virtual QRect clientIn(const QImage& shot, const Form& form) const = 0;
    // Where the canvas's corner is on the output, in its device pixels, if
    // the fixture knows (an X client's window is where X says).
    virtual std::optional<QPoint> canvasCornerOnOutput() const { return std::nullopt; }
    // A session of several outputs says where the main window goes (its
    // whole window's corner, "X Y", in the desktop's logical pixels): on
    // another output, or across two. The window behind then covers each
    // output the main window is on, one window an output: GNOME keeps a
    // window within one monitor.
    void placeAsTheSessionSays()
    {
        const QStringList size = qEnvironmentVariable("FENESTRIX_WAYLAND_SIZE").split('x');
        const QStringList at = sessionPlace();
        if (at.size() != 2 || size.size() != 2)
            return;
        run(DESKTOP_WINDOW, {"moveto", "Fenestrix Ver2.0", at[0], at[1]});
        QRect moved;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                moved = clientIn(screenNow(), f);
                return !moved.isEmpty() && moved.x() / pixelsPerLogical() >= at[0].toInt();
            },
            20000))
            << "the desktop did not move the window";
        const int outputWidth =
            size[0].toInt() / std::max(1, qEnvironmentVariableIntValue("FENESTRIX_WAYLAND_OUTPUTS"));
        const int first = static_cast<int>(moved.left() / pixelsPerLogical()) / outputWidth;
        const int last = static_cast<int>(wholeWindow(f, moved).right() / pixelsPerLogical()) / outputWidth;
        auto cover = [&](const char* title, int output) {
            run(DESKTOP_WINDOW,
                {"place", title, QString::number(output * outputWidth), "0", QString::number(outputWidth), size[1]});
        };
        cover(test::ColourWindow::Title, first);
        if (last != first) {
            // GNOME 43 draws a shadow around a plain X window, which would lie
            // over the window behind beside it, but none around a maximised
            // one: an X client's window opens maximised on the output it asks
            // for. A Wayland desktop places its clients' windows itself.
            const bool onX = QGuiApplication::platformName() == "xcb";
            const QRect opening(onX ? qRound(last * outputWidth * pixelsPerLogical()) : 0, 0, 400, 300);
            behindToo = std::make_unique<test::ColourWindow>(opening, Behind, BehindTooTitle, onX);
            if (!onX)
                cover(BehindTooTitle, last);
        }
        run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
    }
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
                screen = inPixels(output);
                client = clientIn(screen, f);
                return !client.isEmpty() &&
                       unlike(screen.copy(canvasOnScreen(client)), test::shownImage(f.Picture1)).empty();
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
        // In the desktop's logical pixels, a step of one of the program's.
        for (int step = 0; step < 4 && test::innerSize(f.Picture1).width() % 2 == 0; ++step) {
            const int before = window.width();
            *resizes = 0;
            run(DESKTOP_WINDOW, {"place", "Fenestrix Ver2.0", at.value(0, "40"), at.value(1, "40"),
                                 QString::number(600 + step / pixelsPerLogical()), "480"});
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
        EXPECT_EQ(unlike(after, expected), "") << "the holes did not reach the screen";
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
    // Where the desktop resamples the window's pixels, the punch may change a
    // device pixel only where it shows some of a canvas pixel that becomes a
    // hole, every such pixel's middle shows the window behind, the capture
    // holds a pixel the screen shows inside each canvas pixel, the reset
    // puts back the whole output, and a click in a hole reaches the window
    // behind.
    void checkResampledPunchAndCapture()
    {
        const double scale = devicePixelsPerPixel();
        // The window behind, of the same colour as the one under it, counts the
        // presses that come through the holes.
        ClickCounter counter;
        showUnderTheMainWindow(counter);
        if (HasFatalFailure())
            return;
        test::click(f.Command7);
        test::Mouse{f.Picture1}.stroke({40, 60}, {220, 90});
        test::Mouse{f.Picture1}.stroke({60, 100}, {260, 100});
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
                        faults +=
                            after.pixel(corner + QPoint(centreSample(x, scale), centreSample(y, scale))) != Behind;
            return faults;
        };
        // The canvas's corner on the output, where the compositor puts it on
        // a whole device pixel: near where the fixture knows it to be, or
        // else near where the holes are. At a whole scale a shift by a device
        // pixel passes as well (the filter blends each pixel's block with
        // its neighbours'): the nearest place wins.
        const std::optional<QPoint> known = canvasCornerOnOutput();
        const QPoint near = known.value_or(
            QPoint(qRound(changed.x() - opening.x() * scale), qRound(changed.y() - opening.y() * scale)));
        const int reach = known ? 1 : 2;
        QPoint corner = near;
        long fewest = faults(near);
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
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
        const QPoint fit(CentreOffset(canvas.width(), f.state.FitWidth),
                         CentreOffset(canvas.height(), f.state.FitHeight));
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

        // Clicked at the device pixel amid each canvas pixel, with the holes open.
        int canvasPresses = 0;
        countCanvasPresses(f, canvasPresses);
        auto clickAt = [&](QPoint inner, const int& presses) {
            const QPointF device = corner + QPoint(centreSample(inner.x(), scale), centreSample(inner.y(), scale));
            return clickCameTo(presses, [&] {
                EXPECT_TRUE(clickPointer((device + QPointF(0.5, 0.5)) / scale)) << "the session has no pointer mover";
            });
        };
        expectClicksRouted(clickAt, canvasPresses, counter.presses);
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
    // Shows `counter` maximised, and the main window raised over it with the
    // keyboard.
    void showUnderTheMainWindow(ClickCounter& counter)
    {
        counter.setAttribute(Qt::WA_QuitOnClose, false);
        // No frame of its own over the holes: on a second monitor its border
        // would be where a hole shows it.
        counter.setWindowFlag(Qt::FramelessWindowHint);
        // Maximised on the output under the clicks through the hole: an X
        // client's window opens on the first output, and is maximised where
        // it opens (a Wayland desktop places its clients' windows itself).
        if (QGuiApplication::platformName() == "xcb")
            if (const QScreen* under =
                    QGuiApplication::screenAt(test::widgetOf(f.Picture1).mapToGlobal(QPoint(160, 100))))
                counter.move(under->geometry().topLeft());
        counter.setWindowTitle(ClickCounter::Title);
        counter.showMaximized();
        // The desktop shows a new window when it has placed it, on top and with
        // the keyboard: only then is a raise of the main window not undone.
        // GNOME 43 keeps the keyboard from a new X window when the main
        // window was raised since the test's last input: raised as a user
        // would click it.
        ASSERT_TRUE(mapped(counter)) << "the window behind was not shown";
        run(DESKTOP_WINDOW, {"raise", ClickCounter::Title});
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &counter; }, 20000))
            << "the desktop did not give the window behind the keyboard";
        run(DESKTOP_WINDOW, {"raise", "Fenestrix Ver2.0"});
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &test::windowOf(f); }, 20000))
            << "the desktop did not give the main window the keyboard";
    }
    // A click in a hole reaches a window behind that counts its presses,
    // which then comes forward with the keyboard, and one beside the hole
    // the canvas; with the desktop's real pointer.
    void checkClicksThroughAHole()
    {
        if (qEnvironmentVariable("FENESTRIX_POINTER").isEmpty())
            GTEST_SKIP() << "the session has no pointer mover";
        ClickCounter counter;
        showUnderTheMainWindow(counter);
        if (HasFatalFailure())
            return;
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
            const QPointF at = QPointF(canvasOnScreen(client).topLeft() + inner) / pixelsPerLogical();
            return clickCameTo(presses, [&] { clickPointer(at); });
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
        EXPECT_EQ(unlike(screenShowing(canvas, test::shownImage(f.Picture1)), test::shownImage(f.Picture1)), "")
            << "the reset did not close the holes on the screen";
        EXPECT_TRUE(clickAt({160, 100}, canvasPresses)) << "after the reset the click did not reach the canvas";
        EXPECT_EQ(counter.presses, 1);
    }
};

}  // namespace fx::desktop_test
