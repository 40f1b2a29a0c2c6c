/*
 * Decodes a 16-bit PNG through libpng into a 32-bit image the caller has already sized, holding
 * one wide row at a time. Bytes come from the device through a callback, libpng's transformations
 * bring them to four 16-bit channels in `row`, and `flattened` makes that row into the pixels
 * copied to `flat`. The order is fixed: header, transformations, the rows of each pass, then the
 * end of the file. On false, `flat` may already hold some rows.
 */
#include "platform/image/wide_png.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

#include "platform/image/picture_impl.h"

namespace fx {

namespace {

extern "C" void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<QIODevice*>(png_get_io_ptr(png));
    while (length > 0) {
        const qint64 n = file->read(reinterpret_cast<char*>(data), static_cast<qint64>(length));
        // png_error does not return: it jumps back into survives. The end of the file (0) must
        // come here too, or the loop would never end.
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
    // The jump target holds only while this frame lives, so a libpng call that may fail needs a
    // survives of its own around it.
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

}  // namespace

bool isWide(QImage::Format format) { return format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64; }

bool readWidePng(QIODevice& file, QImage& flat)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // Stands before the null check, so that png is freed even when an info struct could not be
    // made.
    const struct Freeing {
        png_structp* png;
        png_infop* info;
        png_infop* end;
        ~Freeing() { png_destroy_read_struct(png, info, end); }
    } freeing{&png, &info, &end};
    if (info == nullptr || end == nullptr)
        return false;
    png_set_error_fn(png, nullptr, nullptr, ignoreWarning);
    // Inflate gets the full 32K window, so a stream whose header claims too small a one still
    // decodes.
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
    // libpng fills rowbytes of `row` without knowing its size, so the two must agree: 100 pixels
    // give 800 bytes.
    if (row.isNull() || png_get_rowbytes(png, info) != static_cast<png_size_t>(row.bytesPerLine()))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        // An interlaced pass gives some of the columns of some rows; the
        // others in the row are left as the previous rows had them.
        const int first = interlaced ? PNG_PASS_START_COL(pass) : 0;
        // Pass 1 starts at column 4 with step 8: columns 4, 12, 20. Pass 6 has start 0 and step 1,
        // so its rows are copied whole.
        const int step = interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
        for (int y = 0; y < flat.height(); ++y) {
            png_bytep bytes = row.bits();
            if (!survives(png, [&] { png_read_row(png, bytes, nullptr); }))
                return false;
            // Tested after the read, as libpng counts every row in every pass. A picture 4 wide
            // has no column in pass 1.
            if ((interlaced && !PNG_ROW_IN_INTERLACE_PASS(y, pass)) || first >= flat.width())
                continue;
            const QImage done = flattened(row);
            const auto* from = reinterpret_cast<const QRgb*>(done.constScanLine(0));
            auto* to = reinterpret_cast<QRgb*>(flat.scanLine(y));
            if (step == 1)
                std::memcpy(to, from, static_cast<std::size_t>(flat.width()) * sizeof(QRgb));
            else
                for (int x = first; x < flat.width(); x += step)
                    to[x] = from[x];
        }
    }
    return survives(png, [&] { png_read_end(png, end); });
}

}  // namespace fx
