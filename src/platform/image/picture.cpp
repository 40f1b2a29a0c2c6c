#include "platform/image/picture.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/qt_types.h"

namespace fx {

Picture::Picture() = default;
Picture::Picture(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
bool Picture::isEmpty() const { return !impl_ || impl_->image.isNull(); }
int Picture::width() const { return isEmpty() ? 0 : impl_->image.width(); }
int Picture::height() const { return isEmpty() ? 0 : impl_->image.height(); }

COLORREF Picture::pixel(int x, int y) const
{
    if (isEmpty() || !impl_->image.rect().contains(x, y))
        return CLR_INVALID;
    return fromArgb(impl_->image.pixel(x, y));
}

namespace {

[[noreturn]] void invalidPicture() { throw RuntimeError(ErrorNumber::InvalidPicture); }

std::uint32_t le32(const QByteArray& b, int at)
{
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

// What a BMP file header says of the picture's size and layout.
struct BmpHeader {
    qint64 width;
    qint64 height;
    qint64 offset;
    qint64 bits;
    std::uint32_t compression;
};

std::optional<BmpHeader> bmpHeader(const QByteArray& head)
{
    if (head.size() < 34)
        return std::nullopt;
    auto side = [&](int at) { return std::abs(static_cast<qint64>(static_cast<std::int32_t>(le32(head, at)))); };
    return BmpHeader{side(18), side(22), le32(head, 10),
                     static_cast<unsigned char>(head[28]) | (static_cast<unsigned char>(head[29]) << 8),
                     le32(head, 30)};
}

// The size a BMP header claims; Qt's reader gives none for a picture beyond
// its own limits, and the user should hear that it is too large.
QSize claimedSize(const BmpHeader& h)
{
    auto clamp = [](qint64 v) { return static_cast<int>(std::min<qint64>(v, MaxPictureSide + 1)); };
    return {clamp(h.width), clamp(h.height)};
}

// Reads a file front to back in chunks, so that walking a huge file keeps
// little of it in memory; skips are not read at all. Nothing at or past
// `limit` is read: the walk ends there as at the end of the file.
class ChunkReader {
public:
    ChunkReader(int fd, std::int64_t limit) : fd_(fd), limit_(limit) {}

    // The next byte, or -1 at the end or on a read error.
    int next()
    {
        if (at_ == size_ && !fill())
            return -1;
        return buffer_[at_++];
    }
    // Reads up to and including the next byte `value`; false at the end.
    bool findAfter(unsigned char value)
    {
        for (;;) {
            const auto* start = buffer_.data() + at_;
            if (const void* found = std::memchr(start, value, static_cast<std::size_t>(size_ - at_))) {
                at_ += static_cast<int>(static_cast<const unsigned char*>(found) - start) + 1;
                return true;
            }
            if (!fill())
                return false;
        }
    }
    // The offset of the next byte in the file.
    [[nodiscard]] std::int64_t position() const { return offset_ - size_ + at_; }
    // A skip past the end succeeds; the next read then finds the end.
    void skip(std::int64_t count)
    {
        const std::int64_t buffered = size_ - at_;
        if (count <= buffered) {
            at_ += static_cast<int>(count);
            return;
        }
        offset_ += count - buffered;
        at_ = size_ = 0;
    }

private:
    bool fill()
    {
        at_ = size_ = 0;
        if (offset_ >= limit_)
            return false;
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(buffer_.size(), limit_ - offset_));
        ssize_t n;
        do
            n = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(offset_));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        size_ = static_cast<int>(n);
        offset_ += n;
        return true;
    }

    int fd_;
    std::int64_t limit_;
    std::int64_t offset_ = 0;  // of the byte after the buffer
    std::array<unsigned char, std::size_t{64} * 1024> buffer_{};
    int at_ = 0;
    int size_ = 0;
};

// The code of the next JPEG marker. Like libjpeg, it passes over stray bytes,
// fill bytes and the stuffed zeros of entropy-coded data; -1 at the end.
int nextJpegMarker(ChunkReader& in)
{
    for (;;) {
        if (!in.findAfter(0xFF))
            return -1;
        int c = in.next();
        while (c == 0xFF)
            c = in.next();
        if (c != 0x00)
            return c;
    }
}

// The 8x8 blocks of all components that a JPEG frame header of `length`
// bytes declares; -1 for a broken header.
std::int64_t jpegBlocks(ChunkReader& in, int length)
{
    std::array<int, 6> header{};  // precision, height, width, component count
    for (int& b : header)
        b = in.next();
    const int components = header[5];
    if (header[4] < 0 || components < 1 || components > 4 || length < 6 + 3 * components)
        return -1;
    const std::int64_t height = (header[1] << 8) | header[2];
    const std::int64_t width = (header[3] << 8) | header[4];
    std::array<std::pair<int, int>, 4> sampling{};
    int maxH = 1, maxV = 1;
    for (int i = 0; i < components; ++i) {
        in.next();  // the component's identifier
        const int factors = in.next();
        in.next();  // its quantisation table
        sampling[i] = {std::max(factors >> 4, 1), std::max(factors & 15, 1)};
        maxH = std::max(maxH, sampling[i].first);
        maxV = std::max(maxV, sampling[i].second);
    }
    in.skip(length - 6 - 3 * components);
    auto blocksOf = [](std::int64_t extent, int factor, int max) {
        return ((extent * factor + max - 1) / max + 7) / 8;
    };
    std::int64_t blocks = 0;
    for (int i = 0; i < components; ++i)
        blocks += blocksOf(width, sampling[i].first, maxH) * blocksOf(height, sampling[i].second, maxV);
    return blocks;
}

bool isHuffmanFrame(int marker) { return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7); }

// Walks the segments from SOI to EOI, every scan of a progressive file
// included. Segment lengths are skipped, so an EOI inside a thumbnail or in
// what follows the picture (a motion photo's video) does not count. The
// scans must hold at least one bit for every block of the frame, the least
// a Huffman code gives: a file with no scan, or one far too short, would be
// shown as grey.
bool jpegEndsWhole(ChunkReader& in)
{
    if (in.next() != 0xFF || in.next() != 0xD8)
        return false;
    std::int64_t blocks = -1;
    std::int64_t scanBits = 0;
    std::int64_t scanStart = -1;
    for (;;) {
        const int marker = nextJpegMarker(in);
        // Restart markers and TEM stand alone; every other marker opens a segment.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (scanStart >= 0) {
            scanBits += 8 * (in.position() - 2 - scanStart);
            scanStart = -1;
        }
        if (marker == 0xD9)
            return blocks >= 0 && scanBits > 0 && scanBits >= blocks;
        if (marker < 0)
            return false;
        const int high = in.next();
        const int low = in.next();
        const int length = high < 0 || low < 0 ? -1 : (high << 8) | low;
        if (length < 2)
            return false;
        if (blocks < 0 && isHuffmanFrame(marker)) {
            blocks = jpegBlocks(in, length - 2);
            if (blocks < 0)
                return false;
            continue;
        }
        if (blocks < 0 && marker >= 0xC9 && marker <= 0xCF && marker != 0xCC)
            blocks = 0;  // arithmetic coding: no such least size
        in.skip(length - 2);
        if (marker == 0xDA)
            scanStart = in.position();
    }
}

int gifColourTable(int flags) { return (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0; }

bool skipGifSubBlocks(ChunkReader& in)
{
    for (;;) {
        const int size = in.next();
        if (size <= 0)
            return size == 0;
        in.skip(size);
    }
}

// Reads an image's LZW code size and data sub-blocks to their end; true
// where the codes stand for at least `area` pixels. Only the length of each
// code's string is kept: one more than that of the code before it.
bool gifDataFills(ChunkReader& in, std::int64_t area)
{
    const int minimum = in.next();
    if (minimum < 1 || minimum > 11)
        return false;
    const int clear = 1 << minimum;
    std::array<std::uint16_t, 4096> lengths{};
    auto lengthOf = [&](int code) { return code < clear ? 1 : lengths[code]; };
    int size = minimum + 1;
    int next = clear + 2;
    int previous = -1;
    std::int64_t pixels = 0;
    std::uint32_t bits = 0;
    int held = 0;
    bool done = false;
    for (;;) {
        const int count = in.next();
        if (count <= 0)
            return count == 0 && pixels >= area;
        if (done) {
            in.skip(count);
            continue;
        }
        for (int i = 0; i < count && !done; ++i) {
            const int byte = in.next();
            if (byte < 0)
                return false;
            bits |= static_cast<std::uint32_t>(byte) << held;
            held += 8;
            while (held >= size && !done) {
                const int code = static_cast<int>(bits & ((1u << size) - 1));
                bits >>= size;
                held -= size;
                if (code == clear) {
                    size = minimum + 1;
                    next = clear + 2;
                    previous = -1;
                    continue;
                }
                // The end code, a code not yet defined, or the picture full.
                if (code == clear + 1 || code > next || (previous < 0 && code > clear)) {
                    done = true;
                    break;
                }
                pixels += code == next ? lengthOf(previous) + 1 : lengthOf(code);
                if (previous >= 0 && next < 4096) {
                    lengths[next] = static_cast<std::uint16_t>(lengthOf(previous) + 1);
                    if (++next == 1 << size && size < 12)
                        ++size;
                }
                previous = code;
                done = pixels >= area;
            }
            if (done)
                in.skip(count - i - 1);
        }
    }
}

// Walks the blocks from the header to the trailer, every frame included.
// The first frame, the one shown, must fill the area its header declares:
// a decoder leaves the pixels it was not given black.
bool gifEndsWhole(ChunkReader& in)
{
    in.skip(10);  // signature, version, screen width and height
    const int screen = in.next();
    if (screen < 0)
        return false;
    in.skip(2 + gifColourTable(screen));
    bool first = true;
    for (;;) {
        switch (in.next()) {
        case 0x3B: return !first;
        case 0x21:  // an extension: its label, then sub-blocks
            if (in.next() < 0 || !skipGifSubBlocks(in))
                return false;
            break;
        case 0x2C: {  // an image: position and size, flags, colour table, LZW code size, data
            in.skip(4);
            std::array<int, 5> header{};  // width, height, flags
            for (int& b : header)
                b = in.next();
            if (header[4] < 0)
                return false;
            in.skip(gifColourTable(header[4]));
            if (first) {
                const std::int64_t area =
                    static_cast<std::int64_t>(header[0] | (header[1] << 8)) * (header[2] | (header[3] << 8));
                if (!gifDataFills(in, area))
                    return false;
                first = false;
            } else {
                in.skip(1);
                if (!skipGifSubBlocks(in))
                    return false;
            }
            break;
        }
        default: return false;  // a byte that begins no block: broken here
        }
    }
}

// Walks the chunks from the signature to the end chunk, whose checksum the
// decoder does not read. Deflate makes at most 1032 bytes of one, so image
// data too short for the declared rows is refused before the decoder takes
// memory for them.
bool pngEndsWhole(ChunkReader& in)
{
    in.skip(8);
    // The bytes of the pixels alone: an interlaced picture has more, and both
    // a filter byte for each row.
    std::int64_t rowBytes = 0;
    std::int64_t rows = 0;
    std::int64_t data = 0;
    for (;;) {
        std::array<int, 8> header{};  // length and type
        for (int& b : header)
            b = in.next();
        if (header[7] < 0)
            return false;
        const std::int64_t length =
            (static_cast<std::int64_t>(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        auto is = [&](const char* type) {
            return header[4] == type[0] && header[5] == type[1] && header[6] == type[2] && header[7] == type[3];
        };
        if (is("IEND")) {
            in.skip(length + 3);
            return in.next() >= 0 && data * 1032 >= rows * rowBytes;
        }
        if (is("IHDR") && length >= 13) {
            std::array<int, 10> fields{};  // width, height, bit depth, colour type
            for (int& b : fields)
                b = in.next();
            const std::int64_t width =
                (static_cast<std::int64_t>(fields[0]) << 24) | (fields[1] << 16) | (fields[2] << 8) | fields[3];
            rows = (static_cast<std::int64_t>(fields[4]) << 24) | (fields[5] << 16) | (fields[6] << 8) | fields[7];
            const int channels = std::array{1, 0, 3, 1, 2, 0, 4, 0}[fields[9] & 7];
            rowBytes = (width * channels * fields[8] + 7) / 8;
            in.skip(length - 10 + 4);
            continue;
        }
        if (is("IDAT"))
            data += length;
        in.skip(length + 4);
    }
}

// Decoders fill a cut-off file with grey or black and report success. A whole
// JPEG or GIF reaches its end marker through its own structure, whatever
// follows, and so does a PNG; a whole uncompressed BMP holds every row.
// WebP and TIFF decoders report a cut-off file themselves. The file is walked with reads
// at offsets, which leave the place of the reader decoding from it alone.
bool endsComplete(int fd, qint64 size, qint64 pixels, const QByteArray& format, const std::optional<BmpHeader>& bmp)
{
    if (format == "bmp") {
        if (!bmp)
            return false;
        if (bmp->compression != 0 && bmp->compression != 3)
            return true;
        const qint64 row = (bmp->width * bmp->bits + 31) / 32 * 4;
        return size >= bmp->offset + row * bmp->height;
    }
    if (format != "jpeg" && format != "gif" && format != "png")
        return true;
    // A JPEG's scan may run on through gigabytes of zeros, a hole in a sparse
    // file, which Qt would decode too; no real picture needs more than this.
    // A GIF's walk stops at the first byte that begins no block, a zero too;
    // a PNG's goes from chunk to chunk.
    const std::int64_t limit =
        format == "jpeg" ? std::int64_t{64} * 1024 * 1024 + 64 * static_cast<std::int64_t>(pixels) : size;
    ChunkReader in(fd, limit);
    if (format == "png")
        return pngEndsWhole(in);
    return format == "jpeg" ? jpegEndsWhole(in) : gifEndsWhole(in);
}

// Qt reads a palette index past the file's colour table as black (or white),
// which would punch holes the picture does not have.
bool indicesWithinPalette(const QImage& image)
{
    const int colours = image.colorCount();
    if (image.format() == QImage::Format_Indexed8 && colours < 256) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            if (*std::max_element(row, row + image.width()) >= colours)
                return false;
        }
    } else if ((image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) && colours < 2) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelIndex(x, y) >= colours)
                    return false;
    }
    return true;
}

// What the loader opens, by content: Qt reads PNG itself, WebP and TIFF
// through its image-format plugins where they are installed.
const QList<QByteArray> acceptedFormats{"bmp", "jpeg", "gif", "png", "webp", "tiff"};

}  // namespace

void limitDecoding() { QImageReader::setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024LL * 1024)) + 1); }

void refuseIfTooLarge(const QSize& size)
{
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
        static_cast<long long>(size.width()) * size.height() > MaxPicturePixels)
        throw RuntimeError(ErrorNumber::InvalidPicture, "ピクチャが大きすぎます。");
}

Picture pictureOf(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return PictureAccess::make(image.convertToFormat(QImage::Format_RGB32));
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return PictureAccess::make(flat);
}

Picture LoadPicture() { return {}; }

// A file name's bytes as the system gave them; invalid UTF-8 included.
Picture LoadPicture(const std::string& path)
{
    // Opened without waiting, and without a terminal becoming the program's:
    // a pipe or a device would block the read or never end; it is refused
    // once open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            throw RuntimeError(ErrorNumber::PermissionDenied, "ファイルを読み込めません。");
        throw RuntimeError(ErrorNumber::FileNotFound);
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw RuntimeError(ErrorNumber::PathAccess);
    try {
        limitDecoding();
        const QByteArray head = file.peek(34);
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        if (!acceptedFormats.contains(format))
            invalidPicture();
        const std::optional<BmpHeader> bmp = format == "bmp" ? bmpHeader(head) : std::nullopt;
        const QSize size = bmp && !reader.size().isValid() ? claimedSize(*bmp) : reader.size();
        refuseIfTooLarge(size);
        if (!size.isValid() || size.isEmpty())
            invalidPicture();
        if (!endsComplete(fd, info.st_size, static_cast<qint64>(size.width()) * size.height(), format, bmp))
            invalidPicture();
        QImage image;
        if (bmp && (bmp->compression == 1 || bmp->compression == 2)) {
            // Qt leaves the pixels a run-length picture skips as the memory
            // held; it reads into a picture of the right size and format
            // given to it, so skipped pixels take the palette's first colour.
            image = QImage(size, QImage::Format_Indexed8);
            image.fill(0);
        }
        if (!reader.read(&image) || image.isNull() || image.size() != size || !indicesWithinPalette(image))
            invalidPicture();
        return pictureOf(image);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory);
    }
}

}  // namespace fx
