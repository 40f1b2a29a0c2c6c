#include "platform/x11.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace fx::x11 {

namespace {

xcb_connection_t* connection()
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

template <typename Reply>
struct Owned {
    Reply* p;
    ~Owned() { std::free(p); }
};

void sendShape(xcb_connection_t* c, std::uint32_t window, const std::vector<Rect>& rects)
{
    // The server reads a shape request's length from its 16-bit field and
    // ignores a longer one, so at most 65535 words (32765 rectangles) go in
    // one request: the first part as a set, the rest as unions. Few requests
    // matter too: a window manager rebuilds its frame at every change. The
    // rectangles are banded, but the server takes them far faster unsorted.
    const std::size_t words = std::min<std::size_t>(xcb_get_maximum_request_length(c), 65535);
    const std::size_t chunk = (words * 4 - sizeof(xcb_shape_rectangles_request_t)) / sizeof(xcb_rectangle_t);
    std::vector<xcb_rectangle_t> part;
    std::size_t at = 0;
    bool first = true;
    do {
        const std::size_t end = std::min(rects.size(), at + chunk);
        part.clear();
        for (std::size_t i = at; i < end; ++i) {
            const Rect& r = rects[i];
            part.push_back({static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                            static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
        }
        xcb_shape_rectangles(c, first ? XCB_SHAPE_SO_SET : XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, static_cast<uint32_t>(part.size()), part.data());
        first = false;
        at = end;
    } while (at < rects.size());
}

}  // namespace

void setShape(std::uint32_t window, const std::vector<Rect>& rects)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // The input region is the bounding shape's too, so clicks pass through
    // the holes without an input shape of their own.
    sendShape(c, window, rects);
    xcb_flush(c);
}

std::vector<Rect> shapeOf(std::uint32_t window)
{
    std::vector<Rect> out;
    xcb_connection_t* c = connection();
    if (!c)
        return out;
    Owned<xcb_shape_get_rectangles_reply_t> reply{
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr)};
    if (!reply.p)
        return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.p);
    const int n = xcb_shape_get_rectangles_rectangles_length(reply.p);
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back(Rect::fromSize(r[i].x, r[i].y, r[i].width, r[i].height));
    return out;
}

QPoint rootOrigin(std::uint32_t window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    Owned<xcb_translate_coordinates_reply_t> reply{xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, defaultScreen(c)->root, 0, 0), nullptr)};
    return reply.p ? QPoint(reply.p->dst_x, reply.p->dst_y) : QPoint();
}

QRect rootGeometry()
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    xcb_screen_t* s = defaultScreen(c);
    return {0, 0, s->width_in_pixels, s->height_in_pixels};
}

QImage grabRoot(const QRect& area, QRect* grabbed)
{
    const QRect r = area.intersected(rootGeometry());
    *grabbed = r;
    if (r.isEmpty())
        return {};
    xcb_connection_t* c = connection();
    xcb_screen_t* s = defaultScreen(c);
    Owned<xcb_get_image_reply_t> reply{xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                      static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()), ~0u),
        nullptr)};
    if (!reply.p || reply.p->depth < 24) {
        *grabbed = {};
        return {};
    }
    // 24- and 32-bit TrueColor screens store a pixel as one little-endian
    // 32-bit word 0x??RRGGBB, as Format_RGB32 does.
    QImage image(r.size(), QImage::Format_RGB32);
    const auto* data = xcb_get_image_data(reply.p);
    const int length = xcb_get_image_data_length(reply.p);
    const int stride = length / r.height();
    for (int y = 0; y < r.height(); ++y) {
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::memcpy(dst, data + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(r.width()) * 4);
        for (int x = 0; x < r.width(); ++x)
            dst[x] |= 0xff000000u;
    }
    return image;
}

}  // namespace fx::x11
