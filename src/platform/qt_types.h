#pragma once
// Conversions between the program's plain types and Qt's; only the platform's
// own sources include this.
#include <QImage>
#include <QRect>
#include <QRegion>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/picture.h"
#include "platform/image/stretch.h"

namespace fx {

struct Picture::Impl {
    QImage image;  // Format_RGB32
};

struct PictureAccess {
    static Picture make(QImage image)
    {
        return Picture(std::make_shared<const Picture::Impl>(Picture::Impl{std::move(image)}));
    }
    static const QImage* image(const Picture& p) { return p.impl_ ? &p.impl_->image : nullptr; }
};

// The steps every picture taken in goes through, a file's or the clipboard's:
// Qt refuses to decode more than the largest picture before making its
// pixels; a picture over the limits is refused; what is see-through shows
// the canvas's white.
void limitDecoding();
void refuseIfTooLarge(const QSize& size);
Picture pictureOf(const QImage& image);
// The picture in the file open at `fd`, `size` bytes long, through the walk
// that checks it holds every pixel, and the limits: a file's or the
// clipboard's bytes alike.
Picture decodePicture(int fd, qint64 size);

inline QRgb toQRgb(COLORREF c) { return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

inline Rect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline QRect toQRect(const Rect& r) { return {r.left, r.top, r.width(), r.height()}; }

inline PixelRows rowsOf(QImage& image)
{
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine() / 4};
}

inline PixelView viewOf(const QImage& image)
{
    return {reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(), image.height(),
            image.bytesPerLine() / 4};
}

// Banded rectangles, each `scale` pixels to one, as a region, made in one step.
inline QRegion toQRegion(const std::vector<Rect>& rects, int scale = 1)
{
    std::vector<QRect> scaled;
    scaled.reserve(rects.size());
    for (const Rect& r : rects)
        scaled.emplace_back(r.left * scale, r.top * scale, r.width() * scale, r.height() * scale);
    QRegion region;
    region.setRects(scaled.data(), static_cast<int>(scaled.size()));
    return region;
}

// `image` as the pixels of `area`, whose top-left corner is its first pixel.
inline SourceRows rowsOf(const QImage& image, QPoint origin)
{
    return {reinterpret_cast<const std::uint32_t*>(image.constBits()),
            Rect::fromSize(origin.x(), origin.y(), image.width(), image.height()), image.bytesPerLine() / 4};
}

}  // namespace fx
