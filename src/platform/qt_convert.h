#pragma once
// Conversions between the plain types every part shares (rectangles, colours,
// pixel rows) and Qt's; only the platform's own sources include this.
#include <QImage>
#include <QRect>
#include <QRegion>
#include <vector>

#include "platform/colour.h"
#include "platform/geometry.h"
#include "platform/pixel_rows.h"

namespace fx {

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
