#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/widgets.h"

namespace fx {

// Black with a white edge inside, so that it shows on the picture and on
// black strokes alike. One pixel of the image is one pixel of the screen.
QCursor brushPointer(int diameter)
{
    if (diameter <= 0) {
        constexpr int Size = 11, Mid = Size / 2;
        QImage cross(Size, Size, QImage::Format_ARGB32);
        cross.fill(Qt::transparent);
        for (int i = 0; i < Size; ++i) {
            for (int side : {Mid - 1, Mid + 1}) {
                cross.setPixel(i, side, qRgb(255, 255, 255));
                cross.setPixel(side, i, qRgb(255, 255, 255));
            }
        }
        for (int i = 0; i < Size; ++i) {
            cross.setPixel(i, Mid, qRgb(0, 0, 0));
            cross.setPixel(Mid, i, qRgb(0, 0, 0));
        }
        return QCursor(QPixmap::fromImage(cross), Mid, Mid);
    }
    QImage ring(diameter, diameter, QImage::Format_ARGB32);
    ring.fill(Qt::transparent);
    {
        QPainter p(&ring);
        p.setBrush(Qt::NoBrush);
        if (diameter >= 8) {
            p.setPen(QPen(Qt::white, 1));
            p.drawEllipse(QRectF(1.5, 1.5, diameter - 3.0, diameter - 3.0));
        }
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QRectF(0.5, 0.5, diameter - 1.0, diameter - 1.0));
    }
    return QCursor(QPixmap::fromImage(ring), diameter / 2, diameter / 2);
}

}  // namespace fx
