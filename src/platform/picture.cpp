#include "platform/picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bmp_encode.h"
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

// Decoders fill a cut-off file with grey or black and report success; a whole
// JPEG or GIF ends with its end marker, a whole uncompressed BMP holds every row.
// The end is read through a file of its own: the reader keeps its place in
// the one it decodes from.
bool endsComplete(const QString& name, qint64 size, const QByteArray& format, const std::optional<BmpHeader>& bmp)
{
    if (format == "bmp") {
        if (!bmp)
            return false;
        if (bmp->compression != 0 && bmp->compression != 3)
            return true;
        const qint64 row = (bmp->width * bmp->bits + 31) / 32 * 4;
        return size >= bmp->offset + row * bmp->height;
    }
    QFile file(name);
    const qint64 tail = std::min<qint64>(size, 4096);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(size - tail))
        return false;
    const QByteArray end = file.read(tail);
    if (format == "jpeg")
        return end.contains("\xFF\xD9");
    if (format == "gif")
        return end.endsWith('\x3B');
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

void writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw writeError(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

// A device or pipe takes the bytes directly; there is no file to keep.
void writeSpecial(const std::string& path, const std::vector<std::uint8_t>& bytes)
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
        if (!endsComplete(name, info.size(), format, bmp))
            invalidPicture();
        QImage image;
        if (!reader.read(&image) || image.isNull() || image.size() != size)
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
    const QImage& image = *PictureAccess::image(picture);
    const std::vector<std::uint8_t> bytes = encodeBmp24(reinterpret_cast<const std::uint32_t*>(image.constBits()),
                                                        image.width(), image.height(), image.bytesPerLine() / 4);

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec))
        target = fs::weakly_canonical(target, ec);
    struct stat st {};
    mode_t mode = newFileMode();
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw RuntimeError(ErrorNumber::PathAccess);
        if (!S_ISREG(st.st_mode))
            return writeSpecial(target.string(), bytes);
        // Renaming over it would get round the file's own permissions: a file
        // the user may not write stays as it is.
        if (::access(target.c_str(), W_OK) != 0)
            throw writeError(errno);
        mode = st.st_mode & 07777;
    }

    // Write beside the target and rename over it only once complete, so a
    // failed write never costs the user the file already there.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw writeError(errno);
    try {
        ::fchmod(fd, mode);
        writeAll(fd, bytes);
        if (::fsync(fd) != 0)
            throw writeError(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw writeError(err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw writeError(err);
    }
}

}  // namespace fx
