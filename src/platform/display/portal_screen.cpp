#include "platform/display/portal_screen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "platform/display/display_backend.h"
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

// The device pixels of the screenshot to each of the desktop's logical ones,
// on a side: Qt draws a window at a whole scale (2 at 1.5), and an X client
// at 1 however the compositor scales it.
double outputScale(const QImage& screen)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const int logical = primary ? primary->virtualGeometry().width() : 0;
    return logical > 0 ? static_cast<double>(screen.width()) / logical : 1.0;
}

// The screenshot in logical pixels: the device pixel at the middle of each,
// which at 1.5 shows that pixel alone.
QImage atCentres(const QImage& screen, double scale)
{
    const QSize size(static_cast<int>(screen.width() / scale), static_cast<int>(screen.height() / scale));
    QImage out(size, QImage::Format_ARGB32);
    std::vector<int> columns(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<std::size_t>(x)] = std::min(centreSample(x, scale), screen.width() - 1);
    for (int y = 0; y < size.height(); ++y) {
        const auto* src =
            reinterpret_cast<const QRgb*>(screen.constScanLine(std::min(centreSample(y, scale), screen.height() - 1)));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            dst[x] = src[columns[static_cast<std::size_t>(x)]];
    }
    return out;
}

// The window's pixels, drawn at `scale`, that keep their colour however a
// compositor resamples them; the others clear.
QImage settledPixels(const QImage& own, int scale)
{
    QImage settled = decimated(own, scale);
    keepSettledPixels({reinterpret_cast<std::uint32_t*>(settled.bits()), settled.width(), settled.height(),
                       settled.bytesPerLine() / 4});
    return settled;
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
    // Where the compositor scales the window's pixels again (a fractional
    // scale), the window is found and read in the screenshot taken at the
    // middle of each logical pixel.
    if (shot.located != &window) {
        const QImage own = ownPixels(window, shot.scale);
        shot.located = &window;
        shot.logical = QImage();
        shot.found = locate(shot.image, own, shot.scale, shot.offEdge);
        // Not there as drawn: the compositor may have scaled it again.
        const double output = outputScale(shot.image);
        if (!shot.found && std::abs(output - shot.scale) > 1e-3) {
            shot.logical = atCentres(shot.image, output);
            const QImage settled = settledPixels(own, shot.scale);
            const std::optional<Point> at = locateWindow(viewOf(shot.logical), viewOf(settled));
            shot.found = at ? std::optional(QPoint(at->x, at->y)) : std::nullopt;
            // The compositor rounds the corner to a whole device pixel; the
            // settled pixels found it only within a pixel either side.
            if (shot.found) {
                shot.offEdge = false;
                const QImage pixels = decimated(own, shot.scale);
                const Point corner = resampledCorner(viewOf(shot.image), viewOf(pixels),
                                                     {static_cast<int>(std::floor(shot.found->x() * output)),
                                                      static_cast<int>(std::floor(shot.found->y() * output))},
                                                     output, static_cast<int>(std::ceil(output)) + 1);
                shot.corner = QPoint(corner.x, corner.y);
            }
            shot.output = output;
        }
    }
    const std::optional<QPoint>& found = shot.found;
    if (!found) {
        out.why = shot.offEdge
                      ? "ウィンドウの一部が画面の外にあるため、穴から見えるものを取り込めません。"
                        "ウィンドウを画面の中に移してください。"
                      : "画面の中にこのウィンドウが見つかりません。ほかのウィンドウに隠れていないか確かめてください。";
        return out;
    }
    if (!shot.logical.isNull()) {
        readCentres(shot, area, rows, out);
        return out;
    }
    readRows(shot.image, *found, shot.scale, area, rows, out);
    return out;
}

// The rows of `area` of the window at `found` in `image`, `scale` of its
// pixels to each of the window's, the corner one of each block read.
void PortalScreen::readRows(const QImage& image, QPoint found, int scale, const QRect& area,
                            const std::vector<int>& rows, ScreenPixels& out)
{
    origin_ = found / scale;
    const QRect inShot = QRect(QPoint(0, 0), image.size() / scale).translated(-origin_);
    out.read = inShot.intersected(area).translated(-area.topLeft());
    for (const int y : rows) {
        if (y < out.read.top() || y > out.read.bottom())
            continue;
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(found.y() + (area.top() + y) * scale));
        auto* dst = reinterpret_cast<QRgb*>(out.image.scanLine(y));
        for (int x = out.read.left(); x <= out.read.right(); ++x)
            dst[x] = src[found.x() + (area.left() + x) * scale] | 0xff000000u;
    }
}

// The rows of `area` of the window found in a screenshot the compositor
// scaled again: each pixel the device pixel at its middle, from the corner
// where the compositor put the window.
void PortalScreen::readCentres(const Shot& shot, const QRect& area, const std::vector<int>& rows, ScreenPixels& out)
{
    origin_ = *shot.found;
    const QRect inShot = QRect(QPoint(0, 0), shot.logical.size()).translated(-origin_);
    out.read = inShot.intersected(area).translated(-area.topLeft());
    for (const int y : rows) {
        if (y < out.read.top() || y > out.read.bottom())
            continue;
        const int sy =
            std::clamp(shot.corner.y() + centreSample(area.top() + y, shot.output), 0, shot.image.height() - 1);
        const auto* src = reinterpret_cast<const QRgb*>(shot.image.constScanLine(sy));
        auto* dst = reinterpret_cast<QRgb*>(out.image.scanLine(y));
        for (int x = out.read.left(); x <= out.read.right(); ++x)
            dst[x] = src[std::clamp(shot.corner.x() + centreSample(area.left() + x, shot.output), 0,
                                    shot.image.width() - 1)] |
                     0xff000000u;
    }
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
