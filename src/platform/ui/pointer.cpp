#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/widgets.h"

namespace fx {

namespace {
// The smallest outline drawn: a black edge with a white one inside needs
// three pixels from side to side.
constexpr int Smallest = 3;

QCursor cross(bool erase)
{
    constexpr int Size = 11, Mid = Size / 2;
    QImage image(Size, Size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int i = 0; i < Size; ++i) {
        for (int side : {Mid - 1, Mid + 1}) {
            image.setPixel(i, side, qRgb(255, 255, 255));
            image.setPixel(side, i, qRgb(255, 255, 255));
        }
    }
    for (int i = 0; i < Size; ++i) {
        image.setPixel(i, Mid, qRgb(0, 0, 0));
        image.setPixel(Mid, i, qRgb(0, 0, 0));
    }
    // The eraser's cross stands in a square, as its larger outlines do.
    if (erase) {
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(0, 0, Size - 1, Size - 1);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(1, 1, Size - 3, Size - 3);
    }
    return QCursor(QPixmap::fromImage(image), Mid, Mid);
}
}  // namespace

// Black with a white edge inside, so that it shows on the picture and on
// black strokes alike, at every size. One pixel of the image is one pixel of
// the screen. The eraser's outline is a square around the brush's circle.
QCursor brushPointer(int diameter, bool erase)
{
    if (diameter < Smallest)
        return cross(erase);
    QImage ring(diameter, diameter, QImage::Format_ARGB32);
    ring.fill(Qt::transparent);
    {
        QPainter p(&ring);
        p.setBrush(Qt::NoBrush);
        const double inner = diameter - 3.0;
        if (erase) {
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(QRectF(1, 1, inner, inner));
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(QRectF(0, 0, diameter - 1.0, diameter - 1.0));
        } else {
            p.setPen(QPen(Qt::white, 1));
            if (inner > 0)
                p.drawEllipse(QRectF(1.5, 1.5, inner, inner));
            else
                p.drawPoint(diameter / 2, diameter / 2);
            p.setPen(QPen(Qt::black, 1));
            p.drawEllipse(QRectF(0.5, 0.5, diameter - 1.0, diameter - 1.0));
        }
    }
    return QCursor(QPixmap::fromImage(ring), diameter / 2, diameter / 2);
}

}  // namespace fx
