/*
 * Decodes PNG and TIFF pictures with 16 bits a channel into `flat`, a 32-bit image the caller has
 * already made at the picture's size. Both readers take the file through C callbacks over a
 * QIODevice, check the header against `flat` and the layouts they handle, then decode into a
 * one-row wide image that putRow converts and copies. Libpng reports failure by a long jump caught
 * in survives, libtiff by return values. A failure part-way leaves the rows already written in
 * `flat`. The device stays the caller's and is not closed here.
 */
#include "platform/image/wide_pictures.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <png.h>
#include <tiffio.h>

#include "platform/image/picture_impl.h"

namespace fx {

namespace {

// libpng expects the whole `length` or an error, while a device may give less at a time, hence the
// loop. Reading starts wherever the device stands, so it must be at the PNG signature when
// readWidePng is called.
extern "C" void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<QIODevice*>(png_get_io_ptr(png));
    while (length > 0) {
        const qint64 n = file->read(reinterpret_cast<char*>(data), static_cast<qint64>(length));
        if (n <= 0)
            png_error(png, "Read Error");
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}

extern "C" void ignoreWarning(png_structp, png_const_charp) {}

// Runs one libpng step, which reports a broken file by a long jump back here;
// the steps hold nothing that would need destroying.
template <typename Step>
bool survives(png_structp png, const Step& step)
{
    // setjmp gives 0 when called and non-zero when png_error jumps back. The jump buffer refers to
    // this call's frame, which is gone once it returns, so each step that parses file data needs a
    // survives call of its own.
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

// Writes `row`, in the decoder's format, as the canvas's colours into row
// `y` of `flat`: every `step`th pixel from `first`.
void putRow(const QImage& row, QImage& flat, int y, int first = 0, int step = 1)
{
    const QImage done = flattened(row);
    const auto* from = reinterpret_cast<const QRgb*>(done.constScanLine(0));
    auto* to = reinterpret_cast<QRgb*>(flat.scanLine(y));
    // The copy of a whole row disregards `first`, which is 0 wherever the step is 1: in a plain
    // picture and in the last interlace pass.
    if (step == 1)
        std::memcpy(to, from, static_cast<std::size_t>(flat.width()) * sizeof(QRgb));
    else
        for (int x = first; x < flat.width(); x += step)
            to[x] = from[x];
}

extern "C" tsize_t tiffRead(thandle_t file, tdata_t data, tsize_t size)
{
    return static_cast<QIODevice*>(file)->read(static_cast<char*>(data), size);
}

extern "C" tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }

extern "C" toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<QIODevice*>(handle);
    // Any `whence` but these two counts from the start. `offset` is unsigned, so a backward seek
    // arrives wrapped round and the cast restores its sign: -8 from the end of 1000 bytes goes to
    // 992.
    const qint64 from = whence == SEEK_CUR ? file->pos() : whence == SEEK_END ? file->size() : 0;
    file->seek(from + static_cast<qint64>(offset));
    // The position really reached is returned, so libtiff can tell a failed seek from a good one.
    return static_cast<toff_t>(file->pos());
}

// TIFFClose calls this; the device belongs to the caller and stays open.
extern "C" int tiffClose(thandle_t) { return 0; }

extern "C" toff_t tiffSize(thandle_t file) { return static_cast<toff_t>(static_cast<QIODevice*>(file)->size()); }

// 0 means the file cannot be mapped, so libtiff reads through tiffRead.
extern "C" int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }

extern "C" void tiffUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

bool isWide(QImage::Format format)
{
    return format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64 ||
           format == QImage::Format_RGBA64_Premultiplied;
}

bool readWidePng(QIODevice& file, QImage& flat)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // Set up before the null check, so that a failed info struct still frees the others. It lives
    // outside the steps, so no long jump passes over its destructor.
    const struct Freeing {
        png_structp* png;
        png_infop* info;
        png_infop* end;
        ~Freeing() { png_destroy_read_struct(png, info, end); }
    } freeing{&png, &info, &end};
    if (info == nullptr || end == nullptr)
        return false;
    // With no error function given, libpng's default one stays, which jumps to the buffer survives
    // sets.
    png_set_error_fn(png, nullptr, nullptr, ignoreWarning);
    // Inflates with the largest window whatever the stream declares, so a file that states too
    // small a window still decodes.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_set_read_fn(png, &file, readFromDevice);
    if (!survives(png, [&] { png_read_info(png, info); }))
        return false;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool seeThrough = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth(png, info) != 16 || (colour & PNG_COLOR_MASK_PALETTE) != 0 ||
        static_cast<int>(width) != flat.width() || static_cast<int>(height) != flat.height())
        return false;
    // The transformations Qt's reader asks for, in its order: four channels
    // of 16 bits, in the machine's byte order. A see-through colour becomes
    // an alpha channel.
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || seeThrough;
    const int passes = png_set_interlace_handling(png);
    if (!survives(png, [&] {
            if (seeThrough)
                png_set_expand(png);
            else if (!alpha)
                png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
            if ((colour & PNG_COLOR_MASK_COLOR) == 0)
                png_set_gray_to_rgb(png);
            png_read_update_info(png, info);
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
                png_set_swap(png);
        }))
        return false;
    QImage row(flat.width(), 1, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    // libpng writes straight into `row`, so the sizes must agree: 100 pixels of four 16-bit
    // channels are 800 bytes on both sides.
    if (row.isNull() || png_get_rowbytes(png, info) != static_cast<png_size_t>(row.bytesPerLine()))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        // An interlaced pass gives some of the columns of some rows; the
        // others in the row are left as the previous rows had them.
        const int first = interlaced ? PNG_PASS_START_COL(pass) : 0;
        const int step = interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
        for (int y = 0; y < flat.height(); ++y) {
            png_bytep bytes = row.bits();
            // libpng counts rows itself and must be called for every row of every pass, even one
            // the pass holds nothing for; the test for skipping therefore comes after the read.
            if (!survives(png, [&] { png_read_row(png, bytes, nullptr); }))
                return false;
            if ((interlaced && !PNG_ROW_IN_INTERLACE_PASS(y, pass)) || first >= flat.width())
                continue;
            // In the second pass, `first` is 4 and `step` 8, so columns 4, 12, 20 and so on are
            // copied; a picture 3 wide has none.
            putRow(row, flat, y, first, step);
        }
    }
    // A file broken after its last row still gives false, though `flat` is filled by then.
    return survives(png, [&] { png_read_end(png, end); });
}

WideRead readWideTiff(QIODevice& file, QImage::Format format, QImage& flat)
{
    TIFF* tiff =
        TIFFClientOpen("picture", "rm", &file, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (tiff == nullptr)
        return WideRead::Broken;
    const struct Closing {
        TIFF* tiff;
        ~Closing() { TIFFClose(tiff); }
    } closing{tiff};
    std::uint32_t width = 0, height = 0;
    // These values stand where the file lacks the tag: a missing depth counts as 1 bit and ends in
    // OtherLayout.
    std::uint16_t photometric = 0, bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_VOID,
                  planar = PLANARCONFIG_CONTIG;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 0 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 0 ||
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 0)
        return WideRead::Broken;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // Qt's reader: three samples are a colour without alpha; of four, the
    // last is alpha, premultiplied where the file says it is.
    std::uint16_t extras = 0;
    std::uint16_t* extra = nullptr;
    const bool associated = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra) != 0 && extras > 0 &&
                            extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const QImage::Format layout = samples == 3 ? QImage::Format_RGBX64
                                  : associated ? QImage::Format_RGBA64_Premultiplied
                                               : QImage::Format_RGBA64;
    // OtherLayout is returned before any row is written, so `flat` is still untouched.
    if (static_cast<int>(width) != flat.width() || static_cast<int>(height) != flat.height() || bits != 16 ||
        photometric != PHOTOMETRIC_RGB || sampleFormat == SAMPLEFORMAT_IEEEFP || planar != PLANARCONFIG_CONTIG ||
        TIFFIsTiled(tiff) != 0 || (samples != 3 && samples != 4) || layout != format)
        return WideRead::OtherLayout;
    QImage row(flat.width(), 1, format);
    // Three samples take 6 bytes a pixel and the row has 8, so a decoded line fits with room to
    // spread; a longer line would overrun the row.
    if (row.isNull() || TIFFScanlineSize(tiff) > row.bytesPerLine())
        return WideRead::Broken;
    for (int y = 0; y < flat.height(); ++y) {
        auto* samplesAt = reinterpret_cast<quint16*>(row.bits());
        if (TIFFReadScanline(tiff, samplesAt, static_cast<std::uint32_t>(y), 0) < 0)
            return WideRead::Broken;
        // Three samples a pixel spread to four, from the end.
        if (samples == 3)
            for (std::ptrdiff_t x = flat.width() - 1; x >= 0; --x) {
                // Going backwards, each sample is moved before its place is overwritten. With two
                // pixels, the second moves from 3..5 to 4..6 first; only then does the first
                // pixel's 0xffff land on 3.
                samplesAt[4 * x + 3] = 0xffff;
                samplesAt[4 * x + 2] = samplesAt[3 * x + 2];
                samplesAt[4 * x + 1] = samplesAt[3 * x + 1];
                samplesAt[4 * x] = samplesAt[3 * x];
            }
        putRow(row, flat, y);
    }
    return WideRead::Read;
}

}  // namespace fx
