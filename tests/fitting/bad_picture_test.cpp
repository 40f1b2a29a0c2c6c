// Broken, hostile and odd files given to the loader, without a display: each
// is refused with the error a user hears of; whole pictures open whatever
// follows them, with their own pixels.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"
#include "support/pictures.h"

namespace fx {
namespace {

struct BadFile {
    std::string name;
    QByteArray bytes;
    int number;  // the error expected
    std::string text;
};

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

// What a phone appends to a motion photo: a video's boxes, 100 KB, with no
// JPEG end marker among them.
QByteArray appendedVideo()
{
    QByteArray video = QByteArray("\x00\x00\x00\x18", 4) + "ftypmp42";
    video.resize(qsizetype{100} * 1024);
    for (qsizetype i = 12; i < video.size(); ++i)
        video[i] = static_cast<char>((i * 7) & 0xFF);
    return video;
}

// The JPEG with an Exif segment after SOI holding a thumbnail, itself a JPEG
// with an end marker.
QByteArray withThumbnail(const QByteArray& jpeg)
{
    const QByteArray thumbnail("Exif\0\0\xFF\xD8\xFF\xD9", 10);
    QByteArray segment("\xFF\xE1\0\0", 4);
    putBig16(segment, 2, static_cast<int>(thumbnail.size()) + 2);
    return jpeg.left(2) + segment + thumbnail + jpeg.mid(2);
}

// A progressive JPEG of the picture, several scans.
QByteArray progressiveJpeg(const std::string& dir, const std::string& bmp)
{
    const std::string path = dir + "/progressive.jpg";
    QProcess::execute("convert", {QString::fromStdString(bmp), "-interlace", "JPEG", QString::fromStdString(path)});
    return test::readFile(path);
}

QRgb paletteColour(int index) { return qRgb(40 * index + 10, 250 - 30 * index, 20 * index + 5); }

// An indexed BMP of `colours` palette entries, paletteColour(i) each, with
// its pixel data as stored: `compression` 1 is RLE8, 2 RLE4.
QByteArray paletteBmp(int bits, int width, int height, int colours, const QByteArray& data, int compression = 0)
{
    const int offset = 54 + 4 * colours;
    QByteArray b(offset, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, offset + data.size());
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, width);
    put32(b, 22, height);
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 34, data.size());
    put32(b, 46, colours);
    for (int i = 0; i < colours; ++i) {
        b[54 + 4 * i] = static_cast<char>(qBlue(paletteColour(i)));
        b[55 + 4 * i] = static_cast<char>(qGreen(paletteColour(i)));
        b[56 + 4 * i] = static_cast<char>(qRed(paletteColour(i)));
    }
    return b + data;
}

// Uncompressed rows as a BMP stores them, bottom-up and padded, from rows
// given top-down with a hexadecimal digit per pixel.
QByteArray storedRows(int bits, const std::vector<std::string>& rows)
{
    const int width = static_cast<int>(rows.front().size());
    const int stride = (width * bits + 31) / 32 * 4;
    QByteArray data(static_cast<qsizetype>(stride) * static_cast<qsizetype>(rows.size()), '\0');
    for (std::size_t r = 0; r < rows.size(); ++r) {
        char* row = data.data() + stride * (rows.size() - 1 - r);
        for (int x = 0; x < width; ++x) {
            const int index = std::stoi(std::string(1, rows[r][x]), nullptr, 16);
            row[x * bits / 8] = static_cast<char>(row[x * bits / 8] | (index << (8 - bits - x * bits % 8)));
        }
    }
    return data;
}

QByteArray paletteBmp(int bits, int colours, const std::vector<std::string>& rows)
{
    return paletteBmp(bits, static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), colours,
                      storedRows(bits, rows));
}

// A GIF of a `screenWidth` x `screenHeight` screen with one frame of one
// pixel at (`left`, 0), of the first colour.
QByteArray tinyGif(int screenWidth, int screenHeight, int left = 0)
{
    QByteArray b = QByteArray("GIF89a", 6) + QByteArray(7, '\0');
    put16(b, 6, screenWidth);
    put16(b, 8, screenHeight);
    b[10] = static_cast<char>(0x80);  // a global table of two colours
    b += QByteArray("\0\0\0\xFF\xFF\xFF", 6);
    QByteArray image(10, '\0');
    image[0] = ',';
    put16(image, 1, left);
    put16(image, 5, 1);
    put16(image, 7, 1);
    // Code size 2, one sub-block: the clear code, 0, the end code.
    return b + image + QByteArray("\x02\x02\x44\x01\0;", 6);
}

// The picture as a run-length BMP of up to 200 colours, as ImageMagick
// writes one.
QByteArray runLengthBmp(const std::string& dir, const QImage& image)
{
    const std::string png = test::writePicture(dir, "rle_source.png", image, "PNG");
    const std::string path = dir + "/rle8.bmp";
    QProcess::execute("convert", {QString::fromStdString(png), "-colors", "200", "-compress", "RLE",
                                  QString::fromStdString("bmp3:" + path)});
    return test::readFile(path);
}

// A 32-bit bit-field BMP of the picture: masks for red, green, blue.
QByteArray bitFieldsBmp(const QImage& image)
{
    const int offset = 54 + 12;
    QByteArray b(offset, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, image.width());
    put32(b, 22, image.height());
    put16(b, 26, 1);
    put16(b, 28, 32);
    put32(b, 30, 3);
    put32(b, 54, 0xFF0000);
    put32(b, 58, 0xFF00);
    put32(b, 62, 0xFF);
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x) {
            QByteArray pixel(4, '\0');
            put32(pixel, 0, image.pixel(x, y) & 0xFFFFFF);
            b += pixel;
        }
    put32(b, 2, b.size());
    return b;
}

// The TIFF with the byte count of its first strip made larger than the file.
QByteArray tiffWithStripPastEnd(QByteArray tiff)
{
    const bool little = tiff[0] == 'I';
    auto number = [&](qsizetype at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<unsigned char>(tiff[at + (little ? bytes - 1 - i : i)]);
        return v;
    };
    const qsizetype directory = number(4, 4);
    for (std::uint32_t i = 0; i < number(directory, 2); ++i) {
        const qsizetype entry = directory + 2 + 12 * static_cast<qsizetype>(i);
        if (number(entry, 2) != 279)
            continue;
        const int size = number(entry + 2, 2) == 3 ? 2 : 4;
        const qsizetype at = number(entry + 4, 4) * size <= 4 ? entry + 8 : number(entry + 8, 4);
        for (int k = 0; k < size; ++k)
            tiff[at + k] = static_cast<char>(0x7F);
    }
    return tiff;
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

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The PNG with the size in its header changed, its checksum made anew.
QByteArray pngOfSize(QByteArray png, int width, int height)
{
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    const std::uint32_t crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// The JPEG's frame header and what comes before it, with no scan: it ends there.
QByteArray withoutScan(const QByteArray& jpeg)
{
    return jpeg.left(jpeg.indexOf("\xFF\xDA")) + QByteArray("\xFF\xD9", 2);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

std::vector<BadFile> corpus(const std::string& dir)
{
    const std::string invalid = errorDescription(ErrorNumber::InvalidPicture);
    const std::string tooLarge = "ピクチャが大きすぎます。";
    const QImage image = test::blocks(64, 48, 8);
    const QByteArray bmp = test::readFile(test::writePicture(dir, "g.bmp", image, "BMP"));
    const QByteArray jpeg = test::readFile(test::writePicture(dir, "g.jpg", image, "JPG"));
    const QByteArray gif = test::readFile(test::writePicture(dir, "g.gif", image, "GIF"));
    const QByteArray png = encoded(image, "PNG");
    // A format Qt reads that the loader does not open.
    const QByteArray ppm = encoded(image, "PPM");

    std::vector<BadFile> files;
    auto add = [&](std::string name, QByteArray bytes, const std::string& text = {}) {
        files.push_back(
            {std::move(name), std::move(bytes), ErrorNumber::InvalidPicture, text.empty() ? invalid : text});
    };
    std::vector<std::pair<std::string, QByteArray>> good{{"bmp", bmp}, {"jpg", jpeg}, {"gif", gif}, {"png", png}};
    // Where Qt's image-format plugins are installed.
    for (const auto& [ext, format] : {std::pair{"webp", "WEBP"}, std::pair{"tif", "TIFF"}})
        if (QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower()))
            good.emplace_back(ext, encoded(image, format));
    for (const auto& [ext, bytes] : good) {
        // Empty, cut inside the header, cut anywhere in the data, one byte short.
        for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(6), qsizetype(20), bytes.size() / 3,
                              bytes.size() / 2, bytes.size() - 10, bytes.size() - 1})
            add("cut" + std::to_string(cut) + "." + ext, bytes.left(cut));
        add("text." + ext, "This is not a picture.\n");
        add("ppm." + ext, ppm);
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

    // Data that ends long before the area the header declares: the decoder
    // would fill the rest with black or grey.
    b = gif;
    put16(b, imageDescriptor(b) + 5, 30000);
    put16(b, imageDescriptor(b) + 7, 30000);
    add("frame30000x30000.gif", b);
    put16(b, 6, 9000);
    put16(b, 8, 11000);
    put16(b, imageDescriptor(b) + 5, 9000);
    put16(b, imageDescriptor(b) + 7, 11000);
    add("area9000x11000.gif", b);
    b = jpeg;
    putBig16(b, frameHeader(b) + 5, 11000);
    putBig16(b, frameHeader(b) + 7, 9000);
    add("no_scan9000x11000.jpg", withoutScan(b));
    add("short_scan9000x11000.jpg", b);
    add("no_scan.jpg", withoutScan(jpeg));

    // Cut before their end although an end marker or padding follows.
    const QByteArray thumbnail = withThumbnail(jpeg);
    add("cut_after_thumbnail.jpg", thumbnail.left(thumbnail.size() * 2 / 3));
    add("cut_padded.gif", gif.chopped(1) + QByteArray(64, '\0'));
    const QByteArray progressive = progressiveJpeg(dir, dir + "/g.bmp");
    const qsizetype secondScan = progressive.indexOf("\xFF\xDA", progressive.indexOf("\xFF\xDA") + 2);
    add("cut_between_scans.jpg", progressive.left(secondScan));
    add("cut_progressive.jpg", progressive.chopped(1));

    // Run-length bitmaps whose stream stops before their last row, cut off
    // or ended early: the pixels never reached would take the palette's
    // first colour.
    const QByteArray rle8 = runLengthBmp(dir, image);
    for (const int percent : {10, 50, 99})
        add("rle8_cut" + std::to_string(percent) + ".bmp", rle8.left(rle8.size() * percent / 100));
    add("rle8_100x100_two_bytes.bmp", paletteBmp(8, 100, 100, 2, QByteArray("\x05\x01", 2), 1));
    add("rle8_early_end.bmp", paletteBmp(8, 4, 3, 3, QByteArray("\x04\x01\0\0\0\x01", 6), 1));
    add("rle8_no_end.bmp", paletteBmp(8, 4, 2, 3, QByteArray("\x04\x01\0\0\x04\x02", 6), 1));
    add("rle4_cut_absolute.bmp", paletteBmp(4, 8, 2, 3, QByteArray("\x08\x12\0\0\0\x08\x12\x12", 8), 2));
    add("rle4_no_end.bmp", paletteBmp(4, 4, 2, 3, QByteArray("\x04\x12\0\0\x04\x12", 6), 2));
    add("rle4_at_8_bits.bmp", paletteBmp(8, 4, 2, 3, QByteArray("\x04\x01\0\0\x04\x02\0\x01", 8), 2));
    // Bit fields with their rows cut; compressions the walk does not know.
    b = bitFieldsBmp(image);
    add("bitfields_cut.bmp", b.chopped(7));
    for (const int compression : {4, 5, 6}) {
        b = bitFieldsBmp(image);
        put32(b, 30, compression);
        add("compression" + std::to_string(compression) + ".bmp", b);
    }
    // A GIF's decoder makes its pixels at the screen's size: a first frame
    // that does not fill the screen leaves the rest of it without data.
    add("screen10000x10000_frame1x1.gif", tinyGif(10000, 10000));
    add("screen_frame_offset.gif", tinyGif(2, 1, 1));
    add("screen40000x40000_frame1x1.gif", tinyGif(40000, 40000), tooLarge);
    // A TIFF whose strip lies past its end.
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        b = encoded(image, "TIFF");
        add("strip_past_end.tif", b + QByteArray(16, '\0'));
        files.back().bytes = tiffWithStripPastEnd(b);
    }

    // Palette indices past the colour table, which Qt reads as black or white.
    add("past_palette8.bmp", paletteBmp(8, 3, {"0120", "2109"}));
    add("past_palette4.bmp", paletteBmp(4, 3, {"0120", "210f"}));
    add("past_palette1.bmp", paletteBmp(1, 1, {"0100", "0000"}));
    add("past_palette_rle8.bmp", paletteBmp(8, 4, 2, 3, QByteArray("\x03\x01\x01\x05\0\0\x04\x02\0\x01", 10), 1));
    add("past_palette_rle4.bmp", paletteBmp(4, 4, 2, 3, QByteArray("\x04\x12\0\0\x04\x1a\0\x01", 8), 2));

    // Decompression bombs: small files that claim enormous pictures.
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{100000, 100000}, {20000, 20000}, {30001, 1}, {2147483647, 2147483647}}) {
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
    add("bomb65535x65535.png", pngOfSize(png, 65535, 65535), tooLarge);
    add("bomb30001x1.png", pngOfSize(png, 30001, 1), tooLarge);
    // Sides whose bytes a 64-bit count would not hold.
    add("bomb2147483647x2147483647.png", pngOfSize(png, 2147483647, 2147483647), tooLarge);
    // Within the limits, but with the data of a small picture.
    add("area9000x11000.png", pngOfSize(png, 9000, 11000));
    return files;
}

// Every file of the corpus is refused with its error number and a
// description that says why, as the message a user sees gives them.
TEST(BadPicture, EveryBrokenPictureIsRefusedWithItsError)
{
    const std::string dir = test::tempFolder();
    std::vector<BadFile> files = corpus(dir);
    // Not a picture file at all: a pipe would block a careless reader.
    ASSERT_EQ(mkfifo((dir + "/pipe.jpg").c_str(), 0600), 0);
    files.push_back({"pipe.jpg", {}, ErrorNumber::PathAccess, errorDescription(ErrorNumber::PathAccess)});
    // Root reads any file, so only a user can be refused one.
    if (geteuid() != 0)
        files.push_back(
            {"unreadable.jpg", QByteArray(100, 'x'), ErrorNumber::PermissionDenied, "ファイルを読み込めません。"});

    int tried = 0, refused = 0;
    for (const BadFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir + "/" + file.name;
        if (file.name != "pipe.jpg") {
            ASSERT_TRUE(test::writeFile(path, file.bytes));
        }
        if (file.name == "unreadable.jpg")
            chmod(path.c_str(), 0);
        ++tried;
        try {
            LoadPicture(path);
            ADD_FAILURE() << "opened";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), file.number);
            const std::string message = unhandledErrorMessage(e);
            EXPECT_EQ(message.rfind("実行時エラー '" + std::to_string(file.number) + "':", 0), 0u) << message;
            EXPECT_NE(message.find(file.text), std::string::npos) << message;
            refused += e.number() == file.number;
        }
    }
    RecordProperty("tried", tried);
    RecordProperty("refused", refused);
    EXPECT_EQ(refused, tried);
}

// The file dialog does not hand a folder back as a file; the loader refuses
// one all the same.
TEST(BadPicture, AFolderIsRefusedByTheLoader)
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

// A device is no picture file, whether it opens (a terminal the program has,
// /dev/null) or not (a terminal it does not have): never "not found".
TEST(BadPicture, ADeviceIsRefusedAsNoFile)
{
    for (const char* device : {"/dev/tty", "/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        try {
            LoadPicture(device);
            ADD_FAILURE() << "a device loaded as a picture";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrorNumber::PathAccess);
        }
    }
}

void expectSamePixels(const Picture& picture, const QImage& expected)
{
    ASSERT_EQ(picture.width(), expected.width());
    ASSERT_EQ(picture.height(), expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb c = expected.pixel(x, y);
            ASSERT_EQ(picture.pixel(x, y), RGB(qRed(c), qGreen(c), qBlue(c))) << x << ", " << y;
        }
}

// The file opens, with exactly these pixels.
void expectOpensAs(const std::string& path, const QImage& expected)
{
    try {
        expectSamePixels(LoadPicture(path), expected);
    } catch (const RuntimeError& e) {
        ADD_FAILURE() << "refused with " << e.number();
    }
}

// A picture that decodes completely opens whatever follows it: the video a
// phone appends to a motion photo, padding after a GIF's trailer.
TEST(BadPicture, AWholePictureOpensWhateverFollowsIt)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(64, 48, 8);
    const QByteArray jpeg = test::readFile(test::writePicture(dir, "g.jpg", image, "JPG"));
    const QByteArray gif = test::readFile(test::writePicture(dir, "g.gif", image, "GIF"));
    const QByteArray progressive = progressiveJpeg(dir, test::writePicture(dir, "g.bmp", image, "BMP"));
    ASSERT_GT(progressive.count("\xFF\xDA"), 2) << "not progressive";
    struct Row {
        const char* name;
        QByteArray picture;
        QByteArray after;
    } rows[] = {{"a JPEG and a video", jpeg, appendedVideo()},
                {"a JPEG with a thumbnail, and a video", withThumbnail(jpeg), appendedVideo()},
                {"a progressive JPEG", progressive, {}},
                {"a progressive JPEG and a video", progressive, appendedVideo()},
                {"a GIF and padding", gif, QByteArray(300, '\0')},
                {"a GIF and another GIF", gif, gif}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string whole = dir + "/whole";
        const std::string path = dir + "/followed";
        ASSERT_TRUE(test::writeFile(whole, row.picture));
        ASSERT_TRUE(test::writeFile(path, row.picture + row.after));
        expectOpensAs(path, test::readPicture(whole));
    }
}

// A scan that runs on through a hole of 4 GiB in a sparse file, to an end
// marker after it, is refused without being read to its end.
TEST(BadPicture, AJpegScanRunningOnForGigabytesIsRefused)
{
    const std::string dir = test::tempFolder();
    const QByteArray jpeg = test::readFile(test::writePicture(dir, "g.jpg", test::blocks(64, 48, 8), "JPG"));
    const std::string path = dir + "/sparse.jpg";
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg.chopped(2));
    ASSERT_TRUE(out.resize(out.size() + (qint64(4) << 30)));
    ASSERT_TRUE(out.seek(out.size()));
    out.write("\xFF\xD9", 2);
    out.close();
    try {
        LoadPicture(path);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::InvalidPicture);
    }
}

// The bytes this process has read from files so far.
qint64 bytesRead()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

// A PNG chunk of `type` holding `data`, with its checksum.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<char>((data.size() >> (24 - 8 * i)) & 0xFF);
    chunk += QByteArray(type, 4) + data;
    const std::uint32_t crc = crc32(chunk.mid(4));
    for (int i = 0; i < 4; ++i)
        chunk += static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return chunk;
}

// Gigabytes after a picture's end, or in an ancillary chunk, are never
// read: each opens with its pixels, having read a few megabytes at most.
// The files are sparse: the gigabytes take no room on the disk.
TEST(BadPicture, PaddingAndHugeChunksAreNotRead)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(64, 48, 8);
    const QByteArray gif = test::readFile(test::writePicture(dir, "g.gif", image, "GIF"));
    const QByteArray png = encoded(image, "PNG");
    const qint64 gigabytes = qint64(3) << 30;
    // The PNG's signature and header, a text chunk of 3 GB, the rest.
    const qsizetype afterHeader = 8 + 25;
    QByteArray textHeader(4, '\0');
    for (int i = 0; i < 4; ++i)
        textHeader[i] = static_cast<char>((gigabytes >> (24 - 8 * i)) & 0xFF);
    textHeader += "tEXt";
    struct Row {
        const char* name;
        QByteArray before;  // the hole follows
        QByteArray after;
        QByteArray whole;
    } rows[] = {
        {"a GIF and 3 GB of zeros", gif, {}, gif},
        {"a BMP and 3 GB of zeros", test::readFile(test::writePicture(dir, "g.bmp", image, "BMP")), {}, {}},
        {"a PNG with a text chunk of 3 GB", png.left(afterHeader) + textHeader,
         QByteArray(4, '\0') + png.mid(afterHeader), png},
        {"a PNG with a text chunk of 1 MB", png.left(afterHeader) + pngChunk("tEXt", QByteArray(1 << 20, 'x')),
         png.mid(afterHeader), png},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.whole.isEmpty())
            row.whole = row.before;
        const std::string whole = dir + "/whole";
        ASSERT_TRUE(test::writeFile(whole, row.whole));
        const std::string path = dir + "/padded";
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(row.before);
        const bool big = row.before.endsWith("tEXt") || row.after.isEmpty();
        if (big) {
            ASSERT_TRUE(out.resize(out.size() + gigabytes));
            ASSERT_TRUE(out.seek(out.size()));
        }
        out.write(row.after);
        out.close();
        const QImage expected = test::readPicture(whole);
        const qint64 before = bytesRead();
        expectOpensAs(path, expected);
        EXPECT_LT(bytesRead() - before, qint64(8) << 20);
        QFile::remove(QString::fromStdString(path));
    }
}

// The address space this process takes now, in bytes.
std::uint64_t addressSpace()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').front().toULongLong() * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Loads `path` with the address space limited to what the process has and
// `room` more, and ends with the error number (0 where it opened).
[[noreturn]] void loadWithRoom(const std::string& path, std::uint64_t room)
{
    const rlimit limit{addressSpace() + room, addressSpace() + room};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(99);
    try {
        LoadPicture(path);
        _exit(0);
    } catch (const RuntimeError& e) {
        _exit(e.number() == ErrorNumber::OutOfMemory && e.description() == errorDescription(7) ? 7 : 98);
    }
}

// A valid picture that does not fit in the memory the program may take
// (ulimit -v) is out of memory, not a broken picture; a small one opens under
// the same limit. The sanitizers reserve more address space than any limit.
TEST(BadPicture, OutOfMemoryIsCalledSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#else
    const std::string dir = test::tempFolder();
    // 10000 x 10000 pixels in a few kilobytes, 400 MB once decoded.
    QImage large(10000, 10000, QImage::Format_Mono);
    large.fill(0);
    const std::string png = test::writePicture(dir, "large.png", large, "PNG");
    const std::string bmp = test::writePicture(dir, "large.bmp", large, "BMP");
    large = QImage();
    const std::string small = test::writePicture(dir, "small.png", test::blocks(64, 48, 8), "PNG");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::uint64_t room = std::uint64_t{150} << 20;
    EXPECT_EXIT(loadWithRoom(png, room), testing::ExitedWithCode(7), "") << "PNG";
    EXPECT_EXIT(loadWithRoom(bmp, room), testing::ExitedWithCode(7), "") << "BMP";
    EXPECT_EXIT(loadWithRoom(small, room), testing::ExitedWithCode(0), "");
#endif
}

// Bitmaps of the other headers and layouts open with their own pixels: bit
// fields, the old header of 12 bytes, a run-length one as ImageMagick writes
// it.
TEST(BadPicture, BitmapsOfEveryLayoutOpen)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(64, 48, 8);
    const std::string bitFields = dir + "/bitfields.bmp";
    ASSERT_TRUE(test::writeFile(bitFields, bitFieldsBmp(image)));
    expectOpensAs(bitFields, image);
    const std::string png = test::writePicture(dir, "g.png", image, "PNG");
    for (const char* kind : {"bmp2", "bmp3"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir + "/" + kind + ".bmp";
        ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(png), "-compress", "None",
                                                QString::fromStdString(std::string(kind) + ":" + path)}),
                  0);
        expectOpensAs(path, image);
    }
    const std::string rle = dir + "/rle.bmp";
    ASSERT_TRUE(test::writeFile(rle, runLengthBmp(dir, image)));
    expectOpensAs(rle, image);
}

// Palette bitmaps of every depth open with their own colours; a run-length
// picture's skipped pixels take the palette's first one.
TEST(BadPicture, PaletteBitmapsOpenWithTheirColours)
{
    const std::string dir = test::tempFolder();
    struct Row {
        const char* name;
        QByteArray file;
        std::vector<std::string> shown;
    } rows[] = {
        {"8 bits", paletteBmp(8, 3, {"0120", "2101"}), {"0120", "2101"}},
        {"4 bits", paletteBmp(4, 3, {"01202", "21011"}), {"01202", "21011"}},
        {"1 bit", paletteBmp(1, 2, {"011", "100"}), {"011", "100"}},
        {"RLE8", paletteBmp(8, 4, 2, 3, QByteArray("\x03\x01\x01\x02\0\0\x04\x02\0\x01", 10), 1), {"2222", "1112"}},
        {"RLE8 with a skip",
         paletteBmp(8, 4, 2, 3, QByteArray("\x01\x02\0\x02\x02\x01\x01\x01\0\x01", 10), 1),
         {"0001", "2000"}},
        {"RLE4", paletteBmp(4, 4, 2, 3, QByteArray("\x04\x12\0\0\x03\x22\0\x01", 8), 2), {"2220", "1212"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/palette.bmp";
        ASSERT_TRUE(test::writeFile(path, row.file));
        QImage expected(static_cast<int>(row.shown.front().size()), static_cast<int>(row.shown.size()),
                        QImage::Format_RGB32);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y, paletteColour(row.shown[y][x] - '0'));
        expectOpensAs(path, expected);
    }
}

// PNG, and WebP and TIFF where Qt's plugins read them, open by their
// content, pixel for pixel, whatever their name.
TEST(BadPicture, PngWebpAndTiffOpenWithTheirPixels)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(40, 30, 10);
    // Qt writes WebP without loss at the highest quality.
    for (const char* format : {"PNG", "WEBP", "TIFF"}) {
        SCOPED_TRACE(format);
        // scripts/setup.sh installs them; the corpus's WebP and TIFF rows need them too.
        ASSERT_TRUE(QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower()))
            << "Qt's image-format plugins (qt6-image-formats-plugins) are missing";
        const std::string path = dir + "/picture.bmp";
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QImageWriter writer(&out, format);
        writer.setQuality(100);
        ASSERT_TRUE(writer.write(image));
        out.close();
        expectOpensAs(path, image);
    }
}

// A picture's content decides its kind, not its name; an animated GIF
// shows its first frame.
TEST(BadPicture, OddButValidFilesOpen)
{
    const std::string dir = test::tempFolder();
    const QImage image = test::blocks(40, 30, 10);
    const std::string bmpNamedJpg = dir + "/really_a_bitmap.jpg";
    QFile::copy(QString::fromStdString(test::writePicture(dir, "a.bmp", image, "BMP")),
                QString::fromStdString(bmpNamedJpg));
    expectOpensAs(bmpNamedJpg, image);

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
