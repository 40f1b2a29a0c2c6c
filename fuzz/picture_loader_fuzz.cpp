// Feeds arbitrary bytes to the picture loader: it may refuse them with a
// run-time error, but must not crash, hang, leak or read out of bounds.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"

namespace {

// The input as a file held in memory, opened by its name under /proc as any
// file: nothing is written to a disk, and nothing is left behind.
struct MemoryFile {
    int fd = ::memfd_create("fenestrix-fuzz", MFD_CLOEXEC);
    ~MemoryFile() { ::close(fd); }
    [[nodiscard]] std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "picture_loader_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // for Qt's image plugins
    const MemoryFile file;
    if (file.fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(file.fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    try {
        const fx::Picture picture = fx::LoadPicture(file.path());
        // A loaded picture is whole: every pixel can be read.
        if (picture.isEmpty() || picture.width() <= 0 || picture.height() <= 0)
            std::abort();
        (void)picture.pixel(picture.width() - 1, picture.height() - 1);
    } catch (const fx::RuntimeError&) {
    }
    return 0;
}
