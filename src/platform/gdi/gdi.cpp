#include "platform/gdi/gdi.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <unordered_map>
#include <variant>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/region_xor.h"
#include "platform/image/picture.h"
#include "platform/image/picture_impl.h"
#include "platform/qt_convert.h"

namespace fx {

namespace {

struct Pen {
    int width;
    COLORREF colour;
    // A picture pen's pixels; null for a pen of one colour.
    QImage pattern;
};

// A region keeps the rectangles it was combined from; its area is the part
// covered an odd number of times, worked out once it is used.
struct Region {
    std::vector<Rect> rects;
};

using Object = std::variant<Pen, Region>;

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

template <typename T>
T* find(HGDIOBJ id)
{
    auto& objects = handles().objects;
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : std::get_if<T>(&it->second);
}

void release(HGDIOBJ id)
{
    Handles& h = handles();
    auto it = h.objects.find(id);
    (std::holds_alternative<Pen>(it->second) ? h.counts.livePens : h.counts.liveRegions)--;
    h.counts.released++;
    h.objects.erase(it);
}

// Whether each pixel of `area` (client coordinates) is cut away by the
// window's shape.
std::vector<bool> holesIn(GdiWindow& form, const QRect& area)
{
    const std::optional<std::vector<Rect>>& shape = givenShape(form.widget());
    std::vector<bool> cut(static_cast<std::size_t>(area.width()) * area.height(), shape.has_value());
    if (!shape)
        return cut;
    const Rect limit = fromQRect(area);
    for (const Rect& shown : *shape) {
        const Rect r = shown.intersected(limit);
        for (int y = r.top; y < r.bottom; ++y)
            std::fill_n(cut.begin() + static_cast<std::ptrdiff_t>(y - limit.top) * area.width() + (r.left - limit.left),
                        r.width(), false);
    }
    return cut;
}

// What the screen shows over `rows` (counted from its top) of `area` of the
// box's inner area; the other rows are white. Where the screen cannot be read
// (off its edge, or a display that refuses), the box's own pixels are what it
// shows; only inside a hole does nothing else know, and then the read fails
// rather than give white.
QImage screenSource(GdiBox& box, const QRect& area, const std::vector<int>& rows)
{
    GdiWindow* form = box.gdiWindow();
    const QRect inWindow = area.translated(box.innerInWindow().topLeft());
    ScreenPixels screen;
    if (form && box.onScreen())
        screen = displayBackend().readScreen(form->widget(), inWindow, rows);
    else {
        screen.image = QImage(area.size(), QImage::Format_RGB32);
        screen.image.fill(Qt::white);
    }
    // Rows a tall title bar pushes below the window's edge are not the
    // window's on the screen: what shows there is the desktop.
    const QRect client = form ? form->widget().rect().translated(-inWindow.topLeft()) : QRect();
    screen.read &= client;
    if (screen.read == QRect(QPoint(0, 0), area.size()))
        return screen.image;
    const QImage& own = box.drawingSurface().displayed();
    const std::vector<bool> cut =
        form ? holesIn(*form, inWindow) : std::vector<bool>(static_cast<std::size_t>(area.width()) * area.height());
    for (const int y : rows) {
        auto* dst = reinterpret_cast<QRgb*>(screen.image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            if (screen.read.contains(x, y))
                continue;
            if (client.contains(x, y) && cut[static_cast<std::size_t>(y) * area.width() + x]) {
                const QString why = screen.why.isEmpty()
                                        ? "穴の一部が画面の外にあります。ウィンドウを画面の中に移してください。"
                                        : screen.why;
                throw RuntimeError(ErrorNumber::ScreenUnreadable, why.toStdString());
            }
            const QPoint p(area.x() + x, area.y() + y);
            dst[x] = own.rect().contains(p) ? own.pixel(p) : qRgb(255, 255, 255);
        }
    }
    return screen.image;
}

// The rows of `area`, counted from its top, that a nearest-pixel stretch of
// the source rows `from` onto `height` rows reads: a thumbnail reads only a
// few rows of what it shrinks.
std::vector<int> sampledRows(int height, const QRect& from, const QRect& area)
{
    std::vector<int> rows;
    for (const int y : nearestIndices(height, from.top(), from.height()))
        if (y >= area.top() && y <= area.bottom() && (rows.empty() || rows.back() != y - area.top()))
            rows.push_back(y - area.top());
    return rows;
}

}  // namespace

// Nearest-pixel copying is the one mode there is.
int SetStretchBltMode(HDC hdc, int mode) { return hdc && mode == COLORONCOLOR ? COLORONCOLOR : 0; }

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, std::uint32_t rop)
{
    if (!dst || !src || rop != SRCCOPY || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    const QRect from(sx, sy, sw, sh);
    QImage screen;
    SourceRows source = rowsOf(src->box.drawingSurface().image, QPoint(0, 0));
    if (src->screen) {
        const QRect area = from & QRect(QPoint(0, 0), src->box.innerSize());
        screen = screenSource(src->box, area, sampledRows(h, from, area));
        source = rowsOf(screen, area.topLeft());
    }
    QImage& target = dst->box.drawingSurface().drawTarget(dst->screen);
    // A picture that shares the target keeps its own pixels; a stretch that
    // writes every pixel of the target need not copy them over first.
    const Rect to = Rect::fromSize(x, y, w, h), whole{0, 0, target.width(), target.height()};
    if (!target.isDetached() && to.intersected(whole) == whole &&
        source.area.intersected(fromQRect(from)) == fromQRect(from))
        target = QImage(target.size(), target.format());
    const Rect touched = stretchNearest(rowsOf(target), to, source, fromQRect(from));
    if (!touched.isEmpty())
        dst->box.markDirty(toQRect(touched));
    return true;
}

// The pixels the box displays, from the box itself: nothing that covers or
// cuts the window changes what it shows.
SourceRows GetPixelRows(HDC hdc)
{
    if (!hdc)
        return {};
    const QImage& image = hdc->screen ? hdc->box.drawingSurface().displayed() : hdc->box.drawingSurface().image;
    return rowsOf(image, QPoint(0, 0));
}

COLORREF GetPixel(HDC hdc, int x, int y) { return PixelRow(GetPixelRows(hdc), y)(x); }

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style != PS_SOLID)
        return 0;
    return store(Pen{width, colour, {}});
}

HPEN CreatePicturePen(int width, const Picture& picture)
{
    const QImage* image = PictureAccess::image(picture);
    return store(Pen{width, 0, image ? *image : QImage()});
}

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
    const Pen pen = selected ? *selected : Pen{0, RGB(0, 0, 0), {}};
    QImage& target = hdc->box.drawingSurface().drawTarget(hdc->screen);
    const QPoint from(hdc->position.x, hdc->position.y), to(x, y);
    if (!target.isNull()) {
        QPainter p(&target);
        const QBrush paint = pen.pattern.isNull() ? QBrush(QColor(toQRgb(pen.colour))) : QBrush(pen.pattern);
        if (pen.width <= 1)
            p.setPen(QPen(paint, 0));
        else
            p.setPen(QPen(paint, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(from, to);
    }
    const int reach = std::max(1, pen.width) / 2 + 2;
    const QRect touched = QRect(from, to).normalized().adjusted(-reach, -reach, reach, reach) & target.rect();
    hdc->position = {x, y};
    hdc->box.markDirty(touched);
    return true;
}

bool DeleteObject(HGDIOBJ object)
{
    if (!handles().objects.contains(object))
        return false;
    for (DeviceContext* dc : DeviceContext::all())
        if (dc->pen == object)
            dc->pen = 0;
    release(object);
    return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return store(
        Region{{{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)}}});
}

HRGN ExtCreateRegion(std::vector<Rect> rects) { return store(Region{std::move(rects)}); }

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
    std::vector<Rect> rects = std::move(r->rects);
    release(region);
    window->setShapeFromOuter(xorToBands(std::move(rects)));
    return 1;
}

// The main window's own frame at this moment: the same offsets that turn its
// region into its shape.
int GetSystemMetrics(int index)
{
    const GdiWindow* main = GdiWindow::main();
    const QMargins m = main ? main->frame() : QMargins();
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

}  // namespace fx
