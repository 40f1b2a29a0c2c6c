#include "platform/ui/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cerrno>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/display/x11/x11_clipboard.h"
#include "platform/errors.h"
#include "platform/image/picture_impl.h"

namespace fx {

namespace {
// Offers PNG by name as well: Qt's Wayland clipboard offers an image only
// under Qt's own type. Encoded when another program asks for it.
class ImageMimeData : public QMimeData {
public:
    explicit ImageMimeData(const QImage& image) { setImageData(image); }
    [[nodiscard]] QStringList formats() const override { return {Png, QStringLiteral("application/x-qt-image")}; }
    [[nodiscard]] bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    [[nodiscard]] QVariant retrieveData(const QString& type, QMetaType meta) const override
    {
        if (type != Png)
            return QMimeData::retrieveData(type, meta);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(imageData()).save(&out, "PNG");
        return png;
    }

private:
    static inline const QString Png = QStringLiteral("image/png");
};
}  // namespace

void CopyToClipboard(const Picture& picture)
{
    if (const QImage* image = PictureAccess::image(picture))
        QGuiApplication::clipboard()->setMimeData(new ImageMimeData(*image));
}

namespace {

// The types of picture the loader opens, as a clipboard names them, the one
// most programs offer first.
const QStringList pictureTypes{"image/png", "image/bmp",  "image/x-bmp", "image/jpeg",
                               "image/gif", "image/webp", "image/tiff"};
// How long the clipboard's owner may take to answer, each time it is asked.
constexpr int OwnerWaitMs = 2000;
// No picture within the limits takes more as a file: 100 million pixels of
// four bytes, and headers.
constexpr qint64 MaxClipboardBytes = qint64{512} * 1024 * 1024;

// The bytes as a file in memory, given to the loader as a file would be.
Picture pictureOfBytes(const QByteArray& bytes)
{
    const int fd = ::memfd_create("fenestrix-paste", MFD_CLOEXEC);
    if (fd < 0)
        throw RuntimeError(ErrorNumber::OutOfMemory);
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw RuntimeError(ErrorNumber::OutOfMemory);
        done += n;
    }
    return decodePicture(fd, bytes.size());
}

}  // namespace

Picture PictureFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    try {
        // The program's own copy is the picture itself.
        if (clipboard->ownsClipboard()) {
            const QMimeData* data = clipboard->mimeData();
            const QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
            return image.isNull() ? Picture() : pictureOf(image);
        }
        std::optional<QByteArray> bytes = x11ClipboardBytes(pictureTypes, OwnerWaitMs, MaxClipboardBytes);
        if (!bytes) {
            // Elsewhere (Wayland) Qt asks the owner, with its own time limit.
            bytes.emplace();
            if (const QMimeData* data = clipboard->mimeData())
                for (const QString& type : pictureTypes)
                    if (data->hasFormat(type)) {
                        *bytes = data->data(type);
                        break;
                    }
        }
        return bytes->isEmpty() ? Picture() : pictureOfBytes(*bytes);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory);
    }
}

}  // namespace fx
