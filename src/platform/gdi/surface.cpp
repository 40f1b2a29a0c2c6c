/*
 * Replaces the persistent image for a new size or a clear, dropping `shown` with it so that the
 * display falls back to `image`.
 */
#include "platform/gdi/surface.h"

#include <QPainter>

namespace fx {

void Surface::resize(QSize inner, QRgb back)
{
    // Negative sizes count as 0.
    inner = inner.expandedTo(QSize(0, 0));
    // An unchanged size keeps everything, including what was drawn to `shown`.
    if (image.size() == inner && !image.isNull())
        return;
    QImage next(inner, QImage::Format_RGB32);
    if (!next.isNull()) {
        next.fill(back);
        if (!image.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image);
        }
    }
    image = next;
    shown = QImage();
}

void Surface::clear(QRgb back, const QImage* picture)
{
    shown = QImage();
    if (picture && picture->size() == image.size()) {
        image = *picture;  // shared until drawn into
        return;
    }
    if (image.isNull())
        return;
    image.fill(back);
    if (picture) {
        QPainter painter(&image);
        painter.drawImage(0, 0, *picture);
    }
}

}  // namespace fx
