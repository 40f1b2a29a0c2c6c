#include "platform/image/picture_walk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

namespace fx {

namespace {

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
    // Nothing at or past `limit` is read from now on.
    void setLimit(std::int64_t limit) { limit_ = limit; }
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
std::int64_t jpegBlocks(ChunkReader& in, int length, PictureWalk& walk)
{
    std::array<int, 6> header{};  // precision, height, width, component count
    for (int& b : header)
        b = in.next();
    const int components = header[5];
    if (header[4] < 0 || components < 1 || components > 4 || length < 6 + 3 * components)
        return -1;
    const std::int64_t height = (header[1] << 8) | header[2];
    const std::int64_t width = (header[3] << 8) | header[4];
    walk.width = width;
    walk.height = height;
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
// shown as grey. A scan may run on through gigabytes of zeros, a hole in
// a sparse file, which the decoder would read too; no real picture needs
// more than 64 bytes a pixel and 64 MB besides.
bool jpegEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    constexpr std::int64_t besides = std::int64_t{64} * 1024 * 1024;
    in.setLimit(besides);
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
        if (marker == 0xD9) {
            walk.pieces = {{0, in.position()}};
            return blocks >= 0 && scanBits > 0 && scanBits >= blocks;
        }
        if (marker < 0)
            return false;
        const int high = in.next();
        const int low = in.next();
        const int length = high < 0 || low < 0 ? -1 : (high << 8) | low;
        if (length < 2)
            return false;
        if (blocks < 0 && isHuffmanFrame(marker)) {
            blocks = jpegBlocks(in, length - 2, walk);
            if (blocks < 0)
                return false;
            in.setLimit(besides + 64 * walk.width * walk.height);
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

// Skips sub-blocks to their end; false where the file ends first or they
// hold more than `budget` bytes, which is then lessened by what they held.
bool skipGifSubBlocks(ChunkReader& in, std::int64_t& budget)
{
    for (;;) {
        const int size = in.next();
        if (size <= 0)
            return size == 0;
        budget -= size;
        if (budget < 0)
            return false;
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
// The first frame, the one shown, must fill the logical screen, which is the
// size the decoder makes its pixels at, and its codes the area its header
// declares: a decoder leaves the pixels it was not given black.
bool gifEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    in.skip(6);                   // signature and version
    std::array<int, 5> screen{};  // width, height, flags
    for (int& b : screen)
        b = in.next();
    if (screen[4] < 0)
        return false;
    walk.width = screen[0] | (screen[1] << 8);
    walk.height = screen[2] | (screen[3] << 8);
    in.skip(2 + gifColourTable(screen[4]));
    std::int64_t budget = MaxAncillaryBytes;
    bool first = true;
    for (;;) {
        switch (in.next()) {
        case 0x3B: walk.pieces = {{0, in.position()}}; return !first;
        case 0x21:  // an extension: its label, then sub-blocks
            if (in.next() < 0 || !skipGifSubBlocks(in, budget))
                return false;
            break;
        case 0x2C: {                      // an image: position and size, flags, colour table, LZW code size, data
            std::array<int, 9> header{};  // left, top, width, height, flags
            for (int& b : header)
                b = in.next();
            if (header[8] < 0)
                return false;
            in.skip(gifColourTable(header[8]));
            const std::int64_t left = header[0] | (header[1] << 8);
            const std::int64_t top = header[2] | (header[3] << 8);
            const std::int64_t width = header[4] | (header[5] << 8);
            const std::int64_t height = header[6] | (header[7] << 8);
            if (first) {
                // A screen of no size takes the first frame's.
                if (walk.width == 0 && walk.height == 0) {
                    walk.width = width;
                    walk.height = height;
                }
                if (left != 0 || top != 0 || width != walk.width || height != walk.height)
                    return false;
                if (!gifDataFills(in, width * height))
                    return false;
                first = false;
            } else {
                in.skip(1);
                std::int64_t frames = std::numeric_limits<std::int64_t>::max();
                if (!skipGifSubBlocks(in, frames))
                    return false;
            }
            break;
        }
        default: return false;  // a byte that begins no block: broken here
        }
    }
}

std::int64_t big32(const std::array<int, 8>& b, int at)
{
    return (static_cast<std::int64_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Walks the chunks from the signature to the end chunk, whose checksum the
// decoder does not read. Deflate makes at most 1032 bytes of one, so image
// data too short for the declared rows is refused before the decoder takes
// memory for them; data far longer than the rows could take is no picture's
// either. Ancillary chunks beyond MaxAncillaryBytes in all are left out of
// what the decoder reads, which would otherwise read them to their end.
bool pngEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    in.skip(8);
    walk.pieces = {{0, 8}};
    auto keep = [&](std::int64_t offset, std::int64_t length) {
        FilePiece& last = walk.pieces.back();
        if (last.offset + last.length == offset)
            last.length += length;
        else
            walk.pieces.push_back({offset, length});
    };
    // The bytes of the pixels alone: an interlaced picture has more, and both
    // a filter byte for each row.
    std::int64_t rowBytes = 0;
    std::int64_t data = 0;
    std::int64_t budget = MaxAncillaryBytes;
    for (;;) {
        const std::int64_t start = in.position();
        std::array<int, 8> header{};  // length and type
        for (int& b : header)
            b = in.next();
        if (header[7] < 0)
            return false;
        const std::int64_t length = big32(header, 0);
        auto is = [&](const char* type) {
            return header[4] == type[0] && header[5] == type[1] && header[6] == type[2] && header[7] == type[3];
        };
        if (is("IEND")) {
            in.skip(length + 3);
            if (in.next() < 0)
                return false;
            keep(start, in.position() - start);
            const std::int64_t raw = walk.height * rowBytes;
            return data * 1032 >= raw && data <= 2 * (raw + walk.height) + std::int64_t{1024} * 1024;
        }
        if (is("IHDR") && length >= 13) {
            std::array<int, 8> size{};
            for (int& b : size)
                b = in.next();
            const int depth = in.next();
            const int colour = in.next();
            walk.width = big32(size, 0);
            walk.height = big32(size, 4);
            const int channels = std::array{1, 0, 3, 1, 2, 0, 4, 0}[colour & 7];
            rowBytes = (walk.width * channels * depth + 7) / 8;
            in.skip(length - 10 + 4);
            keep(start, in.position() - start);
            continue;
        }
        if (is("IDAT"))
            data += length;
        in.skip(length + 4);
        // An ancillary chunk's type begins with a small letter.
        const bool ancillary = (header[4] & 0x20) != 0;
        if (ancillary && length > budget)
            continue;
        if (ancillary)
            budget -= length;
        keep(start, in.position() - start);
    }
}

std::uint32_t little(const std::array<int, 64>& b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint32_t>(b[at + i]);
    return v;
}

// Walks a run-length stream (8 or 4 bits a pixel) to its end-of-bitmap
// marker, which must come once the last row is reached: pixels a stream that
// stops early never reaches would show the palette's first colour. A skip
// (a delta, an end of line) reaches the pixels it passes on purpose.
bool runLengthEndsWhole(ChunkReader& in, std::int64_t height, bool fourBits)
{
    std::int64_t row = 0;
    for (;;) {
        const int count = in.next();
        const int code = in.next();
        if (code < 0)
            return false;
        if (count > 0)
            continue;  // a run of `count` pixels of one colour pair
        switch (code) {
        case 0: ++row; break;
        case 1: return row >= height - 1;
        case 2: {
            in.next();  // to the right
            const int up = in.next();
            if (up < 0)
                return false;
            row += up;
            break;
        }
        default: {  // `code` pixels as they are, padded to a whole word
            const int bytes = fourBits ? (code + 1) / 2 : code;
            in.skip(bytes + (bytes & 1));
        }
        }
    }
}

// The file header and the info header (of the Windows or the OS/2 kind):
// the size, the depth and the compression, and where the pixels begin. An
// uncompressed or bit-field picture must hold every row; a run-length one
// must reach the end of its stream; any other compression is refused.
bool bmpEndsWhole(ChunkReader& in, int fd, std::int64_t fileSize, PictureWalk& walk)
{
    std::array<int, 64> h{};
    for (int& b : h)
        b = in.next();
    if (h[33] < 0)  // shorter than the smallest headers
        return false;
    const std::int64_t offset = little(h, 10, 4);
    const std::uint32_t headerSize = little(h, 14, 4);
    std::int64_t bits = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        walk.width = little(h, 18, 2);
        walk.height = little(h, 20, 2);
        bits = little(h, 24, 2);
    } else {
        walk.width = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little(h, 18, 4))));
        walk.height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little(h, 22, 4))));
        bits = little(h, 28, 2);
        compression = little(h, 30, 4);
    }
    if (walk.width == 0 || walk.height == 0 || offset < 14 + headerSize || offset > fileSize)
        return false;
    if (compression == 0 || compression == 3) {
        const std::int64_t end = offset + (walk.width * bits + 31) / 32 * 4 * walk.height;
        walk.pieces = {{0, end}};
        return fileSize >= end;
    }
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        walk.runLength = true;
        ChunkReader stream(fd, fileSize);
        stream.skip(offset);
        if (!runLengthEndsWhole(stream, walk.height, compression == 2))
            return false;
        walk.pieces = {{0, stream.position()}};
        return true;
    }
    return false;
}

// The RIFF container must be in the file whole, its chunks must fill it,
// and one of them must hold the picture: a still one (VP8, VP8L) or the
// frames of an animated one. Chunks of metadata beyond MaxAncillaryBytes in
// all are refused, as the decoder takes the whole file into memory.
bool webpEndsWhole(ChunkReader& in, std::int64_t fileSize, PictureWalk& walk)
{
    std::array<int, 8> riff{};
    for (int& b : riff)
        b = in.next();
    in.skip(4);  // WEBP
    const std::int64_t end =
        8 + (riff[4] | (riff[5] << 8) | (riff[6] << 16) | (static_cast<std::int64_t>(riff[7]) << 24));
    if (riff[7] < 0 || end > fileSize)
        return false;
    walk.pieces = {{0, end}};
    std::int64_t budget = MaxAncillaryBytes;
    bool image = false;
    while (in.position() < end) {
        std::array<int, 8> chunk{};  // type and length
        for (int& b : chunk)
            b = in.next();
        if (chunk[7] < 0)
            return false;
        const std::int64_t length =
            chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (static_cast<std::int64_t>(chunk[7]) << 24);
        const std::string type{static_cast<char>(chunk[0]), static_cast<char>(chunk[1]), static_cast<char>(chunk[2]),
                               static_cast<char>(chunk[3])};
        const bool pixels = type == "VP8 " || type == "VP8L" || type == "ANMF" || type == "ALPH";
        image = image || type == "VP8 " || type == "VP8L" || type == "ANMF";
        if (!pixels && type != "VP8X" && type != "ANIM" && (budget -= length) < 0)
            return false;
        in.skip(length + (length & 1));
    }
    return image && in.position() == end;
}

// The first directory of a classic TIFF file: every strip or tile of the
// picture must lie inside the file. The decoder reads them by their offsets
// from anywhere in the file, so it is given all of it.
bool tiffEndsWhole(int fd, std::int64_t fileSize, PictureWalk& walk)
{
    walk.pieces = {{0, fileSize}};
    auto read = [&](std::int64_t at, std::size_t count, unsigned char* into) {
        return at >= 0 && at + static_cast<std::int64_t>(count) <= fileSize &&
               ::pread(fd, into, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
    };
    std::array<unsigned char, 8> head{};
    if (!read(0, head.size(), head.data()))
        return false;
    const bool littleEndian = head[0] == 'I';
    auto number = [&](const unsigned char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[littleEndian ? bytes - 1 - i : i];
        return v;
    };
    if (number(head.data() + 2, 2) != 42)
        return false;  // BigTIFF, or no TIFF
    const std::int64_t directory = number(head.data() + 4, 4);
    std::array<unsigned char, 2> countBytes{};
    if (!read(directory, 2, countBytes.data()))
        return false;
    const std::uint32_t entries = number(countBytes.data(), 2);
    std::vector<unsigned char> table(std::size_t{12} * entries);
    if (!read(directory + 2, table.size(), table.data()))
        return false;
    // The offsets and the byte counts of the strips (or tiles).
    std::vector<std::int64_t> offsets, counts;
    auto values = [&](const unsigned char* entry, std::vector<std::int64_t>& into) {
        const std::uint32_t type = number(entry + 2, 2);
        const std::uint32_t count = number(entry + 4, 4);
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        // No more values than the file could hold.
        if (size == 0 || count == 0 || static_cast<std::int64_t>(count) * size > fileSize)
            return false;
        std::vector<unsigned char> raw(std::size_t{count} * size);
        if (raw.size() <= 4)
            std::memcpy(raw.data(), entry + 8, raw.size());
        else if (!read(number(entry + 8, 4), raw.size(), raw.data()))
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            into.push_back(number(raw.data() + std::size_t{i} * size, size));
        return true;
    };
    for (std::uint32_t i = 0; i < entries; ++i) {
        const unsigned char* entry = table.data() + std::size_t{12} * i;
        const std::uint32_t tag = number(entry, 2);
        if ((tag == 273 || tag == 324) && !values(entry, offsets))
            return false;
        if ((tag == 279 || tag == 325) && !values(entry, counts))
            return false;
    }
    if (offsets.empty() || offsets.size() != counts.size())
        return false;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (counts[i] == 0 || offsets[i] + counts[i] > fileSize)
            return false;
    return true;
}

}  // namespace

// Decoders fill a cut-off file with grey or black and report success. A whole
// JPEG or GIF reaches its end marker through its own structure, whatever
// follows, and so does a PNG, a run-length BMP and a WebP; a whole
// uncompressed BMP holds every row, a TIFF every strip.
PictureWalk walkPicture(int fd, std::int64_t size, PictureKind kind)
{
    PictureWalk walk;
    ChunkReader in(fd, size);
    switch (kind) {
    case PictureKind::Bmp: walk.whole = bmpEndsWhole(in, fd, size, walk); break;
    case PictureKind::Jpeg: walk.whole = jpegEndsWhole(in, walk); break;
    case PictureKind::Gif: walk.whole = gifEndsWhole(in, walk); break;
    case PictureKind::Png: walk.whole = pngEndsWhole(in, walk); break;
    case PictureKind::Webp: walk.whole = webpEndsWhole(in, size, walk); break;
    case PictureKind::Tiff: walk.whole = tiffEndsWhole(fd, size, walk); break;
    }
    return walk;
}

}  // namespace fx
