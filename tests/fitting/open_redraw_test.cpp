/*
 * Drives the main window as a user would, through the open dialog, dropped files, the brush, the
 * redraw button and window changes, and compares what the screen then shows with a canvas composed
 * by the test support code. Each test starts its own Program on pictures the fixture writes. The
 * expected canvas uses the FitWidth and FitHeight the program itself stored, so the comparison
 * covers the drawing and its place, not whether that fit has the right size.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/units.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

// The dialog's answer is arranged before the click, because the click returns only once the modal
// dialog has closed; callers read the new state right after.
void open(MainForm& f, const std::string& path)
{
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command5);
}

// What the screen shows in the canvas once its last repaint is there.
QImage canvasShown(MainForm& f) { return test::repaintedOnScreen(f, f.Picture1); }

struct Fixture : testing::Test {
    std::string dir = test::tempFolder();
    QImage wide = test::blocks(640, 480, 16);
    QImage tall = test::blocks(90, 300, 10);
    std::string widePath = test::writePicture(dir, "wide.bmp", wide, "BMP");
    std::string tallPath = test::writePicture(dir, "TALL.GIF", tall, "GIF");
    // A GIF holds a palette of at most 256 colours, so expected canvases use the pixels read back,
    // not `tall`. Members initialise in this order: the folder, then the files in it, then this.
    QImage tallAsRead = test::readPicture(tallPath);
};

TEST_F(Fixture, OpeningShowsThePictureFittedAndCentredOnWhite)
{
    Program p;
    MainForm& f = p.Form1;
    for (const auto& [path, image] : {std::pair{widePath, wide}, std::pair{tallPath, tall}}) {
        SCOPED_TRACE(path);
        open(f, path);
        EXPECT_EQ(f.state.ImagePath, path);
        const QImage canvas = canvasShown(f);
        // One extent of the fit fills the canvas, the other keeps the aspect.
        EXPECT_TRUE(f.state.FitWidth == canvas.width() || f.state.FitHeight == canvas.height());
        const QImage source = test::readPicture(path);
        EXPECT_EQ(
            test::differences(canvas, test::fittedCanvas(canvas.size(), source, f.state.FitWidth, f.state.FitHeight)),
            "");
        EXPECT_EQ(TwipsToPixels(f.Picture4.ScaleWidth(), TwipsPerPixelX()), f.state.FitWidth);
    }
}

TEST_F(Fixture, AFileDroppedOnTheMainWindowOpensLikeTheOpenCommand)
{
    Program p;
    MainForm& f = p.Form1;
    test::dropFiles(f, {QString::fromStdString(widePath)});
    EXPECT_EQ(f.state.ImagePath, widePath);
    const QImage canvas = canvasShown(f);
    EXPECT_EQ(test::differences(canvas, test::fittedCanvas(canvas.size(), wide, f.state.FitWidth, f.state.FitHeight)),
              "");
    // The same file named on this computer by its host's name.
    open(f, tallPath);
    test::dropAddresses(f, QByteArray("file://localhost") +
                               QUrl::fromLocalFile(QString::fromStdString(widePath)).toEncoded().mid(7) + "\r\n");
    EXPECT_EQ(f.state.ImagePath, widePath);
    EXPECT_EQ(test::differences(canvasShown(f), canvas), "");
}

// Only local files open: another computer's, a web address and a name
// without its place are refused with what they are, and the picture stays.
TEST_F(Fixture, ADroppedAddressThatIsNoLocalFileIsRefusedWithItsKind)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, tallPath);
    const QImage before = canvasShown(f);
    const std::string path = QUrl::fromLocalFile(QString::fromStdString(widePath)).path().toStdString();
    const struct {
        std::string list;
        const char* message;
    } rows[] = {
        {"file://otherhost" + path, "ほかのコンピューター (otherhost) のファイルは開けません。"},
        {"http://example.com/x.png", "ファイルではないアドレス (http:) は開けません。"},
        {"files/wide.png", "場所の分からない名前 (files/wide.png) は開けません。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        // Fresh for each row: if no message box comes, it stays empty and the checks below fail
        // instead of passing on the previous row's text.
        QString text;
        test::answerNextMessageBox(&text);
        test::dropAddresses(f, QByteArray::fromStdString(row.list + "\r\n"));
        EXPECT_TRUE(text.contains(row.message)) << text.toStdString();
        EXPECT_TRUE(text.contains("このコンピューターのファイルをドロップしてください。")) << text.toStdString();
        EXPECT_EQ(f.state.ImagePath, tallPath);
        EXPECT_EQ(test::differences(canvasShown(f), before), "");
    }
}

TEST_F(Fixture, DroppingSeveralFilesAFolderOrABrokenFileSaysWhyAndKeepsThePicture)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, tallPath);
    const QImage before = canvasShown(f);
    const std::string broken = dir + "/broken.jpg";
    {
        // The block ends before the drop, so that the destructor has closed the file and its bytes
        // are written out.
        QFile file(QString::fromStdString(broken));
        file.open(QIODevice::WriteOnly);
        file.write("not a picture at all");
    }
    const struct {
        const char* name;
        QStringList paths;
        const char* message;
    } rows[] = {
        {"two files",
         {QString::fromStdString(widePath), QString::fromStdString(tallPath)},
         "ファイルは一つずつドロップしてください。"},
        {"a folder", {QString::fromStdString(dir)}, "パス名が無効です。"},
        {"a file that is no picture", {QString::fromStdString(broken)}, "ピクチャが無効です。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString text;
        test::answerNextMessageBox(&text);
        test::dropFiles(f, row.paths);
        EXPECT_TRUE(text.contains(row.message)) << text.toStdString();
        // ImagePath is not compared: a failed open may leave the failing file's path there, as the
        // main window's tests expect of the dialog.
        EXPECT_EQ(test::differences(canvasShown(f), before), "");
    }
}

// A name that is not valid UTF-8 (テスト in Shift_JIS, in a folder named so
// too) shows in the dialog with replacement characters; typed as shown, it
// opens the file by its bytes.
TEST_F(Fixture, TheDialogOpensAFileNamedInAnotherEncoding)
{
    Program p;
    MainForm& f = p.Form1;
    const std::string folder = dir + "/\x83\x65\x83\x58\x83\x67";
    const std::string path = folder + "/\x83\x65\x83\x58\x83\x67.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Written under a plain name and then moved, since rename() takes the bytes as they are, while
    // a QString could not carry them.
    ASSERT_EQ(rename(test::writePicture(dir, "named.bmp", tall, "BMP").c_str(), path.c_str()), 0);
    const QString shown = QFile::decodeName(path.c_str());
    // Without this the test could pass by plain conversion. In UTF-8, 0x83 cannot start a
    // character, so it decodes to U+FFFD, which encodes as EF BF BD and no longer names the file.
    ASSERT_NE(QFile::encodeName(shown).toStdString(), path) << "the system's encoding reads these bytes";
    // Pasted rather than typed: the test's keyboard has no such characters.
    // The dialog's own complaint that it finds no such file would wait
    // inside the key press below: a timer of its own answers it.
    test::onNextModal([shown](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        // Started before the key press, which may block. With `dialog` as its context, Qt drops
        // the call once the dialog is destroyed, so the captured pointer does not outlive it.
        QTimer::singleShot(2000, dialog, [dialog] {
            if (auto* complaint = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "the dialog says: " << complaint->text().toStdString();
                complaint->reject();
                // Queued, not called at once: the key press that raised the complaint is still on
                // the stack and has to unwind first. Closing the dialog then lets the click
                // return, and the test fails instead of hanging.
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        });
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(shown);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    test::click(f.Command5);
    EXPECT_EQ(f.state.ImagePath, path);
    // The path alone would not prove that the picture loaded, since a failed open can store it
    // too. The source box takes the picture's own width: 90 pixels, or 1350 twips at 15 twips a
    // pixel.
    EXPECT_EQ(f.Picture3.ScaleWidth(), 90 * TwipsPerPixelX());
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST_F(Fixture, RedrawWipesTheStrokesAndKeepsTheFit)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, widePath);
    const QImage before = canvasShown(f);
    test::Mouse{f.Picture1}.stroke({30, 30}, {200, 100});
    // Were the stroke not to show, the comparison after the redraw would hold without the redraw
    // doing anything.
    ASSERT_NE(test::differences(canvasShown(f), before), "");
    test::click(f.Command10);
    EXPECT_EQ(test::differences(canvasShown(f), before), "");
}

TEST_F(Fixture, CancelLeavesEverythingAsItWas)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, widePath);
    test::Mouse{f.Picture1}.stroke({30, 30}, {200, 100});
    // Taken after the stroke, so that a cancel that redrew the picture would lose the stroke and
    // be noticed.
    const QImage before = canvasShown(f);
    const EditorState state = f.state;
    test::cancelNextFileDialog();
    test::click(f.Command5);
    EXPECT_EQ(f.state.ImagePath, state.ImagePath);
    EXPECT_EQ(f.state.FitWidth, state.FitWidth);
    EXPECT_EQ(test::differences(canvasShown(f), before), "");
}

TEST_F(Fixture, ResizingFitsThePictureAgain)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, widePath);
    const int oldFit = f.state.FitWidth;
    f.setWidth(12000);
    f.setHeight(8000);
    ASSERT_TRUE(test::waitLaidOut(f)) << "the new size was not laid out";
    const QImage canvas = canvasShown(f);
    // The layout works in twips but lands on whole pixels. At 15 twips a pixel and a width of
    // 12000, 10600 twips are 706.67 pixels, rounded to 707, which is 10605 twips.
    EXPECT_EQ(f.Picture1.Width(),
              static_cast<float>(test::pixelsHalfUp(f.Width() - 1400, TwipsPerPixelX()) * TwipsPerPixelX()));
    EXPECT_GT(f.state.FitWidth, oldFit);
    EXPECT_EQ(test::differences(canvas, test::fittedCanvas(canvas.size(), wide, f.state.FitWidth, f.state.FitHeight)),
              "");
    EXPECT_EQ(f.Command5.Left(),
              static_cast<float>(test::pixelsHalfUp(f.Width() - 1200, TwipsPerPixelX()) * TwipsPerPixelX()));
}

TEST_F(Fixture, TheRedrawTakesWhateverTheSourceBoxHoldsIntoTheStoredRectangle)
{
    Program p;
    MainForm& f = p.Form1;
    open(f, widePath);
    const int w = f.state.FitWidth, h = f.state.FitHeight;
    // Changes the source box behind the state's back: the redraw must take its pixels from the
    // box, not from ImagePath, and stretch the 90 x 300 picture into the rectangle fitted for the
    // 640 x 480 one.
    f.Picture3.setPicture(LoadPicture(tallPath));
    test::click(f.Command10);
    const QImage canvas = canvasShown(f);
    EXPECT_EQ(f.state.FitWidth, w);
    EXPECT_EQ(test::differences(canvas, test::fittedCanvas(canvas.size(), tallAsRead, w, h)), "");
}

TEST_F(Fixture, MinimisingOnlyResetsTheHolesAndRestoringLaysOutAgain)
{
    if (!test::underWindowManager())
        GTEST_SKIP() << "minimising needs a window manager";
    Program p;
    MainForm& f = p.Form1;
    open(f, widePath);
    const std::shared_ptr<int> counted = test::countResizeRuns(f);
    const int& runs = *counted;
    test::windowOf(f).showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return f.WindowState() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !test::viewable(test::windowId(f)); })) << "the window was not taken off";
    test::windowOf(f).showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return f.WindowState() == 0; }));
    ASSERT_TRUE(test::waitLaidOut(f)) << "the restored window was not laid out";
    // A lower bound only, since a window manager may report further sizes on the way.
    EXPECT_GE(runs, 2);
    const QImage canvas = canvasShown(f);
    EXPECT_EQ(test::differences(canvas, test::fittedCanvas(canvas.size(), wide, f.state.FitWidth, f.state.FitHeight)),
              "");
}

}  // namespace
}  // namespace fx
