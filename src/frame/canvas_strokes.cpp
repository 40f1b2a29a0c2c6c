#include "frame/canvas_strokes.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {
// The picture's pixels over one canvas pixel, along one axis.
double scale(std::int32_t picture, std::int32_t fitted)
{
    return fitted > 0 ? static_cast<double>(picture) / fitted : 0.0;
}

std::int32_t nearest(double v) { return static_cast<std::int32_t>(std::clamp(std::lround(v), -(1L << 30), 1L << 30)); }
}  // namespace

// Pixel centres map to pixel centres, so that a round trip on one fit comes
// back to the pixel it started from however the scale rounds.
PicturePoint toPicture(const CanvasFit& fit, CanvasPoint p)
{
    return {(p.x - fit.left + 0.5) * scale(fit.pictureWidth, fit.width),
            (p.y - fit.top + 0.5) * scale(fit.pictureHeight, fit.height)};
}

CanvasPoint toCanvas(const CanvasFit& fit, PicturePoint p)
{
    const double sx = scale(fit.pictureWidth, fit.width), sy = scale(fit.pictureHeight, fit.height);
    return {sx > 0 ? nearest(p.x / sx + fit.left - 0.5) : fit.left,
            sy > 0 ? nearest(p.y / sy + fit.top - 0.5) : fit.top};
}

double widthOnPicture(const CanvasFit& fit, std::int32_t canvasWidth)
{
    return canvasWidth * scale(fit.pictureWidth, fit.width);
}

std::int32_t widthOnCanvas(const CanvasFit& fit, double pictureWidth)
{
    const double s = scale(fit.pictureWidth, fit.width);
    if (pictureWidth <= 0 || s <= 0)
        return 0;
    return std::max<std::int32_t>(1, nearest(pictureWidth / s));
}

std::size_t strokeBytes(const Stroke& stroke)
{
    std::size_t bytes = sizeof(Stroke);
    for (const StrokeLine& line : stroke.lines)
        bytes += sizeof(StrokeLine) + line.points.size() * sizeof(PicturePoint);
    return bytes;
}

std::size_t strokeBytes(const std::vector<Stroke>& strokes)
{
    std::size_t bytes = 0;
    for (const Stroke& s : strokes)
        bytes += strokeBytes(s);
    return bytes;
}

}  // namespace fx
