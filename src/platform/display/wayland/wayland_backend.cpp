// The display system of a Wayland desktop. A Wayland client cannot cut its
// window or read the screen as an X client can: the main window is
// translucent, its holes are painted clear and left out of its input region,
// and the screen comes from the desktop's screenshot portal (unless a test
// chose no reader), in which the window finds itself by its own pixels.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/display/display_backend.h"
#include "platform/display/painted_holes.h"
#include "platform/qt_convert.h"

namespace fx {

namespace {

class WaylandBackend : public DisplayBackend {
public:
    // The holes are painted, not cut: any number will do.
    [[nodiscard]] std::size_t shapeLimit(QWidget&) override { return SIZE_MAX; }

    void setShape(QWidget& window, const std::optional<std::vector<Rect>>& clientRects) override
    {
        paintHolesClear(window, clientRects);
        const QRegion holes = paintedHoles(window);
        // Qt hands the input region to the surface as it is, and the surface
        // begins at the corner of Qt's own decoration.
        if (QWindow* handle = window.windowHandle()) {
            const QMargins m = handle->frameMargins();
            const QRect surface(0, 0, window.width() + m.left() + m.right(), window.height() + m.top() + m.bottom());
            QRegion input = QRegion(surface) - holes.translated(m.left(), m.top());
            // Mutter 43 on a monitor scaled by a whole number skips the hit
            // test while the pointer stays in an area it keeps from the last
            // one: the hit rectangle of the input region, its offset and size
            // taken as device pixels, so nearer the surface's corner, where
            // it may lie over a hole. It keeps none where a later rectangle
            // of the same surface lies above the hit one: the region's last
            // rectangle is made a pixel of the decoration's bottom-left
            // corner, whose own kept area is in the left border, never a hole.
            if (m.bottom() > 0 && !holes.isEmpty())
                input -= QRect(1, surface.bottom(), surface.width() - 1, 1);
            handle->setMask(holes.isEmpty() ? QRegion() : input);
        }
    }

    std::optional<std::vector<Rect>> shapeOf(QWidget& window) override
    {
        const QRegion holes = paintedHoles(window);
        if (holes.isEmpty())
            return std::nullopt;
        std::vector<Rect> out;
        for (const QRect& r : QRegion(window.rect()) - holes)
            out.push_back(fromQRect(r));
        return out;
    }

    explicit WaylandBackend(std::unique_ptr<ScreenReader> reader) : reader_(std::move(reader)) {}

    ScreenPixels readScreen(QWidget& window, const QRect& area, const std::vector<int>& rows) override
    {
        return reader_->read(window, area, rows);
    }

    // A Wayland client is not told where its window is; this is where it last
    // found itself on the screen.
    QPoint clientOrigin(QWidget&) override { return reader_->origin(); }

    QMargins frameMargins(QWidget& window) override
    {
        QWindow* handle = window.windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }

    void prepareWindow(QWidget& window) override { window.setAttribute(Qt::WA_TranslucentBackground); }

    // A Wayland client can neither place nor stack its windows.
    void showBehind(QWidget& window, QWidget&) override { window.show(); }

private:
    std::unique_ptr<ScreenReader> reader_;
};

}  // namespace

std::unique_ptr<DisplayBackend> makeWaylandBackend(std::unique_ptr<ScreenReader> reader)
{
    return std::make_unique<WaylandBackend>(std::move(reader));
}

}  // namespace fx
