/*
 * Carries pictures to and from the system clipboard through Qt. An outgoing image is wrapped in a
 * data object that makes its PNG bytes on request. An incoming one is decoded under the allocation
 * limit, checked for size and then turned into a picture without transparency.
 */
#include "platform/image/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/errors.h"
#include "platform/qt_types.h"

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
        // Qt's own image type is answered by the base class from the image stored in the
        // constructor.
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
    // Without an image the clipboard keeps what it held. Otherwise it takes ownership of the new
    // object, which must not be deleted here.
    if (const QImage* image = PictureAccess::image(picture))
        QGuiApplication::clipboard()->setMimeData(new ImageMimeData(*image));
}

Picture PictureFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return {};
    try {
        // Qt decodes the image itself.
        limitDecoding();
        const QImage image = qvariant_cast<QImage>(data->imageData());
        // hasImage() only tells that an image type is offered; decoding it can still fail.
        if (image.isNull())
            throw RuntimeError(ErrorNumber::InvalidPicture);
        // The size is known only once decoded, so the limit set above has to come first.
        refuseIfTooLarge(image.size());
        return pictureOf(image);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory);
    }
}

}  // namespace fx
