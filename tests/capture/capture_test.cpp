#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "capture/capture.h"
#include "fitting/fitted_redraw.h"
#include "frame/units.h"
#include "platform/errors.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

// A tmpfs of its own, mounted while the test runs (root only).
struct Capture : testing::Test {
    std::string dir = test::tempFolder();
    // Written as JPEG, which loses detail, so the tests compare a capture with what the window
    // shows and not with this image.
    QImage foreground = test::blocks(320, 200, 10);
    std::string foregroundPath = test::writePicture(dir, "fore.jpg", foreground, "JPG");
    Program p;
    MainForm& f = p.Form1;

    // Opens the picture the way a user does. The path is queued first because the click is what
    // brings up the file dialog.
    void SetUp() override
    {
        test::typeIntoNextFileDialog(QString::fromStdString(foregroundPath));
        test::click(f.Command5);
        EXPECT_TRUE(test::waitShown(f, f.Picture1));
    }
    // The fitted picture's rectangle in root window coordinates: the canvas's inner corner plus
    // the centring margins. It is worked out from the window's present place and the present fit,
    // so a result taken before the window moves or another picture is opened no longer holds.
    QRect fittedOnRoot() const
    {
        const QRect canvas = test::innerOnRoot(f.Picture1);
        const int x = CentreOffset(canvas.width(), f.state.FitWidth);
        const int y = CentreOffset(canvas.height(), f.state.FitHeight);
        return {canvas.x() + x, canvas.y() + y, f.state.FitWidth, f.state.FitHeight};
    }
    // Captures and cancels the save dialog.
    void captureWithoutSaving()
    {
        // Even a cancelled save leaves the thumbnail in Picture2, which the thumbnail test relies
        // on.
        test::cancelNextFileDialog();
        test::click(f.Command2);
        EXPECT_TRUE(test::waitShown(f, f.Picture2));
    }
    // Both points count from the canvas's inner corner, not from the fitted picture or the screen.
    void stroke(QPoint a, QPoint b) { test::Mouse{f.Picture1}.stroke(a, b); }
};

TEST_F(Capture, WithoutHolesTheFileIsTheFittedPictureWithItsStrokes)
{
    test::click(f.Command7);
    stroke({50, 50}, {250, 120});
    ASSERT_TRUE(test::waitShown(f, f.Picture1));
    // Read before the capture starts, so neither the dialog nor the new thumbnail can have a part
    // in the reference.
    const QImage screen = test::screenGrab(fittedOnRoot());
    // Receives the folder the dialog stood in, checked below against SaveFolder().
    QString folder;
    const std::string path = dir + "/first.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path), &folder);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(folder.toStdString(), SaveFolder());
    EXPECT_EQ(f.state.SavePath, path);
    const QImage saved(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(f.state.FitWidth, f.state.FitHeight));
    EXPECT_EQ(saved.depth(), 32);  // read back; the file itself is 24-bit
    // Bytes 28 and 29 of a BMP file hold the bits per pixel, low byte first: 0x18 is 24. The
    // length 2 is given because the zero byte would otherwise end the string.
    EXPECT_EQ(test::readFile(path).mid(28, 2), QByteArray("\x18\x00", 2));
    EXPECT_EQ(test::differences(saved.convertToFormat(QImage::Format_RGB32), screen), "");

    // The same screen again gives the same file: a compositor may still show
    // the closed dialog for a moment.
    ASSERT_TRUE(test::waitShown(f, f.Picture1));
    const std::string again = dir + "/again";
    test::typeIntoNextFileDialog(QString::fromStdString(again));
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(test::readFile(again + ".bmp"), test::readFile(path));  // the extension is added
}

// The save dialog offers PNG after BMP; the type chosen, or an extension
// typed, decides what is written, the same pixels either way.
TEST_F(Capture, ThePngTypeOrATypedExtensionWritesAPng)
{
    const std::string bmp = dir + "/plain.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(bmp));
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(f.CommonDialog2.Filter, "ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)|*.bmp|PNG ファイル(*.png)|*.png");
    const QImage captured = QImage(QString::fromStdString(bmp), "BMP").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(captured.isNull());
    struct Row {
        int type;
        const char* typed;
        const char* written;
        const char* format;
    } rows[] = {{2, "chosen", "chosen.png", "PNG"},
                {1, "typed.png", "typed.png", "PNG"},
                {2, "typed.bmp", "typed.bmp", "BMP"},
                {2, "other.jpg", "other.jpg", "PNG"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        test::chooseTypeInNextFileDialog(row.type, QString::fromStdString(dir + "/" + row.typed));
        test::click(f.Command2);
        EXPECT_TRUE(test::waitShown(f, f.Picture2));
        const std::string path = dir + "/" + row.written;
        EXPECT_EQ(f.state.SavePath, path);
        EXPECT_EQ(f.CommonDialog2.FilterIndex, row.type);
        const QByteArray bytes = test::readFile(path);
        EXPECT_TRUE(row.format == std::string("PNG") ? bytes.startsWith("\x89PNG") : bytes.startsWith("BM"));
        const QImage saved = QImage::fromData(bytes, row.format).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(test::differences(saved, captured), "");
    }
}

// A symbolic link to a folder that is not there: the user hears why and
// nothing is written; the link stays.
TEST_F(Capture, ALinkIntoAMissingFolderIsRefused)
{
    const std::string link = dir + "/link.bmp";
    ASSERT_EQ(symlink("missing/real.bmp", link.c_str()), 0);
    QString text, title;
    test::typeIntoNextFileDialog(QString::fromStdString(link));
    test::answerNextQuestion(true);
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(text.toStdString(), "リンク先のフォルダーがありません。書き込みを中止します。");
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/missing")));
}

// Runs with the window as it opens and again at a width of 16000, so the fit is checked for two
// canvas shapes.
TEST_F(Capture, TheThumbnailFitsTheWholeCanvasWithItsMargins)
{
    for (float width : {f.Width(), 16000.0f}) {
        SCOPED_TRACE(width);
        f.setWidth(width);
        ASSERT_TRUE(test::waitLaidOut(f));
        ASSERT_TRUE(test::waitShown(f, f.Picture1));
        // Read before the capture, as this is the image the thumbnail has to be a shrunken copy
        // of.
        const QImage canvas = test::displayed(f, f.Picture1);
        captureWithoutSaving();
        const QImage thumbnail = test::displayed(f, f.Picture2);
        const FittedSize fit = FitPicture(f.Picture2, f.Picture1);
        // Finds the side that limits the fit. A 400 by 200 canvas in a 100 by 100 thumbnail gives
        // 2.0 > 1.0, so the fitted width must be the full 100 and the margins lie above and below.
        // The casts matter: in whole numbers 4:3 and 1:1 would both come to 1.
        const bool wider = static_cast<double>(canvas.width()) / canvas.height() >
                           static_cast<double>(thumbnail.width()) / thumbnail.height();
        EXPECT_EQ(wider ? fit.width : fit.height, wider ? thumbnail.width() : thumbnail.height());
        EXPECT_EQ(test::differences(thumbnail, test::fittedCanvas(thumbnail.size(), canvas, fit.width, fit.height)),
                  "");
    }
}

TEST_F(Capture, CancelWritesNothing)
{
    // The default folder is compared by its file names before and after, which shows up a file
    // saved under any new name.
    const QStringList before = QDir(QString::fromStdString(SaveFolder())).entryList(QDir::Files);
    captureWithoutSaving();
    EXPECT_EQ(QDir(QString::fromStdString(SaveFolder())).entryList(QDir::Files), before);
    EXPECT_TRUE(f.state.SavePath.empty());
}

// Puts the background window behind the main one, cuts a stroke out of the main window, and checks
// that the saved pixels come from the background inside the hole and from the foreground
// elsewhere.
TEST_F(Capture, WithHolesTheBackgroundWindowShowsInTheCapture)
{
    const QImage background = test::blocks(400, 300, 25);
    test::typeIntoNextFileDialog(QString::fromStdString(test::writePicture(dir, "back.bmp", background, "BMP")));
    test::click(f.Command12);
    BackgroundForm& f3 = p.forms.Form3();
    // Wait for the native window: windowHandle() is null until it has been created, and placing
    // and stacking it below only mean something once it is on the screen.
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::windowOf(f3).windowHandle() && test::windowOf(f3).windowHandle()->isExposed(); }));
    // The user places the background window behind the main window.
    test::windowOf(f3).move(test::windowOf(f).pos());
    // With the same place and size as the main window, the background's canvas lies behind the
    // hole, so the pixel lookups below stay inside its image.
    f3.setWidth(f.Width());
    f3.setHeight(f.Height());
    test::letWindowManagerAnswer();
    // The background window was opened last and may lie on top; the main window has to cover it
    // again before the screen is read.
    test::windowOf(f).raise();
    test::windowOf(f).activateWindow();
    test::letWindowManagerAnswer(400);
    ASSERT_TRUE(test::waitShown(f, f.Picture1));
    // Taken before the stroke is drawn: outside the holes the saved file must equal this, so no
    // trace of the stroke may remain beside them.
    const QImage foregroundShown = test::screenGrab(fittedOnRoot());

    test::click(f.Command7);
    stroke({60, 150}, {200, 150});  // inside the fitted picture at every density
    ASSERT_TRUE(test::waitShown(f, f.Picture1));
    test::click(f.Command6);
    const QRect fitted = fittedOnRoot();
    const QRect client = test::clientOnRoot(f);
    // The rectangles are the parts the window keeps, so a point that lies in none of them is a
    // hole.
    const std::vector<Rect> shape = test::holeShape(test::windowId(f));
    // Takes a point on the root window and tests it relative to the client area, as the shape is.
    // With the client area at (100, 80), the root point (170, 240) is looked up as (70, 160).
    const auto inHole = [&](QPoint onRoot) {
        const QPoint inClient = onRoot - client.topLeft();
        return std::none_of(shape.begin(), shape.end(),
                            [&](const Rect& r) { return r.contains(inClient.x(), inClient.y()); });
    };
    // The background's expected look is composed from its picture and fit, because the main window
    // covers most of it and it cannot simply be grabbed.
    const QRect backCanvas = test::innerOnRoot(f3.Picture1);
    const FittedSize backFit = FitPicture(f3.Picture1, f3.source);
    const QImage backShown =
        test::asShown(test::fittedCanvas(backCanvas.size(), background, backFit.width, backFit.height));
    // The window behind repaints through the new holes: the screen is read
    // once it shows that window in every hole.
    QImage screen;
    ASSERT_TRUE(test::waitUntil([&] {
        // Assigned through the reference capture, so after the wait screen holds the very grab
        // that passed, and the saved file is compared with that one.
        screen = test::screenGrab(fitted);
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (const QPoint onRoot = fitted.topLeft() + QPoint(x, y);
                    inHole(onRoot) && screen.pixel(x, y) != backShown.pixel(onRoot - backCanvas.topLeft()))
                    return false;
        return true;
    })) << "the window behind does not show through the holes";
    // What shows over the canvas; rows a tall title bar pushes below the
    // window's edge are the canvas's own.
    const QRect canvasOnRoot = test::innerOnRoot(f.Picture1), clientOnRoot = test::clientOnRoot(f);
    QImage canvasOnScreen = test::screenGrab(canvasOnRoot);
    const QImage canvasOwn = test::displayed(f, f.Picture1);
    for (int y = 0; y < canvasOnScreen.height(); ++y)
        for (int x = 0; x < canvasOnScreen.width(); ++x)
            if (!clientOnRoot.contains(canvasOnRoot.topLeft() + QPoint(x, y)))
                canvasOnScreen.setPixel(x, y, canvasOwn.pixel(x, y));
    const std::string path = dir + "/holes.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    const QImage saved = test::readPicture(path);
    // Stops the test on a difference, so the pixel loops below run only on a file that matches the
    // grab.
    ASSERT_EQ(test::differences(saved, screen), "");
    // The thumbnail shrinks what the screen shows over the whole canvas, holes too.
    const QImage thumbnail = test::displayed(f, f.Picture2);
    const FittedSize thumbnailFit = FitPicture(f.Picture2, f.Picture1);
    EXPECT_EQ(test::differences(thumbnail, test::fittedCanvas(thumbnail.size(), canvasOnScreen, thumbnailFit.width,
                                                              thumbnailFit.height)),
              "");

    // Inside the holes: the background window's canvas; elsewhere the foreground.
    int inHoles = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) {
            const QPoint onRoot = fitted.topLeft() + QPoint(x, y);
            if (!inHole(onRoot)) {
                // ASSERT ends the test at the first wrong pixel and names it, instead of reporting
                // thousands.
                ASSERT_EQ(saved.pixel(x, y), foregroundShown.pixel(x, y)) << x << ", " << y;
                continue;
            }
            ASSERT_EQ(saved.pixel(x, y), backShown.pixel(onRoot - backCanvas.topLeft())) << x << ", " << y;
            ++inHoles;
        }
    // Keeps the loop above from passing with no hole at all. The stroke runs from x 60 to 200, so
    // more than 140 * 15 = 2100 pixels means a hole over 15 pixels high on average along its
    // length.
    EXPECT_GT(inHoles, 140 * 15);

    // A compositor draws the screen into a window of its own over the root;
    // what another program reads of the screen there is what was captured.
    if (test::compositing()) {
        const QString file = QString::fromStdString(dir) + "/import.png";
        QProcess grab;
        // The crop is written as width x height + x + y: a 320 by 200 rectangle at (50, 60)
        // becomes "320x200+50+60". +repage drops the offset that cropping would otherwise leave in
        // the PNG.
        grab.start("import",
                   {"-window", "root", "-crop",
                    QString("%1x%2+%3+%4").arg(fitted.width()).arg(fitted.height()).arg(fitted.x()).arg(fitted.y()),
                    "+repage", file});
        ASSERT_TRUE(grab.waitForFinished(20000));
        const QImage independent =
            QImage(file).convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), saved.size()));
        EXPECT_EQ(test::differences(saved, independent), "");
    }
}

// Where the screen has no pixels (the window partly off its edge), the
// capture is the canvas itself, never white.
TEST_F(Capture, AWindowPartlyOffTheScreenIsCapturedWhole)
{
    test::click(f.Command7);
    // Strokes only, with no holes punched, so the canvas alone can supply the whole picture.
    stroke({250, 100}, {350, 120});
    test::windowOf(f).move(-200, 100);
    test::letWindowManagerAnswer(400);
    // A window manager may refuse the move; with the client area still fully to the right of the
    // edge there would be nothing to test.
    if (test::clientOnRoot(f).left() >= 0)
        GTEST_SKIP() << "the window manager keeps the window on the screen";
    // Moved from root to canvas coordinates, because the image from displayed() starts at the
    // canvas's own corner.
    const QRect fitted = fittedOnRoot().translated(-test::innerOnRoot(f.Picture1).topLeft());
    const QImage expected = test::displayed(f, f.Picture1).copy(fitted);
    const std::string path = dir + "/off.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(test::differences(test::readPicture(path), expected), "");
}

TEST_F(Capture, AHoleOffTheScreenIsNotSavedAsWhite)
{
    test::click(f.Command7);
    stroke({20, 100}, {60, 100});  // left, so off the screen below
    stroke({250, 100}, {350, 120});
    // Punching makes the difference from the test above: what lies behind a hole beyond the edge
    // can be read neither from the screen nor from the canvas.
    test::click(f.Command6);
    test::windowOf(f).move(-200, 100);
    test::letWindowManagerAnswer(400);
    if (test::clientOnRoot(f).left() >= 0)
        GTEST_SKIP() << "the window manager keeps the window on the screen";
    QString text, title;
    // Only a message box is expected, so no answer for a save dialog is queued.
    test::answerNextMessageBox(&text, &title);
    const QStringList before = QDir(QString::fromStdString(SaveFolder())).entryList(QDir::Files);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_EQ(text.toStdString(), "穴の一部が画面の外にあります。ウィンドウを画面の中に移してください。");
    EXPECT_EQ(QDir(QString::fromStdString(SaveFolder())).entryList(QDir::Files), before);
    EXPECT_TRUE(f.state.SavePath.empty());
}

// XWayland shows its X clients nothing of the screen through the root
// window (GetImage fails, shared memory reads zeros), but the desktop's
// screenshot portal serves them too: as the desktop's own user, the capture
// is what the screen shows, the desktop through the holes.
TEST_F(Capture, UnderXWaylandTheCaptureIsWhatTheScreenShows)
{
    if (!qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND") || qEnvironmentVariableIsSet("FENESTRIX_NO_PORTAL"))
        GTEST_SKIP() << "runs under XWayland with the desktop's portal";
    test::click(f.Command7);
    stroke({250, 100}, {350, 120});
    test::click(f.Command6);
    // The compositor draws the painted holes: the stroke no longer shows black.
    const QRect inStroke(test::innerOnRoot(f.Picture1).topLeft() + QPoint(300, 110), QSize(1, 1));
    ASSERT_TRUE(test::waitUntil([&] { return test::screenGrab(inStroke).pixel(0, 0) != qRgb(0, 0, 0); }, 20000))
        << "the holes are not on the screen";
    const QImage shown = test::screenGrab(fittedOnRoot());
    const std::string path = dir + "/xwayland.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(test::differences(test::readPicture(path), shown), "");
}

// Through the portal the window is found in the desktop's screenshot by its
// own pixels; one partly off the screen is not found whole, and the capture
// says that part of it is off the screen, not that it is covered.
TEST_F(Capture, UnderXWaylandAWindowPartlyOffTheScreenIsSaidToBe)
{
    if (!qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND") || qEnvironmentVariableIsSet("FENESTRIX_NO_PORTAL"))
        GTEST_SKIP() << "runs under XWayland with the desktop's portal";
    test::click(f.Command7);
    stroke({250, 100}, {350, 120});
    test::click(f.Command6);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::windowOf(f).move(screen.right() - test::windowOf(f).width() / 3, 100);
    test::letWindowManagerAnswer(400);
    // Where the X server holds the window, which the desktop may have put back.
    if (test::clientOrigin(f).x() + test::windowOf(f).width() <= screen.right() + 1)
        GTEST_SKIP() << "the desktop keeps the window on the screen";
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitUntil([&] { return !title.isEmpty(); }, 20000));
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.startsWith("ウィンドウの一部が画面の外にある")) << text.toStdString();
    EXPECT_TRUE(f.state.SavePath.empty());
}

// Without a portal under XWayland, or where the test chose no screen reader
// (FENESTRIX_SCREEN_READER=none), nothing shows what lies behind the holes:
// the punch works all the same (it reads the canvas), and a capture with
// holes says why under 「注意」 instead of saving white; no save dialog comes.
TEST_F(Capture, OnAScreenThatCannotBeReadACaptureWithHolesSaysWhy)
{
    const bool noPortal =
        qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND") && qEnvironmentVariableIsSet("FENESTRIX_NO_PORTAL");
    const bool noReader = qgetenv("FENESTRIX_SCREEN_READER") == "none";
    if (!noPortal && !noReader)
        GTEST_SKIP() << "runs under XWayland without a portal, or without a screen reader";
    test::click(f.Command7);
    stroke({250, 100}, {350, 120});
    test::click(f.Command6);
    ASSERT_TRUE(test::programShape(f).has_value());
    QString text, title;
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_TRUE(text.contains(noReader ? "FENESTRIX_SCREEN_READER=none" : "ポータル")) << text.toStdString();
    EXPECT_TRUE(f.state.SavePath.empty());
}

// Whether the program holds memory shared with the X server for reading the
// screen: attached read-only, as Qt's own window surfaces are not.
bool holdsScreenMemory()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/SYSV") && line.split(' ').value(1).startsWith("r--s"))
            return true;
    return false;
}

// The screen is read through memory shared with the X server where the
// server offers MIT-SHM, unless the test chose the socket
// (FENESTRIX_SCREEN_READER=getimage); the other cases here show that either
// way reads what the screen shows.
TEST_F(Capture, TheScreenIsReadThroughSharedMemoryUnlessTheSocketWasChosen)
{
    if (qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        GTEST_SKIP() << "XWayland's screen comes from the portal";
    test::click(f.Command7);
    stroke({250, 100}, {350, 120});
    test::click(f.Command6);
    ASSERT_TRUE(test::programShape(f).has_value());
    captureWithoutSaving();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(test::qtConnection(), &xcb_shm_id);
    const bool offered = shm && shm->present;
    EXPECT_EQ(holdsScreenMemory(), offered && qgetenv("FENESTRIX_SCREEN_READER") != "getimage")
        << "the server " << (offered ? "offers" : "does not offer") << " MIT-SHM";
}

TEST_F(Capture, NoPictureSaysSo)
{
    // So flat that the fitted height falls to nothing: shrunk to a width of 600, the factor is 0.2
    // and the single row becomes 0.2 of a pixel, which ends as 0. The ASSERT on FitHeight below
    // makes sure this case is really reached.
    const std::string thin = test::writePicture(dir, "thin.bmp", test::blocks(3000, 1, 1), "BMP");
    test::typeIntoNextFileDialog(QString::fromStdString(thin));
    test::click(f.Command5);
    EXPECT_TRUE(test::waitShown(f, f.Picture1));
    ASSERT_EQ(f.state.FitHeight, 0);
    QString text, title;
    test::typeIntoNextFileDialog(QString::fromStdString(dir + "/none.bmp"));
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(text.toStdString(), "画像がありません。書き込みを中止します。");
    EXPECT_EQ(title.toStdString(), "注意");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/none.bmp")));
}

TEST_F(Capture, FailedWritesSayWhyAndKeepTheFileThatWasThere)
{
    struct Row {
        const char* name;
        std::string path;
        std::string message;
    };
    std::vector<Row> rows;
    // The session mounts the small file systems where root may (with-x.sh).
    if (const char* full = std::getenv("FENESTRIX_TEST_SMALL_DISK")) {
        const std::string disk = full;
        ASSERT_TRUE(test::writeFile(disk + "/keep.bmp", "old contents"));
        ASSERT_TRUE(test::writeFile(disk + "/filler", QByteArray(64 * 1024 - 4096, 'x')));
        rows.push_back(
            {"a full disk", disk + "/keep.bmp", "ディスクの空き容量が不足しています。書き込みを中止します。"});
    }
    if (const char* readOnly = std::getenv("FENESTRIX_TEST_READONLY_DISK"))
        rows.push_back({"a read-only file system", std::string(readOnly) + "/x.bmp",
                        "書き込みできません。書き込みを中止します。"});
    // Root may write into any folder; a user may not make a file in a folder
    // without the right to write there. (A writable file in such a folder is
    // written in place, so only a new name is refused.)
    const std::string locked = test::tempFolder();
    if (geteuid() != 0) {
        QFile::setPermissions(QString::fromStdString(locked), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        rows.push_back(
            {"a folder the user may not write", locked + "/x.bmp", "書き込みできません。書き込みを中止します。"});
    }
    const auto tidy = qScopeGuard([&] {
        QFile::setPermissions(QString::fromStdString(locked),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (const char* full = std::getenv("FENESTRIX_TEST_SMALL_DISK")) {
            QFile::remove(QString(full) + "/filler");
            QFile::remove(QString(full) + "/keep.bmp");
        }
    });
    if (rows.empty())
        GTEST_SKIP() << "needs the small file systems that only root can mount, or a user whom a folder's rights stop";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool keeps = row.path.ends_with("keep.bmp");
        const QByteArray before = keeps ? test::readFile(row.path) : QByteArray();
        QString text, title;
        test::typeIntoNextFileDialog(QString::fromStdString(row.path));
        if (keeps)
            test::answerNextQuestion(true);  // replace it
        test::answerNextMessageBox(&text, &title);
        test::click(f.Command2);
        EXPECT_TRUE(test::waitShown(f, f.Picture2));
        EXPECT_EQ(text.toStdString(), row.message);
        EXPECT_EQ(title.toStdString(), "注意");
        EXPECT_EQ(f.state.SavePath, row.path);
        if (keeps) {
            EXPECT_EQ(test::readFile(row.path), before);
            const QStringList left =
                QDir(QFileInfo(QString::fromStdString(row.path)).path()).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(left.filter(".keep.bmp.").size(), 0) << "a partial file was left behind";
        }
    }
}

// A named pipe that no program reads: the save does not wait for a reader,
// says why under 「注意」, and the pipe stays a pipe, alone in its folder.
TEST_F(Capture, APipeWithoutAReaderIsRefusedAtOnce)
{
    const std::string folder = test::tempFolder();
    const std::string pipe = folder + "/pipe.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    QString text, title;
    test::typeIntoNextFileDialog(QString::fromStdString(pipe));
    test::answerNextQuestion(true);
    test::answerNextMessageBox(&text, &title);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(text.toStdString(), "このパイプを読み出しているプログラムがありません。書き込みを中止します。");
    EXPECT_EQ(title.toStdString(), "注意");
    struct stat status {};
    EXPECT_TRUE(::stat(pipe.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
    EXPECT_EQ(QDir(QString::fromStdString(folder))
                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"pipe.bmp"});
}

TEST_F(Capture, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const std::string path = dir + "/existing.bmp";
    ASSERT_TRUE(test::writeFile(path, "old contents"));
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::answerNextQuestion(false, test::cancelNextFileDialog);  // back in the dialog after "no"
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    EXPECT_EQ(test::readFile(path), QByteArray("old contents"));
    // The same path once more, now with "yes": the old contents are still there, so the question
    // comes up again.
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::answerNextQuestion(true);
    test::click(f.Command2);
    EXPECT_TRUE(test::waitShown(f, f.Picture2));
    // The old text would not load as an image and would give an empty size, so this also shows
    // that the contents were replaced.
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(f.state.FitWidth, f.state.FitHeight));
}

}  // namespace
}  // namespace fx
