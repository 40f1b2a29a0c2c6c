/*
 * Carries out a small set of GDI calls on Qt images and windows. Pens and regions live in one
 * table and are known by number, and calls look them up there by kind. Drawing goes to the surface
 * of the context's box, which is then told the touched rectangle through drawn(); reading a screen
 * context goes through x11::grabRoot. Regions only collect rectangles while they are combined, and
 * SetWindowRgn turns them into bands, hands these to the window and uses up the handle.
 */
#include "platform/gdi.h"

#include <QApplication>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <variant>

#include "platform/region_xor.h"
#include "platform/sampling.h"
#include "platform/widgets.h"
#include "platform/x11.h"

namespace fx {

namespace {

struct Pen {
    int width;
    COLORREF colour;
};

// A region keeps the rectangles it was combined from; its area is the part
// covered an odd number of times, worked out once it is used.
struct Region {
    std::vector<Rect> rects;
};

using Object = std::variant<Pen, Region>;

// Numbers count up from 1 and are not reused after a release, which leaves 0 to mean failure or no
// pen.
struct Handles {
    std::unordered_map<HGDIOBJ, Object> objects;
    HGDIOBJ next = 1;
    HandleCounts counts;
};

Handles& handles()
{
    static Handles h;
    return h;
}

HGDIOBJ store(Object o)
{
    Handles& h = handles();
    const HGDIOBJ id = h.next++;
    (std::holds_alternative<Pen>(o) ? h.counts.livePens : h.counts.liveRegions)++;
    h.counts.created++;
    h.objects.emplace(id, std::move(o));
    return id;
}

// Null for an unknown number and also for an object of the other kind. The pointer survives later
// insertions, since an unordered_map does not move its elements, but not the object's release.
template <typename T>
T* find(HGDIOBJ id)
{
    auto& objects = handles().objects;
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// The handle must be in the table, as the iterator is not checked; both callers look it up first.
void release(HGDIOBJ id)
{
    Handles& h = handles();
    auto it = h.objects.find(id);
    (std::holds_alternative<Pen>(it->second) ? h.counts.livePens : h.counts.liveRegions)--;
    h.counts.released++;
    h.objects.erase(it);
}

// QRgb has red in bits 16 to 23, COLORREF in the lowest byte, and alpha is dropped: 0xFFFF8000
// becomes 0x000080FF.
COLORREF fromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

// What the box shows, pixel by pixel, read from the screen in one grab;
// pixels cut away by the window's shape or off the screen are CLR_INVALID.
void takeSnapshot(DeviceContext& dc)
{
    BoxWidget& box = dc.box;
    const QSize size = box.innerSize().expandedTo(QSize(0, 0));
    dc.snapshot.assign(static_cast<std::size_t>(size.width()) * size.height(), CLR_INVALID);
    dc.snapshotSize = size;
    // Recorded before the early return, so a box that is off the screen is not tried again for
    // each pixel, only once the generation changes.
    dc.snapshotGeneration = screenGeneration();
    if (size.isEmpty() || !box.onScreen())
        return;
    const QRect inWindow = box.innerInWindow();
    QRect grabbed;
    const QRect onRoot = box.innerOnRoot();
    const QImage screen = x11::grabRoot(onRoot, &grabbed);
    // The part that was read, in box coordinates. If the box starts at root x -10 and the grab at
    // 0, readable starts at column 10, and the copy below subtracts that 10 again to index the
    // image.
    const QRect readable = grabbed.translated(-onRoot.topLeft());
    std::vector<Rect> visible;
    if (auto* form = dynamic_cast<FormWidget*>(box.window()); form && form->shape) {
        // The form's shape is in window coordinates; the shift brings it into the box's.
        for (const Rect& r : *form->shape)
            visible.push_back(r.translated(-inWindow.x(), -inWindow.y()));
    } else {
        visible.push_back({0, 0, size.width(), size.height()});
    }
    // QRect's right and bottom are the last pixels inside, while Rect's lie one past them.
    const Rect limit{readable.left(), readable.top(), readable.right() + 1, readable.bottom() + 1};
    for (const Rect& v : visible) {
        const Rect r = v.intersected(limit);
        for (int y = r.top; y < r.bottom; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(screen.constScanLine(y - readable.top()));
            COLORREF* dst = dc.snapshot.data() + static_cast<std::size_t>(y) * size.width();
            for (int x = r.left; x < r.right; ++x)
                dst[x] = fromQRgb(src[x - readable.left()]);
        }
    }
}

}  // namespace

int SetStretchBltMode(HDC hdc, int mode)
{
    if (!hdc)
        return 0;
    const int previous = hdc->stretchMode;
    hdc->stretchMode = mode;
    return previous;
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, std::uint32_t rop)
{
    if (!dst || !src || rop != SRCCOPY || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;

    // The source: the persistent image, or one grab of the screen.
    QImage screenPart;
    const QImage* source = &src->box.image;
    QPoint origin(0, 0);
    QRect valid = src->box.image.rect();
    if (src->screen) {
        const QRect onRoot = src->box.innerOnRoot();
        QRect grabbed;
        screenPart = x11::grabRoot(QRect(onRoot.x() + sx, onRoot.y() + sy, sw, sh), &grabbed);
        source = &screenPart;
        // Where the grabbed image's first pixel lies in box coordinates; it differs from (sx, sy)
        // when the grab returns less than was asked for.
        origin = grabbed.topLeft() - onRoot.topLeft();
        valid = QRect(origin, grabbed.size());
    }
    valid &= QRect(sx, sy, sw, sh);

    QImage& target = dst->box.surface(dst->screen);
    const QRect clip = target.rect() & QRect(x, y, w, h);
    // Having nothing to copy counts as success, and the box is not told of any drawing.
    if (clip.isEmpty() || valid.isEmpty())
        return true;
    const std::vector<int> xs = nearestIndices(w, sx, sw);
    const std::vector<int> ys = nearestIndices(h, sy, sh);
    // The sampled columns rise with the destination column, so the readable
    // ones form one run.
    int c0 = clip.left(), c1 = clip.right() + 1;
    // If columns 0 to 3 sample 8, 9, 10 and 11 and the first readable one is 10, c0 ends at 2.
    while (c0 < c1 && xs[c0 - x] < valid.left())
        ++c0;
    while (c1 > c0 && xs[c1 - 1 - x] > valid.right())
        --c1;
    // Taken before the source pointer: bits() may detach the image and move its pixels, and source
    // and target can be the same image. Both must hold 32-bit pixels, as the strides are counted
    // in fours.
    auto* dbits = reinterpret_cast<QRgb*>(target.bits());
    const qsizetype dstride = target.bytesPerLine() / 4;
    const auto* sbits = reinterpret_cast<const QRgb*>(source->constBits());
    const qsizetype sstride = source->bytesPerLine() / 4;
    // Shifted by x so that the destination column itself is the index.
    const int* map = xs.data() - x;
    for (int dy = clip.top(); dy <= clip.bottom(); ++dy) {
        const int syi = ys[dy - y];
        // Rows that could not be read leave the destination as it was, like the columns trimmed
        // above.
        if (syi < valid.top() || syi > valid.bottom())
            continue;
        // Shifted so that box columns index it directly: with origin.x() at 10, column 12 reads
        // the image's pixel 2.
        const QRgb* srow = sbits + (syi - origin.y()) * sstride - origin.x();
        QRgb* drow = dbits + dy * dstride;
        for (int dx = c0; dx < c1; ++dx)
            drow[dx] = srow[map[dx]];
    }
    dst->box.drawn(clip);
    return true;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    if (!hdc)
        return CLR_INVALID;
    if (!hdc->screen) {
        const QImage& image = hdc->box.image;
        if (!image.rect().contains(x, y))
            return CLR_INVALID;
        return fromQRgb(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]);
    }
    // Reading many pixels in a row costs one grab, as the snapshot is renewed only when the screen
    // generation has moved on.
    if (hdc->snapshotGeneration != screenGeneration())
        takeSnapshot(*hdc);
    const QSize& s = hdc->snapshotSize;
    if (x < 0 || y < 0 || x >= s.width() || y >= s.height())
        return CLR_INVALID;
    return hdc->snapshot[static_cast<std::size_t>(y) * s.width() + x];
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style != PS_SOLID)
        return 0;
    return store(Pen{width, colour});
}

// Takes pens only. 0 means failure but also that no pen was selected before; passing that 0 back
// is refused and leaves the current pen in place.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    if (!hdc || !find<Pen>(object))
        return 0;
    const HGDIOBJ previous = hdc->pen;
    hdc->pen = object;
    return previous;
}

bool MoveToEx(HDC hdc, int x, int y, Point* previous)
{
    if (!hdc)
        return false;
    if (previous)
        *previous = hdc->position;
    hdc->position = {x, y};
    return true;
}

bool LineTo(HDC hdc, int x, int y)
{
    if (!hdc)
        return false;
    const Pen* selected = find<Pen>(hdc->pen);
    // With no pen selected the line is thin and black.
    const Pen pen = selected ? *selected : Pen{0, RGB(0, 0, 0)};
    QImage& target = hdc->box.surface(hdc->screen);
    const QPoint from(hdc->position.x, hdc->position.y), to(x, y);
    if (!target.isNull()) {
        // The painter ends with this block, so the line is finished before drawn() is called.
        QPainter p(&target);
        const QColor colour(pen.colour & 0xff, (pen.colour >> 8) & 0xff, (pen.colour >> 16) & 0xff);
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
        if (pen.width <= 1)
            p.setPen(QPen(colour, 0));
        else
            p.setPen(QPen(colour, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(from, to);
    }
    // Half the pen's width plus two pixels to spare, which also covers the round caps: a pen of
    // width 5 reaches 4 pixels on each side.
    const int reach = std::max(1, pen.width) / 2 + 2;
    const QRect touched = QRect(from, to).normalized().adjusted(-reach, -reach, reach, reach) & target.rect();
    hdc->position = {x, y};
    hdc->box.drawn(touched);
    return true;
}

bool DeleteObject(HGDIOBJ object)
{
    if (!handles().objects.contains(object))
        return false;
    // Without this a later SelectObject would return the deleted pen as the previous one.
    for (DeviceContext* dc : DeviceContext::all())
        if (dc->pen == object)
            dc->pen = 0;
    release(object);
    return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // The corners may come in either order: (10, 10, 2, 4) is stored as (2, 4, 10, 10).
    return store(Region{{{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)}}});
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode)
{
    Region* d = find<Region>(dst);
    const Region* ra = find<Region>(a);
    const Region* rb = find<Region>(b);
    if (!d || !ra || !rb || mode != RGN_XOR)
        return 0;
    // Combining into one of the operands, as a punch does run by run, only
    // appends the other: the cost stays linear in the number of rectangles.
    // XOR commutes, so which operand is the destination does not matter.
    const std::vector<Rect> other = d == rb ? ra->rects : rb->rects;
    // The operand was copied above because d may be the same region, and a vector cannot insert a
    // range of itself. With all three handles equal, one rectangle becomes two alike, which cancel
    // to an empty area.
    if (d != ra && d != rb)
        d->rects = ra->rects;
    d->rects.insert(d->rects.end(), other.begin(), other.end());
    return 1;
}

int SetWindowRgn(HWND window, HRGN region, bool)
{
    Region* r = find<Region>(region);
    if (!window || !r)
        return 0;
    // The rectangles are moved out and the handle is released, so after success the caller must
    // neither use nor delete the region. On failure it remains the caller's.
    window->setShapeFromOuter(xorToBands(std::move(r->rects)));
    release(region);
    return 1;
}

int GetSystemMetrics(int index)
{
    // The first visible form with a non-empty frame decides; without one, the frame and caption
    // metrics are normally 0.
    QMargins m;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = dynamic_cast<FormWidget*>(w); form && form->isVisible()) {
            m = form->frame();
            if (!m.isNull())
                break;
        }
    }
    // The top margin holds border and caption together, so the left one stands in for the border.
    // Margins of 4 left and 30 top give a frame of 4 and a caption of 26.
    const int cyFrame = std::min(m.left(), m.top());
    switch (index) {
    case SM_CXFRAME: return m.left();
    case SM_CYFRAME: return cyFrame;
    case SM_CYCAPTION: return m.top() - cyFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
    }
}

HandleCounts handleCounts() { return handles().counts; }

// Leaves the region usable, unlike SetWindowRgn. An unknown handle gives the same empty list as a
// region whose rectangles cancel out.
std::vector<Rect> regionRects(HRGN region)
{
    const Region* r = find<Region>(region);
    return r ? xorToBands(r->rects) : std::vector<Rect>{};
}

}  // namespace fx
