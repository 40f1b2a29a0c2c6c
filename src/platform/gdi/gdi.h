#pragma once
// The gdi part: device contexts, pens, brushes and regions, the drawing calls the handlers make.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/colour.h"
#include "platform/geometry.h"
#include "platform/image/stretch.h"

namespace fx {

// The graphics and window calls the program draws with. Whole pixels, signed
// 32-bit. Colours are 0x00BBGGRR.
class DeviceContext;
class GdiWindow;
class Picture;
using HDC = DeviceContext*;
using HWND = GdiWindow*;
using HGDIOBJ = std::uint32_t;
using HPEN = HGDIOBJ;
using HRGN = HGDIOBJ;

constexpr int COLORONCOLOR = 3;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr int PS_SOLID = 0;
constexpr int RGN_XOR = 3;

constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;

int SetStretchBltMode(HDC hdc, int mode);
// Nearest-neighbour stretch of the source rectangle onto the destination
// rectangle, clipped to the destination surface.
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, std::uint32_t rop);
// CLR_INVALID for a pixel outside the surface.
COLORREF GetPixel(HDC hdc, int x, int y);

// What GetPixel reads, for reading every pixel: a view of the surface,
// valid until the next drawing on it or a new size.
SourceRows GetPixelRows(HDC hdc);

// GetPixel along one row of such a view.
class PixelRow {
public:
    PixelRow(const SourceRows& rows, int y)
    {
        if (y >= rows.area.top && y < rows.area.bottom) {
            line_ = rows.bits + (y - rows.area.top) * rows.stride;
            left_ = rows.area.left;
            right_ = rows.area.right;
        }
    }
    COLORREF operator()(int x) const
    {
        if (x < left_ || x >= right_)
            return CLR_INVALID;
        return fromArgb(line_[x - left_]);
    }
    // The first column in [from, to) whose pixel is pure black (or is not),
    // else `to`: what reading each pixel in turn finds, straight from the
    // surface's memory.
    [[nodiscard]] int firstBlack(int from, int to) const
    {
        const int end = std::min(to, right_);
        for (int x = std::max(from, left_); x < end; ++x)
            if ((line_[x - left_] & 0xffffff) == 0)
                return x;
        return to;
    }
    [[nodiscard]] int firstNotBlack(int from, int to) const
    {
        if (from < left_ || from >= right_)
            return from;
        const int end = std::min(to, right_);
        int x = from;
        while (x < end && (line_[x - left_] & 0xffffff) == 0)
            ++x;
        return x;
    }

private:
    const std::uint32_t* line_ = nullptr;
    int left_ = 0;
    int right_ = 0;
};

// Width 0 draws one pixel wide; wider pens have round ends.
HPEN CreatePen(int style, int width, COLORREF colour);
// A pen as CreatePen's that paints the picture's own pixels, the picture's
// corner at the surface's: drawing with it brings the picture back there.
HPEN CreatePicturePen(int width, const Picture& picture);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
bool MoveToEx(HDC hdc, int x, int y, Point* previous);
bool LineTo(HDC hdc, int x, int y);
// A pen still selected into a device context is selected out first.
bool DeleteObject(HGDIOBJ object);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// One region of many rectangles that do not overlap, as a region's own data
// holds them (where some do, the area covered an odd number of times). Given
// in y-x bands, as a scan finds them, they are cut out of a region they are
// combined into without a sort.
HRGN ExtCreateRegion(std::vector<Rect> rects);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
// The window exists only inside the region, taken from its outer top-left
// corner, and owns the region from then on.
int SetWindowRgn(HWND window, HRGN region, bool redraw);

int GetSystemMetrics(int index);

// Live pens and regions, for leak checks.
struct HandleCounts {
    int livePens = 0;
    int liveRegions = 0;
    long created = 0;
    long released = 0;
    [[nodiscard]] int live() const { return livePens + liveRegions; }
};
HandleCounts handleCounts();

}  // namespace fx
