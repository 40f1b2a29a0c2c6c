#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>

#include "platform/errors.h"
#include "platform/qt_types.h"

namespace fx {

void CopyToClipboard(const Picture& picture)
{
    if (const QImage* image = PictureAccess::image(picture))
        QGuiApplication::clipboard()->setImage(*image);
}

Picture PictureFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return {};
    try {
        // Qt decodes the image itself; a huge one is refused before its pixels are made.
        QImageReader::setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024 * 1024)) + 1);
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            throw RuntimeError(ErrorNumber::InvalidPicture);
        if (image.width() > MaxPictureSide || image.height() > MaxPictureSide ||
            static_cast<long long>(image.width()) * image.height() > MaxPicturePixels)
            throw RuntimeError(ErrorNumber::InvalidPicture, "ピクチャが大きすぎます。");
        // What is see-through shows the canvas's white, as for a file.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        return PictureAccess::make(flat);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory);
    }
}

}  // namespace fx
