// Broken and hostile files opened as the foreground through the open dialog:
// each gives a Japanese message and the program goes on; a good file opens
// afterwards. What the loader refuses, file by file, is tested without a
// display (bad_picture_test).
#include <gtest/gtest.h>

#include <QFile>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"
#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

// Opens `path` through the open dialog and returns the message it shows.
// Each answer has a place of its own that outlives the test, in case no
// message comes and the answer is still pending.
QString openBadFile(MainForm& f, const std::string& path)
{
    static std::list<QString> answers;
    QString* text = &answers.emplace_back();
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::answerNextMessageBox(text);
    test::click(f.Command5);
    return *text;
}

// Opens a good file; an unexpected message would block the test, which then
// fails on its time limit.
void openGoodFile(MainForm& f, const std::string& path)
{
    test::typeIntoNextFileDialog(QString::fromStdString(path));
    test::click(f.Command5);
}

// A picture cut off, and a pipe, which the dialog must hand over without
// reading it.
TEST(BadInput, ABrokenPictureGivesAJapaneseMessageAndTheNextGoodOneOpens)
{
    test::Program p;
    MainForm& f = p.Form1;
    const std::string dir = test::tempFolder();
    const std::string good = test::writePicture(dir, "good.bmp", test::blocks(80, 40, 8), "BMP");
    openGoodFile(f, good);
    const float goodWidth = f.Picture3.ScaleWidth();
    ASSERT_EQ(goodWidth, 80 * TwipsPerPixelX());

    const std::string cut = dir + "/cut.jpg";
    const QByteArray jpeg = test::readFile(test::writePicture(dir, "g.jpg", test::blocks(64, 48, 8), "JPG"));
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg.left(jpeg.size() / 2));
    out.close();
    const std::string pipe = dir + "/pipe.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        int number;
    } files[] = {{cut, ErrorNumber::InvalidPicture}, {pipe, ErrorNumber::PathAccess}};

    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const QString text = openBadFile(f, file.path);
        EXPECT_TRUE(text.startsWith(QString::fromStdString("実行時エラー '" + std::to_string(file.number) + "':")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(errorDescription(file.number)))) << text.toStdString();
        EXPECT_EQ(f.Picture3.ScaleWidth(), goodWidth) << "the last good picture is kept";
        // The program still opens a good file afterwards, and shows it.
        const int fitWidth = f.state.FitWidth;
        openGoodFile(f, good);
        EXPECT_TRUE(f.state.ImagePath == good && f.state.FitWidth == fitWidth && f.Picture3.ScaleWidth() == goodWidth);
    }
}

}  // namespace
}  // namespace fx
