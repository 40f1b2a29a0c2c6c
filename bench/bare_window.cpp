#include "bare_window.h"

#include <cstdlib>
#include <xcb/shape.h>

#include "platform/display/x11/x11_shape.h"

namespace fx::bench {

// The server answers a connection's requests in order, so this reply proves the earlier ones are
// done; its content is not used.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

std::size_t scanRuns(const QImage& image, std::vector<Rect>& runs)
{
    runs.clear();
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < w) {
            while (x < w && (line[x] & 0xffffff) != 0)
                ++x;
            const int s = x;
            while (x < w && (line[x] & 0xffffff) == 0)
                ++x;
            if (x > s)
                runs.push_back({s, y, x, y + 1});
        }
    }
    return runs.size();
}

BareWindow::BareWindow(QRect at, std::optional<std::uint32_t> colour, bool argb) : c_(xcb_connect(nullptr, nullptr))
{
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const auto x = static_cast<int16_t>(at.x()), y = static_cast<int16_t>(at.y());
    const auto w = static_cast<uint16_t>(at.width()), h = static_cast<uint16_t>(at.height());
    if (argb) {
        const xcb_visualid_t visual = argbVisual(c_);
        const xcb_colormap_t map = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, map, s->root, visual);
        // A depth other than the root's needs its own colormap and border pixel, or the server
        // refuses the window. The alpha byte is set on top: 0xffffff becomes 0xffffffff.
        const uint32_t values[] = {0xff000000 | colour.value_or(0), 0, map};
        xcb_create_window(c_, 32, window_, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        gc_ = xcb_generate_id(c_);
        const uint32_t clear = 0;
        xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND, &clear);
    } else {
        const uint32_t background = colour.value_or(0);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, colour ? XCB_CW_BACK_PIXEL : 0, colour ? &background : nullptr);
    }
    xcb_map_window(c_, window_);
    sync(c_);
}

BareWindow::~BareWindow()
{
    xcb_destroy_window(c_, window_);
    sync(c_);
    xcb_disconnect(c_);
}

void BareWindow::stackBelow(xcb_window_t sibling)
{
    // Values go in the order of their mask bits, sibling before stack mode.
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    sync(c_);
}

void BareWindow::whole()
{
    // A mask of None removes the shape instead of setting an empty one.
    xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, XCB_PIXMAP_NONE);
    xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window_, 0, 0, XCB_PIXMAP_NONE);
    // Zero width and height reach to the window's edges, so the background covers holes painted
    // earlier.
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    sync(c_);
}

void BareWindow::shape(std::uint8_t kind, const std::vector<xcb_rectangle_t>& rects)
{
    sendRectangles(c_, window_, kind, XCB_CLIP_ORDERING_UNSORTED, rects);
    xcb_flush(c_);
}

void BareWindow::paint(const std::vector<xcb_rectangle_t>& holes, const std::vector<xcb_rectangle_t>& kept)
{
    // The foreground is 0, alpha included, so the filled rectangles become fully transparent.
    xcb_poly_fill_rectangle(c_, window_, gc_, static_cast<uint32_t>(holes.size()), holes.data());
    shape(XCB_SHAPE_SK_INPUT, kept);
}

}  // namespace fx::bench
