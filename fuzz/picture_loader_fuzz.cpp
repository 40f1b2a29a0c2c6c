// Feeds arbitrary bytes to the picture loader: it may refuse them with a
// run-time error, but must not crash, hang or read out of bounds.
#include <QCoreApplication>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"

namespace {

std::string scratchFile()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/fenestrix-fuzz-" + std::to_string(::getpid()) + ".pic";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "picture_loader_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // for Qt's image plugins
    static const std::string path = scratchFile();
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        const fx::Picture picture = fx::LoadPicture(path);
        // A loaded picture is whole: every pixel can be read.
        if (picture.isEmpty() || picture.width() <= 0 || picture.height() <= 0)
            std::abort();
        (void)picture.pixel(picture.width() - 1, picture.height() - 1);
    } catch (const fx::RuntimeError&) {
    }
    return 0;
}
