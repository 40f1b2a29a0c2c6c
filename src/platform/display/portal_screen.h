#pragma once
// The screen as the desktop's screenshot portal shows it, where a client
// cannot read the screen itself (Wayland, XWayland); only the platform's own
// sources include this.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/display/screen_reader.h"

namespace fx {

class PortalScreen : public ScreenReader {
public:
    // The window is found in the screenshot by its own pixels, as a Wayland
    // client is not told where its window is.
    ScreenPixels read(QWidget& window, const QRect& area, const std::vector<int>& rows) override;
    [[nodiscard]] QPoint origin() const override { return origin_; }

private:
    struct Shot {
        QImage image;
        QString why;
        std::uint64_t turn = 0;
        // The window last sought in it, where it was found (in the
        // screenshot's pixels, or in `logical`'s) and the output's scale.
        const QWidget* located = nullptr;
        std::optional<QPoint> found;
        // Not found whole, it shows cut by the screen's edge.
        bool offEdge = false;
        int scale = 1;
        // Where the output's scale is not the one the window is drawn at:
        // the screenshot in the desktop's logical pixels, the device pixel
        // at the middle of each; that scale, and the device pixel at which
        // the compositor put the window's corner.
        QImage logical;
        double output = 1;
        QPoint corner;
    };
    // One screenshot serves every read within one handler.
    Shot& screenshot();
    void readRows(const QImage& image, QPoint found, int scale, const QRect& area, const std::vector<int>& rows,
                  ScreenPixels& out);
    void readCentres(const Shot& shot, const QRect& area, const std::vector<int>& rows, ScreenPixels& out);

    Shot shot_;
    QPoint origin_;
};

}  // namespace fx
