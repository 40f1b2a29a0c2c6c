#pragma once
// A window of a minimal xcb client of its own, the floor the punch
// benchmarks set the program's shapes on.
#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

#include "platform/geometry.h"

namespace fx::bench {

// Returns once the server has handled everything sent before.
void sync(xcb_connection_t* c);

// The black runs of every row, as one pass over the pixels in memory finds
// them: what the floors scan.
std::size_t scanRuns(const QImage& image, std::vector<Rect>& runs);

// A plain window, mapped at `at`: with no background of its own for the
// server to paint, as the program's window has none, or in `colour`
// (0xRRGGBB); 32 bits deep, opaque, when `argb`.
class BareWindow {
public:
    explicit BareWindow(QRect at, std::optional<std::uint32_t> colour = std::nullopt, bool argb = false);
    ~BareWindow();
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return c_; }
    [[nodiscard]] xcb_window_t window() const { return window_; }

    void stackBelow(xcb_window_t sibling);
    // No holes: the whole window shown and taking clicks.
    void whole();
    // Sets the shape of `kind` to the rectangles, in as many requests as
    // they take, and sends them without waiting.
    void shape(std::uint8_t kind, const std::vector<xcb_rectangle_t>& rects);
    // Holes painted: `holes` cleared (a 32-bit window) and the input shape
    // set to `kept`, sent without waiting.
    void paint(const std::vector<xcb_rectangle_t>& holes, const std::vector<xcb_rectangle_t>& kept);

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace fx::bench
