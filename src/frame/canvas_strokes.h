#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Strokes kept in the picture's own pixels, so that a new fit draws them over
// the same part of the picture, and the arithmetic between the picture and
// the canvas. Needs no display.
namespace fx {

// A point of the picture, in its own pixels, where (0.5, 0.5) is the centre
// of its first pixel.
struct PicturePoint {
    double x = 0;
    double y = 0;
};

// One pen's path: pressed at the first point, drawn to each after it.
struct StrokeLine {
    // The pen's width in the picture's pixels; 0 draws one canvas pixel wide.
    double width = 0;
    // Brings the fitted picture back under the pen instead of painting black.
    bool erase = false;
    std::vector<PicturePoint> points;
};

// What one press to release drew: a second button during it starts another
// line of the same stroke.
struct Stroke {
    std::vector<StrokeLine> lines;
};

// Where the fitted picture lies on the canvas, in canvas pixels, and the
// picture's own size.
struct CanvasFit {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
};

struct CanvasPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

// Canvas pixel to picture point and back. On the fit a point was taken on,
// it comes back to the same pixel; on another fit, to the pixel over the same
// part of the picture. A fit without area maps every point to its corner.
PicturePoint toPicture(const CanvasFit& fit, CanvasPoint p);
CanvasPoint toCanvas(const CanvasFit& fit, PicturePoint p);
// A pen's width between the two: in proportion to the fit, at least one
// pixel for a pen that had a width, 0 staying 0.
double widthOnPicture(const CanvasFit& fit, std::int32_t canvasWidth);
std::int32_t widthOnCanvas(const CanvasFit& fit, double pictureWidth);

// The memory strokes take, for the bound on what undo keeps.
std::size_t strokeBytes(const Stroke& stroke);
std::size_t strokeBytes(const std::vector<Stroke>& strokes);

}  // namespace fx
