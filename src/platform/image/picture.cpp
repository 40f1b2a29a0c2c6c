#include "platform/image/picture.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture_impl.h"
#include "platform/image/picture_walk.h"
#include "platform/image/wide_pictures.h"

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
[[noreturn]] void outOfMemory() { throw RuntimeError(ErrorNumber::OutOfMemory); }

// The pieces of a file that its walk kept, read at their offsets, as one
// file: the decoder reads nothing else.
class PiecesDevice : public QIODevice {
public:
    PiecesDevice(int fd, std::vector<FilePiece> pieces) : fd_(fd), pieces_(std::move(pieces))
    {
        for (const FilePiece& piece : pieces_)
            total_ += piece.length;
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return total_; }

protected:
    qint64 readData(char* data, qint64 wanted) override
    {
        qint64 at = pos();
        qint64 done = 0;
        for (const FilePiece& piece : pieces_) {
            if (done == wanted)
                break;
            if (at >= piece.length) {
                at -= piece.length;
                continue;
            }
            const auto count = static_cast<std::size_t>(std::min(wanted - done, piece.length - at));
            ssize_t n;
            do
                n = ::pread(fd_, data + done, count, static_cast<off_t>(piece.offset + at));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return done > 0 ? done : -1;
            done += n;
            if (static_cast<std::size_t>(n) < count)
                return done;  // the file is shorter than it was
            at = 0;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd_;
    std::vector<FilePiece> pieces_;
    qint64 total_ = 0;
};

std::optional<PictureKind> kindOf(const QByteArray& format)
{
    static const std::array<std::pair<const char*, PictureKind>, 6> kinds{{{"bmp", PictureKind::Bmp},
                                                                           {"jpeg", PictureKind::Jpeg},
                                                                           {"gif", PictureKind::Gif},
                                                                           {"png", PictureKind::Png},
                                                                           {"webp", PictureKind::Webp},
                                                                           {"tiff", PictureKind::Tiff}}};
    for (const auto& [name, kind] : kinds)
        if (format == name)
            return kind;
    return std::nullopt;
}

// Whether `bytes` could be had now. Where the system has no memory to give,
// or a limit on what the program may take (ulimit -v), this fails before the
// decoder, which would call the picture broken.
bool roomFor(std::uint64_t bytes)
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(bytes)]) != nullptr;
}

std::uint64_t pixelBytes(const QSize& size)
{
    return static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4;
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

}  // namespace

void limitDecoding() { QImageReader::setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024LL * 1024)) + 1); }

void refuseIfTooLarge(const QSize& size)
{
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
        static_cast<long long>(size.width()) * size.height() > MaxPicturePixels)
        throw RuntimeError(ErrorNumber::InvalidPicture, "ピクチャが大きすぎます。");
}

QImage flattened(const QImage& image)
{
    QImage flat;
    if (!image.hasAlphaChannel()) {
        flat = image.convertToFormat(QImage::Format_RGB32);
    } else {
        flat = QImage(image.size(), QImage::Format_RGB32);
        if (!flat.isNull()) {
            flat.fill(Qt::white);
            QPainter(&flat).drawImage(0, 0, image);
        }
    }
    // Qt gives an empty picture where it has no memory for the copy.
    if (flat.isNull() && !image.isNull())
        outOfMemory();
    return flat;
}

Picture pictureOf(const QImage& image) { return PictureAccess::make(flattened(image)); }

namespace {

// Writes `decoded` as the canvas's colours into the rows at `rows`, 4 bytes a
// pixel and no padding, a band at a time. `decoded` may lie in the same
// memory, at `rows` or after them by no more than its rows are shorter: each
// band is copied before anything is written over it, and its rows end where
// the rows not yet read begin, or before.
void flattenInto(const QImage& decoded, uchar* rows)
{
    constexpr int Band = 64;
    const auto rowBytes = static_cast<std::size_t>(decoded.width()) * 4;
    for (int y = 0; y < decoded.height(); y += Band) {
        const QImage done = flattened(decoded.copy(0, y, decoded.width(), std::min(Band, decoded.height() - y)));
        if (done.isNull())
            outOfMemory();
        for (int r = 0; r < done.height(); ++r)
            std::memcpy(rows + static_cast<std::size_t>(y + r) * rowBytes, done.constScanLine(r), rowBytes);
    }
}

}  // namespace

Picture LoadPicture() { return {}; }

// The file open at `fd`, of `size` bytes: its kind told by its content, its
// structure walked, its declared size checked, and only then decoded, from
// the pieces the walk kept, into the canvas's pixels with little besides.
Picture decodePicture(int fd, qint64 size)
{
    try {
        limitDecoding();
        PiecesDevice file(fd, {{0, size}});
        const std::optional<PictureKind> kind = kindOf(QImageReader(&file).format());
        if (!kind)
            invalidPicture();
        const PictureWalk walk = walkPicture(fd, size, *kind);
        PiecesDevice picture(fd, walk.pieces);
        auto reader = std::make_unique<QImageReader>(&picture);
        reader->setDecideFormatFromContent(true);
        // The size the decoder will make its pixels at: the header's, where
        // the walk read it (Qt gives none for a picture beyond its own
        // limits, which the user should hear is too large, and a GIF's first
        // frame's where its decoder makes the screen's), Qt's otherwise.
        auto clamp = [](std::int64_t v) { return static_cast<int>(std::min<std::int64_t>(v, MaxPictureSide + 1)); };
        const QSize declared = walk.width > 0 && walk.height > 0 ? QSize(clamp(walk.width), clamp(walk.height))
                               : walk.whole                      ? reader->size()
                                                                 : QSize();
        refuseIfTooLarge(declared);
        if (!walk.whole || !declared.isValid() || declared.isEmpty())
            invalidPicture();
        // Qt reads a run-length picture into one of the right size and
        // format given to it, so that the pixels a run skips take the
        // palette's first colour; it would leave them as the memory held.
        // A broken header can leave the decoder's answer out of range, and
        // no format at all.
        const int answer = walk.runLength ? QImage::Format_Indexed8 : static_cast<int>(reader->imageFormat());
        const QImage::Format format = answer > QImage::Format_Invalid && answer < QImage::NImageFormats
                                          ? static_cast<QImage::Format>(answer)
                                          : QImage::Format_Invalid;
        QImage flat(declared, QImage::Format_RGB32);
        if (flat.isNull())
            outOfMemory();
        auto broken = [&] {
            reader.reset();
            flat = QImage();
            // What the decoder needs besides the pixels.
            if (!roomFor(pixelBytes(declared) * 5 / 4 + std::uint64_t{64} * 1024 * 1024))
                outOfMemory();
            invalidPicture();
        };
        if (*kind == PictureKind::Png && isWide(format)) {
            reader.reset();
            if (!picture.seek(0) || !readWidePng(picture, flat))
                broken();
            return PictureAccess::make(flat);
        }
        if (*kind == PictureKind::Tiff && isWide(format)) {
            reader.reset();
            const WideRead read = picture.seek(0) ? readWideTiff(picture, format, flat) : WideRead::Broken;
            if (read == WideRead::Broken)
                broken();
            if (read == WideRead::Read)
                return PictureAccess::make(flat);
            // Qt's reader takes the other layouts, at 8 bytes a pixel.
            picture.seek(0);
            reader = std::make_unique<QImageReader>(&picture);
            reader->setDecideFormatFromContent(true);
        }
        QImage decoded;
        const uchar* tail = nullptr;
        const int depth = format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
        const qsizetype rowBytes = (static_cast<qsizetype>(declared.width()) * depth + 31) / 32 * 4;
        if (depth > 0 && depth <= 32) {
            // Given to the decoder at the end of the canvas's pixels, which
            // are made over it from the top.
            uchar* at = flat.bits() + flat.sizeInBytes() - rowBytes * declared.height();
            decoded = QImage(at, declared.width(), declared.height(), rowBytes, format);
            tail = at;
            if (walk.runLength)
                decoded.fill(0);
        }
        if (!reader->read(&decoded) || decoded.isNull()) {
            decoded = QImage();
            broken();
        }
        if (decoded.size() != declared || !indicesWithinPalette(decoded))
            invalidPicture();
        // The decoder may keep its pixels too, and they would be copied
        // before they were changed.
        reader.reset();
        if (tail != nullptr && decoded.constBits() == tail) {
            if (decoded.format() == format && decoded.bytesPerLine() == rowBytes) {
                if (format != QImage::Format_RGB32)
                    flattenInto(decoded, flat.bits());
                return PictureAccess::make(flat);
            }
            decoded = decoded.copy();  // changed in the canvas's pixels, which go
        }
        // The decoder made its own pixels: flattened where they are, where
        // they are as large as the canvas's.
        flat = QImage();
        if (decoded.depth() == 32 && decoded.bytesPerLine() == qsizetype{4} * decoded.width()) {
            if (decoded.format() != QImage::Format_RGB32)
                flattenInto(decoded, decoded.bits());
            decoded.reinterpretAsFormat(QImage::Format_RGB32);
            return PictureAccess::make(decoded);
        }
        return pictureOf(decoded);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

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
        // A device that is there but answers nobody (a terminal the program
        // does not have, a missing device behind its node).
        if (errno == ENXIO || errno == ENODEV)
            throw RuntimeError(ErrorNumber::PathAccess, "ファイルではなく装置なので開けません。");
        throw RuntimeError(ErrorNumber::FileNotFound);
    }
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw RuntimeError(ErrorNumber::PathAccess);
    return decodePicture(fd, info.st_size);
}

}  // namespace fx
