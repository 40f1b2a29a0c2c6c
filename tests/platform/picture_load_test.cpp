// Pictures of every format, depth and colour type the loader takes open with
// the pixels Qt's reader and a flattening over white give them, though the
// loader makes them row by row into the canvas's pixels; broken wide PNGs are
// refused like any other.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <png.h>
#include <vector>

#include "platform/errors.h"
#include "platform/image/picture.h"
#include "support/pictures.h"

namespace fx {
namespace {

// A sample of `bits` bits, different at every pixel and channel and reaching
// both ends of its range.
unsigned sample(int x, int y, int channel, int bits)
{
    // The sum tells positions and channels apart and the multiplication spreads it over 32 bits,
    // where unsigned overflow simply wraps.
    const unsigned mix = (static_cast<unsigned>(x) * 37U + static_cast<unsigned>(y) * 11U +
                          static_cast<unsigned>(channel) * 101U + static_cast<unsigned>(x * y)) *
                         2654435761U;
    // The top bits are taken because the multiplication mixes them best. `bits` must lie between 1
    // and 31: 0 would shift by 32 here, and 32 would do so in the maximum below.
    const unsigned value = mix >> (32 - bits);
    // With 8 bits, a sum of 7 gives 0 and a sum of 8 gives 255. The channel is part of the sum, so
    // the channels of one pixel reach the ends at different places.
    if ((x + y + channel) % 7 == 0)
        return 0;
    if ((x + y + channel) % 7 == 1)
        return (1U << bits) - 1;
    return value;
}

// One PNG for writePng to make. A table entry may leave out the size.
struct PngLayout {
    const char* name;
    int colour;  // PNG_COLOR_TYPE_*
    int depth;
    bool interlaced;
    // For a palette this makes the first entries partly transparent; for grey or plain colour it
    // makes one value fully transparent.
    bool seeThrough;  // a tRNS chunk
    // Thirteen pixels of 1, 2 or 4 bits do not fill whole bytes, so packed rows end inside a byte.
    // At 13 by 11 each of the seven Adam7 passes has pixels.
    int width = 13;
    int height = 11;
};

// Writes a PNG of `layout` with libpng, which writes every colour type and
// depth; Qt's writer makes only a few.
bool writePng(const std::string& path, const PngLayout& layout)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng works out the channel count when the header is set, so this has to follow
    // png_set_IHDR: 1 for grey or palette, 2 with grey and alpha, 3 for colour, 4 for colour and
    // alpha.
    const int channels = png_get_channels(png, info);
    // Depths 1, 2, 4 and 8 get 2, 4, 16 and 200 palette entries. Zero means there is no palette,
    // and the code below tests for that.
    const int colours = layout.colour == PNG_COLOR_TYPE_PALETTE ? std::min(1 << layout.depth, 200) : 0;
    std::vector<png_color> palette;
    palette.reserve(colours);
    for (int i = 0; i < colours; ++i)
        palette.push_back({static_cast<png_byte>(sample(i, 1, 0, 8)), static_cast<png_byte>(sample(i, 2, 1, 8)),
                           static_cast<png_byte>(sample(i, 3, 2, 8))});
    if (colours > 0)
        png_set_PLTE(png, info, palette.data(), colours);
    // Gives the value stored in the file. In a palette picture it must be an index below
    // `colours`: at depth 8 a sample of 255 becomes entry 55, while at lower depths the remainder
    // changes nothing.
    auto at = [&](int x, int y, int c) {
        const unsigned v = sample(x, y, c, layout.depth);
        return colours > 0 ? v % static_cast<unsigned>(colours) : v;
    };
    // Used for palettes only, one alpha for each entry from the first; entries past the list stay
    // opaque.
    std::vector<png_byte> alphas{0, 64, 128, 200, 255};
    png_color_16 key{};
    // Grey pictures are matched by `gray` and colour ones by the other three, so both are filled
    // from pixel (1, 1) and the colour type decides which counts.
    key.gray = static_cast<png_uint_16>(at(1, 1, 0));
    key.red = static_cast<png_uint_16>(at(1, 1, 0));
    key.green = static_cast<png_uint_16>(at(1, 1, 1));
    key.blue = static_cast<png_uint_16>(at(1, 1, 2));
    // A palette of 4 entries takes 4 alphas and one of 200 takes 5. Without a palette the count is
    // 0 and `key` is what libpng writes.
    if (layout.seeThrough)
        png_set_tRNS(png, info, alphas.data(), std::min<int>(static_cast<int>(alphas.size()), colours), &key);
    // This writes the chunks that come before the pixels, so the palette and the transparency must
    // be set by now.
    png_write_info(png, info);
    // Rounded up to whole bytes: 13 pixels of 4 bits are 52 bits and take 7 bytes. The rows start
    // as zeros because samples below 16 bits are ORed into them.
    const int bytes = (layout.width * channels * layout.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(layout.height, std::vector<png_byte>(bytes));
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The pixel the see-through colour is taken from is repeated.
                const bool keyed = (x + y) % 5 == 0;
                const unsigned v = keyed ? at(1, 1, c) : at(x, y, c);
                // The offset of the sample in its row, counted in bits from the row's first byte.
                const int bit = (x * channels + c) * layout.depth;
                png_byte* row = rows[y].data();
                // PNG stores 16-bit samples with the high byte first.
                if (layout.depth == 16) {
                    row[bit / 8] = static_cast<png_byte>(v >> 8);
                    row[bit / 8 + 1] = static_cast<png_byte>(v);
                } else {
                    // Samples fill a byte from its high end. At depth 2, pixel 5 of a one-channel
                    // row starts at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
                    // At depth 8 the shift is 0.
                    row[bit / 8] |= static_cast<png_byte>(v << (8 - layout.depth - bit % 8));
                }
            }
    // png_write_image takes a pointer to each full row and makes the interlacing passes itself, so
    // both kinds of layout pass the same rows.
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may be written only on closing, so a failure there counts as a failed write.
    return std::fclose(out) == 0;
}

// What the loader gave before it made pictures row by row: Qt's whole
// picture, flattened over white where it has alpha.
QImage wholeRead(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    // The content alone picks the format, since some tests give their files no extension.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    // A failed read gives a null image, which has no alpha and stays null here, so the caller can
    // check for it.
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before
    // `flat` is returned. Its default mode blends each pixel over the white by the pixel's alpha.
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// Compares LoadPicture with wholeRead on the same file, so what a lossy format did to the pixels
// when writing does not matter. Sizes are checked first because the loop reads both pictures by
// the expected one's bounds.
void expectAsWholeRead(const std::string& path)
{
    const QImage expected = wholeRead(path);
    ASSERT_FALSE(expected.isNull());
    const Picture picture = LoadPicture(path);
    ASSERT_EQ(picture.width(), expected.width());
    ASSERT_EQ(picture.height(), expected.height());
    // Counts each differing pixel, but only the first five are printed, which keeps the output
    // short when a whole picture is wrong.
    int wrong = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (picture.pixel(x, y) != RGB(qRed(want), qGreen(want), qBlue(want)) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << picture.pixel(x, y) << " for "
                              << (want & 0xffffffU);
        }
    EXPECT_EQ(wrong, 0);
}

// Writes each layout over the same file and compares the two readings. Wide colour with a
// see-through colour is left to the next test, because Qt's reader cannot serve as the reference
// there.
TEST(PictureLoad, PngOfEveryColourTypeAndDepthOpensAsQtReadsIt)
{
    const std::string dir = test::tempFolder();
    // The small sizes reach the edges of interlacing: at 3 pixels wide the second Adam7 pass,
    // which starts at column 4, is empty, and a single pixel leaves only the first pass.
    const std::vector<PngLayout> layouts = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 1 see-through", PNG_COLOR_TYPE_GRAY, 1, false, true},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4 see-through", PNG_COLOR_TYPE_GRAY, 4, true, true},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 8 see-through", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey 16 see-through", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey 16 see-through interlaced", PNG_COLOR_TYPE_GRAY, 16, true, true},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"grey and alpha 16 interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2 see-through", PNG_COLOR_TYPE_PALETTE, 2, false, true},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, true, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette 8 see-through", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"colour 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"colour 8 see-through", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"colour 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"colour 16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, false},
        {"colour 16, 3 pixels wide, interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, 3, 9},
        {"colour and alpha 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"colour and alpha 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
        {"colour and alpha 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"colour and alpha 16 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
        {"colour and alpha 16, 1 pixel", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, 1, 1},
        {"colour and alpha 16, 200 rows", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 5, 200},
    };
    for (const PngLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = dir + "/picture.png";
        ASSERT_TRUE(writePng(path, layout));
        expectAsWholeRead(path);
    }
}

// Qt reads the rows of a 16-bit colour PNG with a see-through colour as if
// they had an alpha channel they do not have; the loader shows white where
// the colour is and the picture's colours elsewhere.
TEST(PictureLoad, WideColourPngWithASeeThroughColourOpensWhite)
{
    const std::string dir = test::tempFolder();
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in rows");
        const PngLayout layout{"colour 16 see-through", PNG_COLOR_TYPE_RGB, 16, interlaced, true};
        const std::string path = dir + "/picture.png";
        ASSERT_TRUE(writePng(path, layout));
        const Picture picture = LoadPicture(path);
        ASSERT_EQ(picture.width(), layout.width);
        ASSERT_EQ(picture.height(), layout.height);
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x) {
                // The pixels writePng gave the key's colour, and pixel (1, 1) itself, whose sum of
                // 2 the first condition does not catch.
                const bool keyed = (x + y) % 5 == 0 || (x == 1 && y == 1);
                // toArgb32 rounds 16 bits to the nearest 8-bit value: 0x00ff becomes 1, where
                // dropping the low byte would give 0.
                const QRgb shown =
                    keyed ? qRgb(255, 255, 255)
                          : QRgba64::fromRgba64(sample(x, y, 0, 16), sample(x, y, 1, 16), sample(x, y, 2, 16), 0xffff)
                                .toArgb32();
                ASSERT_EQ(picture.pixel(x, y), RGB(qRed(shown), qGreen(shown), qBlue(shown))) << x << "," << y;
            }
    }
}

// A pattern with every alpha, for the formats Qt writes.
QImage pattern(int width, int height)
{
    // Not premultiplied, so a pixel keeps its exact colour even where its alpha is 0, as at x + y
    // = 4.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba(static_cast<int>(sample(x, y, 0, 8)), static_cast<int>(sample(x, y, 1, 8)),
                                 static_cast<int>(sample(x, y, 2, 8)), static_cast<int>(sample(x, y, 3, 8))));
    return image;
}

TEST(PictureLoad, EveryOtherFormatAndDepthOpensAsQtReadsIt)
{
    const std::string dir = test::tempFolder();
    // More rows than the loader converts at a time.
    const QImage image = pattern(37, 150);
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    struct Row {
        const char* name;
        const char* format;
        QImage image;
        int compression = 0;  // 1: LZW, for TIFF
    } rows[] = {
        {"BMP 1 bit", "BMP", opaque.convertToFormat(QImage::Format_Mono)},
        {"BMP 8 bits", "BMP", opaque.convertToFormat(QImage::Format_Indexed8)},
        {"BMP 24 bits", "BMP", opaque},
        {"BMP 32 bits with alpha", "BMP", image},
        {"JPEG colour", "JPEG", opaque},
        {"JPEG grey", "JPEG", opaque.convertToFormat(QImage::Format_Grayscale8)},
        {"TIFF 1 bit", "TIFF", opaque.convertToFormat(QImage::Format_Mono)},
        {"TIFF palette", "TIFF", opaque.convertToFormat(QImage::Format_Indexed8)},
        {"TIFF grey 8", "TIFF", opaque.convertToFormat(QImage::Format_Grayscale8)},
        {"TIFF grey 16", "TIFF", opaque.convertToFormat(QImage::Format_Grayscale16)},
        {"TIFF colour", "TIFF", opaque},
        {"TIFF colour and alpha", "TIFF", image},
        {"TIFF colour 16", "TIFF", opaque.convertToFormat(QImage::Format_RGBX64)},
        {"TIFF colour and alpha 16", "TIFF", image.convertToFormat(QImage::Format_RGBA64)},
        {"TIFF colour and alpha 16 premultiplied", "TIFF", image.convertToFormat(QImage::Format_RGBA64_Premultiplied)},
        {"TIFF colour 16 LZW", "TIFF", opaque.convertToFormat(QImage::Format_RGBX64), 1},
        {"WebP colour", "WEBP", opaque},
        {"WebP colour and alpha", "WEBP", image},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without an extension, the name tells a reader nothing about the format.
        const std::string path = dir + "/picture";
        QImageWriter writer(QString::fromStdString(path), row.format);
        // JPEG at this quality changes the pixels, which is harmless because both sides read the
        // written file.
        writer.setQuality(90);
        writer.setCompression(row.compression);
        ASSERT_TRUE(writer.write(row.image)) << writer.errorString().toStdString();
        expectAsWholeRead(path);
    }
    // TIFFs of 16 bits a sample as ImageMagick writes them: compressed with
    // a predictor, in strips of a few rows, in either byte order, one of
    // them tiled (which Qt's reader takes).
    const std::string png16 = dir + "/16.png";
    ASSERT_TRUE(image.convertToFormat(QImage::Format_RGBA64).save(QString::fromStdString(png16)));
    const std::vector<QStringList> tiffs = {
        {"-depth", "16", "-compress", "zip", "-alpha", "off"},
        {"-depth", "16", "-compress", "lzw", "-define", "tiff:endian=msb"},
        {"-depth", "16", "-define", "tiff:tile-geometry=16x16"},
    };
    for (const QStringList& options : tiffs) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const std::string tiff = dir + "/magick.tif";
        // Needs the `convert` program on the search path: execute returns a nonzero code if it
        // cannot start or fails. The TIFF: prefix fixes the output format whatever the file is
        // called.
        ASSERT_EQ(QProcess::execute("convert", QStringList{QString::fromStdString(png16)} + options +
                                                   QStringList{"TIFF:" + QString::fromStdString(tiff)}),
                  0);
        expectAsWholeRead(tiff);
    }
    // Qt writes no GIF.
    for (const bool seeThrough : {false, true}) {
        SCOPED_TRACE(seeThrough ? "GIF see-through" : "GIF");
        const std::string png = dir + "/gif.png", gif = dir + "/picture.gif";
        QImage source = image;
        // A GIF pixel is either opaque or fully transparent. Setting the top byte makes a pixel
        // opaque; in the see-through round columns 0, 3, 6 and so on keep the pattern's alpha
        // instead.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, source.pixel(x, y) | (seeThrough && x % 3 == 0 ? 0 : 0xff000000U));
        ASSERT_TRUE(source.save(QString::fromStdString(png)));
        ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(png), QString::fromStdString(gif)}), 0);
        expectAsWholeRead(gif);
    }
}

// A wide PNG whose data is damaged is refused with the same error as any
// other PNG damaged so, and one cut short as any other cut short.
TEST(PictureLoad, BrokenWidePngIsRefusedLikeAnyOther)
{
    const std::string dir = test::tempFolder();
    // Writes a good PNG, lets `damage` change its bytes, and returns the number and text of the
    // error LoadPicture throws. The pairs with -1 and 0 stand for a file that could not be written
    // and for one that opened.
    auto refusal = [&](const PngLayout& layout, auto damage) -> std::pair<int, std::string> {
        const std::string path = dir + "/broken.png";
        if (!writePng(path, layout))
            return {-1, "not written"};
        QByteArray bytes = test::readFile(path);
        damage(bytes);
        if (!test::writeFile(path, bytes))
            return {-1, "not written"};
        try {
            LoadPicture(path);
        } catch (const RuntimeError& e) {
            return {e.number(), e.what()};
        }
        return {0, "opened"};
    };
    // Narrow and wide mean 8 and 16 bits a sample; the three pictures have the same size in
    // pixels.
    const PngLayout narrow{"colour 8", PNG_COLOR_TYPE_RGB, 8, false, false, 40, 30};
    const PngLayout wide{"colour 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 40, 30};
    const PngLayout wideInterlaced{"colour 16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, 40, 30};
    // Skips the two bytes of the zlib header and changes the ten after it, so the compressed
    // stream starts properly and breaks inside. XOR with a nonzero value is sure to change each
    // byte.
    auto scribble = [](QByteArray& b) {
        const qsizetype data = b.indexOf("IDAT") + 4;
        for (qsizetype i = data + 2; i < data + 12; ++i)
            b[i] = static_cast<char>(b[i] ^ 0x5a);
    };
    // Keeps the four letters of the chunk type and 16 bytes of data, so the header is whole and
    // the pixels end early.
    auto cut = [](QByteArray& b) { b.truncate(b.indexOf("IDAT") + 20); };
    // The lambdas capture nothing and so convert to plain function pointers, which lets one list
    // hold both.
    for (const auto& [name, damage] : {std::pair<const char*, void (*)(QByteArray&)>{"damaged", scribble},
                                       std::pair<const char*, void (*)(QByteArray&)>{"cut short", cut}}) {
        SCOPED_TRACE(name);
        const auto expected = refusal(narrow, damage);
        // Without this check, three files that all opened, or that all could not be written, would
        // compare as equal.
        EXPECT_EQ(expected.first, ErrorNumber::InvalidPicture);
        EXPECT_EQ(refusal(wide, damage), expected);
        EXPECT_EQ(refusal(wideInterlaced, damage), expected);
    }
}

}  // namespace
}  // namespace fx
