// Saving writes through POSIX calls, not QSaveFile: its failures carry no errno, which the error numbers come from.
#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"
#include "platform/image/picture_impl.h"

#include "platform/event_loop.h"

namespace fx {

namespace {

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

// How long a pipe or a device may take no bytes before the save gives up.
constexpr int SpecialFileWaitMs = 2000;

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A pipe or a device opened without blocking that takes no more now.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLOUT, SpecialFileWaitMs))
                throw RuntimeError(ErrorNumber::DeviceIo, "書き込み先が2秒のあいだデータを受け取りません。");
            continue;
        }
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

// A device or pipe takes the bytes directly; there is no file to keep. It is
// opened without waiting, since a pipe's open waits for a reader, and
// written with waits that give up, since a reader may never read.
void writeSpecial(const std::string& path, const struct stat& status, const QByteArray& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && (errno == ENXIO || errno == ENODEV))
        throw RuntimeError(ErrorNumber::DeviceIo, S_ISFIFO(status.st_mode)
                                                      ? "このパイプを読み出しているプログラムがありません。"
                                                      : "装置が応答しません。");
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

QByteArray pictureFile(const QImage& image, PictureFormat format)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    out.setDotsPerMeterX(3780);  // 96 DPI
    out.setDotsPerMeterY(3780);
    QByteArray bytes;
    if (format == PictureFormat::Bmp)
        bytes.reserve(54 + static_cast<qsizetype>((out.width() * 3 + 3) & ~3) * out.height());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == PictureFormat::Png ? "png" : "bmp");
    if (!writer.write(out))  // into memory: only for want of it
        throw RuntimeError(ErrorNumber::OutOfMemory);
    return bytes;
}

// Where a chain of symbolic links ends, each relative one taken from its
// link's folder: the save writes there, and never replaces a link by a file.
std::filesystem::path linkTarget(std::filesystem::path path)
{
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        if (links == 40)
            throw writeError(ELOOP);
        std::array<char, 4096> to{};
        const ssize_t size = ::readlink(path.c_str(), to.data(), to.size());
        if (size < 0 || static_cast<std::size_t>(size) == to.size())
            throw writeError(size < 0 ? errno : ENAMETOOLONG);
        const std::filesystem::path next(std::string(to.data(), static_cast<std::size_t>(size)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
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
    // Named after the target and the program, so that one a crash leaves
    // behind tells what it is.
    TempFile temp{(folder / ("." + target.filename().string() + ".fenestrix-XXXXXX")).string()};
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

void SavePicture(const Picture& picture, const std::string& path, PictureFormat format)
{
    if (picture.isEmpty())
        throw RuntimeError(ErrorNumber::InvalidPropertyValue);
    if (path.empty())
        throw RuntimeError(ErrorNumber::PathAccess);
    const QByteArray bytes = [&] {
        try {
            return pictureFile(*PictureAccess::image(picture), format);
        } catch (const std::bad_alloc&) {
            throw RuntimeError(ErrorNumber::OutOfMemory);
        }
    }();

    namespace fs = std::filesystem;
    const fs::path target = linkTarget(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        // A link to a file not made yet makes it, in a folder that is there.
        if (target != fs::path(path) && ::access(folder.c_str(), F_OK) != 0)
            throw RuntimeError(ErrorNumber::PathAccess, "リンク先のフォルダーがありません。");
        const DeferredSignals deferred;
        replaceAtomically(target, bytes, nullptr);
        return;
    }
    if (S_ISDIR(old.st_mode))
        throw RuntimeError(ErrorNumber::PathAccess);
    if (!S_ISREG(old.st_mode))
        return writeSpecial(target.string(), old, bytes);
    // Renaming over it would get round the file's own permissions: a file
    // the user may not write stays as it is.
    if (::access(target.c_str(), W_OK) != 0)
        throw writeError(errno);
    const DeferredSignals deferred;
    // A rename would take the name away from the file's other links and
    // drop its extended attributes, and needs a folder the user may change.
    if (old.st_nlink == 1 && !hasOwnAttributes(target) && ::access(folder.c_str(), W_OK | X_OK) == 0 &&
        replaceAtomically(target, bytes, &old))
        return;
    writeInPlace(target, old, bytes);
}

}  // namespace fx
