// Broken, hostile and odd files opened as the foreground: each gives a
// Japanese message and the program goes on; a good file opens afterwards.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "platform/testing.h"
#include "support/x11_support.h"

namespace fx {
namespace {

struct BadFile {
    std::string name;
    QByteArray bytes;
    int number;  // the error expected
    std::string text;
};

QByteArray readAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void put16(QByteArray& b, int at, int v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(QByteArray& b, int at, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putBig16(QByteArray& b, int at, int v)
{
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

// A JPEG's frame header: its height, width and component count follow.
int frameHeader(const QByteArray& jpeg)
{
    const int at = static_cast<int>(jpeg.indexOf("\xFF\xC0"));
    return at < 0 ? static_cast<int>(jpeg.indexOf("\xFF\xC2")) : at;
}

// The first image descriptor after a GIF's global colour table.
int imageDescriptor(const QByteArray& gif)
{
    const int table = (gif[10] & 0x80) ? 3 * (1 << ((gif[10] & 7) + 1)) : 0;
    int at = 13 + table;
    while (at < gif.size() && gif[at] == '\x21') {  // extension blocks
        at += 2;
        while (at < gif.size() && gif[at] != 0)
            at += 1 + static_cast<unsigned char>(gif[at]);
        ++at;
    }
    return at;
}

std::vector<BadFile> corpus(const std::string& dir)
{
    const std::string invalid = errorDescription(ErrorNumber::InvalidPicture);
    const std::string tooLarge = "ピクチャが大きすぎます。";
    const QImage image = test::blocks(64, 48, 8);
    const QByteArray bmp = readAll(test::writePicture(dir, "g.bmp", image, "BMP"));
    const QByteArray jpeg = readAll(test::writePicture(dir, "g.jpg", image, "JPG"));
    const QByteArray gif = readAll(test::writePicture(dir, "g.gif", image, "GIF"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }

    std::vector<BadFile> files;
    auto add = [&](std::string name, QByteArray bytes, std::string text = {}) {
        files.push_back(
            {std::move(name), std::move(bytes), ErrorNumber::InvalidPicture, text.empty() ? invalid : text});
    };
    const std::vector<std::pair<std::string, QByteArray>> good{{"bmp", bmp}, {"jpg", jpeg}, {"gif", gif}};
    for (const auto& [ext, bytes] : good) {
        // Empty, cut inside the header, cut anywhere in the data, one byte short.
        for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(6), qsizetype(20), bytes.size() / 3,
                              bytes.size() / 2, bytes.size() - 10, bytes.size() - 1})
            add("cut" + std::to_string(cut) + "." + ext, bytes.left(cut));
        add("text." + ext, "This is not a picture.\n");
        add("png." + ext, png);
        add("zeros." + ext, QByteArray(4096, '\0'));
    }

    // Broken headers.
    QByteArray b = bmp;
    b[1] = 'X';
    add("magic.bmp", b);
    b = bmp;
    put16(b, 28, 13);
    add("bits13.bmp", b);
    b = bmp;
    put32(b, 10, 1 << 30);
    add("offset.bmp", b);
    b = bmp;
    put32(b, 18, 0);
    add("width0.bmp", b);
    b = bmp;
    put32(b, 30, 9);
    add("compression.bmp", b);
    add("soi_eoi.jpg", QByteArray("\xFF\xD8\xFF\xD9", 4));
    b = jpeg;
    b[frameHeader(b) + 9] = 0;
    add("components0.jpg", b);
    add("header_only.gif", gif.left(13) + QByteArray(1, '\x3B'));
    b = gif;
    b[imageDescriptor(b) + 10] = 13;  // an LZW code size GIF does not have
    add("lzw13.gif", b);

    // Decompression bombs: small files that claim enormous pictures.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{100000, 100000}, {20000, 20000}, {30001, 1}}) {
        b = bmp;
        put32(b, 18, w);
        put32(b, 22, h);
        add("bomb" + std::to_string(w) + "x" + std::to_string(h) + ".bmp", b, tooLarge);
    }
    b = jpeg;
    putBig16(b, frameHeader(b) + 5, 65500);
    putBig16(b, frameHeader(b) + 7, 65500);
    add("bomb.jpg", b, tooLarge);
    b = gif;
    put16(b, 6, 65535);
    put16(b, 8, 65535);
    put16(b, imageDescriptor(b) + 5, 65535);
    put16(b, imageDescriptor(b) + 7, 65535);
    add("bomb.gif", b, tooLarge);
    return files;
}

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

TEST(BadInput, EveryBrokenPictureGivesAJapaneseMessageAndTheNextGoodOneOpens)
{
    test::Program p;
    MainForm& f = p.Form1;
    const std::string dir = test::tempFolder();
    const std::string good = test::writePicture(dir, "good.bmp", test::blocks(80, 40, 8), "BMP");
    openGoodFile(f, good);
    const float goodWidth = f.Picture3.ScaleWidth();
    ASSERT_EQ(goodWidth, 80 * TwipsPerPixelX());

    std::vector<BadFile> files = corpus(dir);
    // Not a picture file at all: a pipe would block a careless reader.
    ASSERT_EQ(mkfifo((dir + "/pipe.jpg").c_str(), 0600), 0);
    files.push_back({"pipe.jpg", {}, ErrorNumber::PathAccess, errorDescription(ErrorNumber::PathAccess)});
    // Root reads any file, so only a user can be refused one.
    const bool root = geteuid() == 0;
    if (!root)
        files.push_back(
            {"unreadable.jpg", QByteArray(100, 'x'), ErrorNumber::PermissionDenied, "ファイルを読み込めません。"});

    int tried = 0, survived = 0;
    for (const BadFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir + "/" + file.name;
        if (file.name != "pipe.jpg") {
            QFile out(QString::fromStdString(path));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.bytes);
        }
        if (file.name == "unreadable.jpg")
            chmod(path.c_str(), 0);
        ++tried;
        const QString text = openBadFile(f, path);
        EXPECT_TRUE(text.startsWith(QString::fromStdString("実行時エラー '" + std::to_string(file.number) + "':")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(file.text))) << text.toStdString();
        EXPECT_EQ(f.Picture3.ScaleWidth(), goodWidth) << "the last good picture is kept";
        // The program still opens a good file afterwards, and shows it.
        const int fitWidth = f.state.FitWidth;
        openGoodFile(f, good);
        const bool opened =
            f.state.ImagePath == good && f.state.FitWidth == fitWidth && f.Picture3.ScaleWidth() == goodWidth;
        EXPECT_TRUE(opened);
        survived += text.startsWith("実行時エラー") && opened;
    }
    std::printf("bad inputs tried: %d, survived with a message: %d%s\n", tried, survived,
                root ? " (as root: no unreadable file)" : "");
    RecordProperty("tried", tried);
    RecordProperty("survived", survived);
    EXPECT_EQ(survived, tried);
}

// The file dialog does not hand a folder back as a file; the loader refuses
// one all the same.
TEST(BadInput, AFolderIsRefusedByTheLoader)
{
    const std::string dir = test::tempFolder() + "/folder.jpg";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    try {
        LoadPicture(dir);
        FAIL() << "a folder loaded as a picture";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::PathAccess);
    }
}

// A picture's content decides its kind, not its name; an animated GIF
// shows its first frame.
TEST(BadInput, OddButValidFilesOpen)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(40, 30, 10);
    const std::string bmpNamedJpg = dir + "/really_a_bitmap.jpg";
    QFile::copy(QString::fromStdString(test::writePicture(dir, "a.bmp", image, "BMP")),
                QString::fromStdString(bmpNamedJpg));
    const Picture bitmap = LoadPicture(bmpNamedJpg);
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_EQ(bitmap.pixel(5, 25),
              RGB(qRed(image.pixel(5, 25)), qGreen(image.pixel(5, 25)), qBlue(image.pixel(5, 25))));

    const std::string frame1 = test::writePicture(dir, "f1.bmp", image, "BMP");
    const std::string frame2 = test::writePicture(dir, "f2.bmp", image.mirrored(), "BMP");
    const std::string animated = dir + "/animated.gif";
    ASSERT_EQ(QProcess::execute("convert", {"-delay", "10", QString::fromStdString(frame1),
                                            QString::fromStdString(frame2), QString::fromStdString(animated)}),
              0);
    const Picture first = LoadPicture(animated);
    ASSERT_EQ(first.width(), 40);
    ASSERT_EQ(first.height(), 30);
    // The frames differ top to bottom; the first one is shown.
    const QRgb top = image.pixel(5, 2);
    EXPECT_EQ(first.pixel(5, 2), RGB(qRed(top), qGreen(top), qBlue(top)));
}

}  // namespace
}  // namespace fx
