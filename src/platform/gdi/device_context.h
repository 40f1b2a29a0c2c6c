#pragma once
// What the gdi part draws into and reads from, and the little it needs of a
// picture box and its window, which the ui part's widgets implement; only the
// platform's own sources include this.
#include <QMargins>
#include <QRect>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"

class QWidget;

namespace fx {

// A top-level window, as SetWindowRgn and GetSystemMetrics see it.
class GdiWindow {
public:
    GdiWindow(const GdiWindow&) = delete;
    GdiWindow& operator=(const GdiWindow&) = delete;

    [[nodiscard]] virtual QWidget& widget() = 0;
    // The window manager's frame around the client area.
    [[nodiscard]] virtual QMargins frame() const = 0;
    // Gives the window the shape of these rectangles, in the coordinates of its frame's corner.
    virtual void setShapeFromOuter(const std::vector<Rect>& outerRects) = 0;

    // The main window: the first made that still lives.
    static GdiWindow* main();

protected:
    GdiWindow();
    ~GdiWindow();
};

// A picture box, as the drawing calls see it.
class GdiBox {
public:
    [[nodiscard]] virtual Surface& drawingSurface() = 0;
    [[nodiscard]] virtual QSize innerSize() const = 0;
    // Asks for a repaint of what was drawn, `innerRect` in inner coordinates.
    virtual void markDirty(const QRect& innerRect) = 0;
    // The inner area in the top-level window's client coordinates.
    [[nodiscard]] virtual QRect innerInWindow() const = 0;
    // The window the box is in; none while it is in none.
    [[nodiscard]] virtual GdiWindow* gdiWindow() const = 0;
    // False when the window is hidden or minimised, so nothing of it shows.
    [[nodiscard]] virtual bool onScreen() const = 0;

protected:
    GdiBox() = default;
    ~GdiBox() = default;

public:
    GdiBox(const GdiBox&) = delete;
    GdiBox& operator=(const GdiBox&) = delete;
};

class DeviceContext {
public:
    DeviceContext(GdiBox& box, bool screen);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    GdiBox& box;
    const bool screen;
    Point position;
    HPEN pen = 0;

    static const std::vector<DeviceContext*>& all();
};

}  // namespace fx
