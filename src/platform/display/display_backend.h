#pragma once
// The display part: what differs between X11 and Wayland (window shapes, screen reads, frame extents, the portal)
// sits behind this one interface, chosen at start-up; only the platform's own sources include this.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>
#include <vector>

#include "platform/display/backend_choice.h"
#include "platform/display/screen_reader.h"
#include "platform/geometry.h"

class QWidget;

namespace fx {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // Gives a top-level window exactly this shape, in client coordinates; clicks
    // pass through where it is cut away. None takes the shape away, so that
    // the window is whole and decorated like any other.
    virtual void setShape(QWidget& window, const std::optional<std::vector<Rect>>& clientRects) = 0;
    // The most rectangles the window's shape may have.
    [[nodiscard]] virtual std::size_t shapeLimit(QWidget& window) = 0;
    // The shape the display system holds for the window; none when it has none.
    virtual std::optional<std::vector<Rect>> shapeOf(QWidget& window) = 0;
    // What the screen shows on `rows` (rising, counted from the top of
    // `area`) of `area`, given in the window's client coordinates.
    virtual ScreenPixels readScreen(QWidget& window, const QRect& area, const std::vector<int>& rows) = 0;
    // Where the window's client area begins on the screen.
    virtual QPoint clientOrigin(QWidget& window) = 0;
    // The frame the window manager draws around the client area, as it is now;
    // for a window not yet shown, the frame it will get.
    virtual QMargins frameMargins(QWidget& window) = 0;
    // Called before a top-level window is first shown: its frame is then known
    // before its first layout, and no compositor draws a shadow into its holes.
    virtual void prepareWindow(QWidget& window) = 0;
    // Shows a top-level window that is not showing. Where the display system
    // lets a program place its windows, its frame comes up where `front`'s
    // is, directly below `front` in the stacking order, and `front` keeps the
    // focus; elsewhere it comes up where the display system puts it.
    virtual void showBehind(QWidget& window, QWidget& front) = 0;
    // The program's top-level window that the display system gives the keys
    // to; none where it does not say, or when another program has them.
    virtual QWidget* keyboardFocusWindow() { return nullptr; }
};

// Gives a top-level window its shape through the backend and keeps it: a backend gives the shapes anew when the
// way it shows holes changes, and a screen read shows the window as cut.
void giveShape(QWidget& window, std::optional<std::vector<Rect>> clientRects);
// The shape last given to the window; none: the whole window.
[[nodiscard]] const std::optional<std::vector<Rect>>& givenShape(const QWidget& window);
// Every living window that was given a shape, whole ones included, in the order they were first given one.
[[nodiscard]] std::vector<QWidget*> shapedWindows();

// The backend of the display system Qt runs on, chosen at start-up (chooseDisplayBackend, backend_choice.h).
DisplayBackend& displayBackend();
// Puts `backend` in the place of the one chosen: a test's display held in memory.
void useDisplayBackend(std::unique_ptr<DisplayBackend> backend);

// The backends, given the ways chosen at start-up (backend_choice.h).
std::unique_ptr<DisplayBackend> makeX11Backend(HoleWay holes, std::unique_ptr<ScreenReader> reader);
std::unique_ptr<DisplayBackend> makeWaylandBackend(std::unique_ptr<ScreenReader> reader);

}  // namespace fx
