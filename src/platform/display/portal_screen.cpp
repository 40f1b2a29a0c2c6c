#include "platform/display/portal_screen.h"

#include <QPainter>

#include "platform/display/portal_screenshot.h"
#include "platform/display/screen_locate.h"
#include "platform/qt_convert.h"

#include "platform/event_loop.h"

namespace fx {

namespace {

// The window as it paints itself, at `scale` pixels to its one, clear where
// its shape cuts it: what lies behind shows there on the screen.
QImage ownPixels(QWidget& window, int& scale)
{
    QImage own = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scale = std::max(1, window.width() > 0 ? own.width() / window.width() : 1);
    if (const std::optional<std::vector<Rect>>& shape = givenShape(window)) {
        QPainter p(&own);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setClipRegion(QRegion(own.rect()) - toQRegion(*shape, scale));
        p.fillRect(own.rect(), Qt::transparent);
    }
    return own;
}

// Every `scale`-th pixel of every `scale`-th row, from the corner of each
// block.
QImage decimated(const QImage& image, int scale)
{
    QImage out(image.size() / scale, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y * scale));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            dst[x] = src[static_cast<std::ptrdiff_t>(x) * scale];
    }
    return out;
}

// Where the window, drawn at `scale`, lies in the screenshot. A window on a
// scaled output lies at whole logical pixels, so it is sought first at its
// own size in the screenshot taken a pixel to each block: a quarter of the
// work at scale 2.
std::optional<QPoint> locate(const QImage& screen, const QImage& own, int scale, bool& offEdge)
{
    offEdge = false;
    if (scale > 1)
        if (const std::optional<Point> at =
                locateWindow(viewOf(decimated(screen, scale)), viewOf(decimated(own, scale))))
            return QPoint(at->x, at->y) * scale;
    const std::optional<Point> at = locateWindow(viewOf(screen), viewOf(own));
    if (at)
        return QPoint(at->x, at->y);
    offEdge = scale > 1 ? cutByScreenEdge(viewOf(decimated(screen, scale)), viewOf(decimated(own, scale)))
                        : cutByScreenEdge(viewOf(screen), viewOf(own));
    return std::nullopt;
}

}  // namespace

ScreenPixels PortalScreen::read(QWidget& window, const QRect& area, const std::vector<int>& rows)
{
    ScreenPixels out{QImage(area.size(), QImage::Format_RGB32), {}, {}};
    out.image.fill(Qt::white);
    Shot& shot = screenshot();
    if (shot.image.isNull()) {
        out.why = shot.why;
        return out;
    }
    // On a scaled output the window is drawn at the output's scale, its
    // pictures a pixel to every scale-by-scale block: the window is found at
    // that size and each of its pixels read at its block's corner. Where the
    // window is in this screenshot is sought once for it.
    if (shot.located != &window) {
        const QImage own = ownPixels(window, shot.scale);
        shot.located = &window;
        shot.found = locate(shot.image, own, shot.scale, shot.offEdge);
    }
    const int scale = shot.scale;
    const std::optional<QPoint>& found = shot.found;
    if (!found) {
        out.why = shot.offEdge
                      ? "ウィンドウの一部が画面の外にあるため、穴から見えるものを取り込めません。"
                        "ウィンドウを画面の中に移してください。"
                      : "画面の中にこのウィンドウが見つかりません。ほかのウィンドウに隠れていないか確かめてください。";
        return out;
    }
    origin_ = *found / scale;
    const QRect inShot = QRect(QPoint(0, 0), shot.image.size() / scale).translated(-origin_);
    out.read = inShot.intersected(area).translated(-area.topLeft());
    for (const int y : rows) {
        if (y < out.read.top() || y > out.read.bottom())
            continue;
        const auto* src =
            reinterpret_cast<const QRgb*>(shot.image.constScanLine(found->y() + (area.top() + y) * scale));
        auto* dst = reinterpret_cast<QRgb*>(out.image.scanLine(y));
        for (int x = out.read.left(); x <= out.read.right(); ++x)
            dst[x] = src[found->x() + (area.left() + x) * scale] | 0xff000000u;
    }
    return out;
}

PortalScreen::Shot& PortalScreen::screenshot()
{
    if (shot_.turn == loopTurn() && (!shot_.image.isNull() || !shot_.why.isEmpty()))
        return shot_;
    shot_ = {};
    PortalShot taken = takePortalScreenshot();
    shot_.image = std::move(taken.image);
    shot_.why = std::move(taken.why);
    shot_.turn = loopTurn();
    return shot_;
}

}  // namespace fx
