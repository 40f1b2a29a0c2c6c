// Saving writes through POSIX calls, not QSaveFile: its failures carry no errno, which the error numbers come from.
#include "platform/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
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
    const QRgb c = impl_->image.pixel(x, y);
    return fromQRgb(c);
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
    std::array<unsigned char, 64 * 1024> buffer_{};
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

// Walks the segments from SOI to EOI, every scan of a progressive file
// included. Segment lengths are skipped, so an EOI inside a thumbnail or in
// what follows the picture (a motion photo's video) does not count.
bool jpegEndsWhole(ChunkReader& in)
{
    if (in.next() != 0xFF || in.next() != 0xD8)
        return false;
    for (;;) {
        const int marker = nextJpegMarker(in);
        if (marker == 0xD9)
            return true;
        if (marker < 0)
            return false;
        // Restart markers and TEM stand alone; every other marker opens a segment.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const int high = in.next();
        const int low = in.next();
        const int length = high < 0 || low < 0 ? -1 : (high << 8) | low;
        if (length < 2)
            return false;
        in.skip(length - 2);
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

// Walks the blocks from the header to the trailer, every frame included.
bool gifEndsWhole(ChunkReader& in)
{
    in.skip(10);  // signature, version, screen width and height
    const int screen = in.next();
    if (screen < 0)
        return false;
    in.skip(2 + gifColourTable(screen));
    for (;;) {
        switch (in.next()) {
        case 0x3B: return true;
        case 0x21:  // an extension: its label, then sub-blocks
            if (in.next() < 0 || !skipGifSubBlocks(in))
                return false;
            break;
        case 0x2C: {  // an image: position and size, flags, colour table, LZW code size, data
            in.skip(8);
            const int flags = in.next();
            if (flags < 0)
                return false;
            in.skip(gifColourTable(flags) + 1);
            if (!skipGifSubBlocks(in))
                return false;
            break;
        }
        default: return false;  // a byte that begins no block: broken here
        }
    }
}

// Decoders fill a cut-off file with grey or black and report success. A whole
// JPEG or GIF reaches its end marker through its own structure, whatever
// follows; a whole uncompressed BMP holds every row. The file is walked
// through a descriptor of its own: the reader keeps its place in the one it
// decodes from.
bool endsComplete(const QString& name, qint64 size, qint64 pixels, const QByteArray& format,
                  const std::optional<BmpHeader>& bmp)
{
    if (format == "bmp") {
        if (!bmp)
            return false;
        if (bmp->compression != 0 && bmp->compression != 3)
            return true;
        const qint64 row = (bmp->width * bmp->bits + 31) / 32 * 4;
        return size >= bmp->offset + row * bmp->height;
    }
    if (format != "jpeg" && format != "gif")
        return true;
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A JPEG's scan may run on through gigabytes of zeros, a hole in a sparse
    // file, which Qt would decode too; no real picture needs more than this.
    // A GIF's walk stops at the first byte that begins no block, a zero too.
    const std::int64_t limit =
        format == "jpeg" ? 64 * 1024 * 1024 + 64 * static_cast<std::int64_t>(pixels) : size;
    ChunkReader in(fd, limit);
    const bool whole = format == "jpeg" ? jpegEndsWhole(in) : gifEndsWhole(in);
    ::close(fd);
    return whole;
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

QImage flatten(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    return flat;
}

RuntimeError writeError(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return RuntimeError(ErrorNumber::PermissionDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return RuntimeError(ErrorNumber::DiskFull);
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case EINVAL:
    case ELOOP: return RuntimeError(ErrorNumber::PathAccess);
    default: return RuntimeError(ErrorNumber::DeviceIo);
    }
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw writeError(n < 0 ? errno : ENOSPC);
        done += n;
    }
}

// Reserves the blocks for `size` bytes, so that a full disk shows before
// anything is written. Returns 0 or the error number.
int reserve(int fd, qint64 size)
{
    int err;
    do
        err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    while (err == EINTR);
    return err;
}

bool diskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// A device or pipe takes the bytes directly; there is no file to keep.
void writeSpecial(const std::string& path, const QByteArray& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw writeError(errno);
    try {
        writeAll(fd, bytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw writeError(errno);
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QByteArray bmpFile(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    out.setDotsPerMeterX(3780);  // 96 DPI
    out.setDotsPerMeterY(3780);
    QByteArray bytes;
    bytes.reserve(54 + static_cast<qsizetype>((out.width() * 3 + 3) & ~3) * out.height());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(out))  // into memory: only for want of it
        throw RuntimeError(ErrorNumber::OutOfMemory);
    return bytes;
}

// The signals that end a program politely. A save notes them instead while
// files change, and raises each noted one again, with the handling it had,
// once the target and the folder are consistent: no temporary file is left
// and the target is whole, old or new. Handlers rather than a blocked mask,
// as the signal may go to any of the program's threads.
constexpr std::array<int, 3> politeSignals{SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t pendingSignals[politeSignals.size()];

extern "C" void noteSignal(int number)
{
    for (std::size_t i = 0; i < politeSignals.size(); ++i)
        if (politeSignals[i] == number)
            pendingSignals[i] = 1;
}

class DeferredSignals {
public:
    DeferredSignals()
    {
        struct sigaction note {};
        note.sa_handler = noteSignal;
        note.sa_flags = SA_RESTART;
        sigemptyset(&note.sa_mask);
        for (std::size_t i = 0; i < politeSignals.size(); ++i) {
            pendingSignals[i] = 0;
            ::sigaction(politeSignals[i], nullptr, &previous_[i]);
            // One the program ignores stays ignored.
            if ((previous_[i].sa_flags & SA_SIGINFO) || previous_[i].sa_handler != SIG_IGN)
                ::sigaction(politeSignals[i], &note, nullptr);
        }
    }
    ~DeferredSignals()
    {
        for (std::size_t i = 0; i < politeSignals.size(); ++i)
            ::sigaction(politeSignals[i], &previous_[i], nullptr);
        for (std::size_t i = 0; i < politeSignals.size(); ++i)
            if (pendingSignals[i])
                ::raise(politeSignals[i]);
    }
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

private:
    std::array<struct sigaction, politeSignals.size()> previous_{};
};

// A temporary file beside the target, removed unless renamed.
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Extended attributes other than the security label every file gets: an
// ACL, a user's notes. A file made anew would not have them.
bool hasOwnAttributes(const std::filesystem::path& file)
{
    std::array<char, 4096> names{};
    const ssize_t size = ::listxattr(file.c_str(), names.data(), names.size());
    if (size < 0)
        return errno == ERANGE;  // too many to list
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1)
        if (std::strcmp(names.data() + at, "security.selinux") != 0)
            return true;
    return false;
}

// Writes the bytes to a new file beside the target and renames it over the
// target once complete and on disk, so a failure leaves the old file as it
// was. `old` is the target's status, or null where there is none yet. Returns
// false, leaving nothing behind, where the new file cannot have the old one's
// owner and mode or does not fit beside it: the caller then writes in place.
bool replaceAtomically(const std::filesystem::path& target, const QByteArray& bytes, const struct stat* old)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    TempFile temp{(folder / ("." + target.filename().string() + ".XXXXXX")).string()};
    temp.fd = ::mkstemp(temp.path.data());
    if (temp.fd < 0) {
        const int err = errno;
        temp.path.clear();
        if (old)
            return false;
        throw writeError(err);
    }
    if (old) {
        struct stat now {};
        if (::fstat(temp.fd, &now) != 0)
            return false;
        const bool sameOwner = now.st_uid == old->st_uid && now.st_gid == old->st_gid;
        // A change of owner clears the set-ID bits, so the mode comes after it.
        if ((!sameOwner && ::fchown(temp.fd, old->st_uid, old->st_gid) != 0) ||
            ::fchmod(temp.fd, old->st_mode & 07777) != 0)
            return false;
    } else {
        ::fchmod(temp.fd, newFileMode());
    }
    if (const int err = reserve(temp.fd, bytes.size()); err != 0) {
        if (old && diskFull(err))
            return false;
        throw writeError(err);
    }
    try {
        writeAll(temp.fd, bytes);
    } catch (const RuntimeError& e) {
        if (old && e.number() == ErrorNumber::DiskFull)
            return false;
        throw;
    }
    if (::fsync(temp.fd) != 0)
        throw writeError(errno);
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        throw writeError(errno);
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        throw writeError(errno);
    temp.path.clear();
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Overwrites the target's own inode, which keeps its owner, mode and links.
// The room for the new content is reserved first, so a full disk fails before
// a byte of the old content changes.
void writeInPlace(const std::filesystem::path& target, const struct stat& old, const QByteArray& bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw writeError(errno);
    try {
        if (const int err = reserve(fd, bytes.size()); err != 0) {
            // A reservation cut short may have lengthened the file; the old
            // bytes themselves are untouched.
            [[maybe_unused]] const int shortened = ::ftruncate(fd, old.st_size);
            throw writeError(err);
        }
        writeAll(fd, bytes);
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0)
            throw writeError(errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw writeError(errno);
}

}  // namespace

Picture LoadPicture() { return {}; }

Picture LoadPicture(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    if (!info.exists())
        throw RuntimeError(ErrorNumber::FileNotFound);
    // A pipe or a device would block the read or never end.
    if (!info.isFile())
        throw RuntimeError(ErrorNumber::PathAccess);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw RuntimeError(ErrorNumber::PermissionDenied, "ファイルを読み込めません。");
    try {
        QImageReader::setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024 * 1024)) + 1);
        const QByteArray head = file.peek(34);
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        if (format != "bmp" && format != "jpeg" && format != "gif")
            invalidPicture();
        const std::optional<BmpHeader> bmp = format == "bmp" ? bmpHeader(head) : std::nullopt;
        const QSize size = bmp && !reader.size().isValid() ? claimedSize(*bmp) : reader.size();
        if (size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
            static_cast<long long>(size.width()) * size.height() > MaxPicturePixels)
            throw RuntimeError(ErrorNumber::InvalidPicture, "ピクチャが大きすぎます。");
        if (!size.isValid() || size.isEmpty())
            invalidPicture();
        if (!endsComplete(name, info.size(), static_cast<qint64>(size.width()) * size.height(), format, bmp))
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
        return PictureAccess::make(flatten(image));
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory);
    }
}

void SavePicture(const Picture& picture, const std::string& path)
{
    if (picture.isEmpty())
        throw RuntimeError(ErrorNumber::InvalidPropertyValue);
    if (path.empty())
        throw RuntimeError(ErrorNumber::PathAccess);
    const QByteArray bytes = [&] {
        try {
            return bmpFile(*PictureAccess::image(picture));
        } catch (const std::bad_alloc&) {
            throw RuntimeError(ErrorNumber::OutOfMemory);
        }
    }();

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec))
        target = fs::weakly_canonical(target, ec);
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        const DeferredSignals deferred;
        replaceAtomically(target, bytes, nullptr);
        return;
    }
    if (S_ISDIR(old.st_mode))
        throw RuntimeError(ErrorNumber::PathAccess);
    if (!S_ISREG(old.st_mode))
        return writeSpecial(target.string(), bytes);
    // Renaming over it would get round the file's own permissions: a file
    // the user may not write stays as it is.
    if (::access(target.c_str(), W_OK) != 0)
        throw writeError(errno);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const DeferredSignals deferred;
    // A rename would take the name away from the file's other links and
    // drop its extended attributes, and needs a folder the user may change.
    if (old.st_nlink == 1 && !hasOwnAttributes(target) && ::access(folder.c_str(), W_OK | X_OK) == 0 &&
        replaceAtomically(target, bytes, &old))
        return;
    writeInPlace(target, old, bytes);
}

}  // namespace fx
