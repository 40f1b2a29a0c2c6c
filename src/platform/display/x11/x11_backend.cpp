#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/shm.h>
#include <unordered_map>
#include <unordered_set>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xfixes.h>

#include "platform/display/display_backend.h"
#include "platform/display/painted_holes.h"
#include "platform/display/portal_screen.h"
#include "platform/display/x11/x11_shape.h"
#include "platform/event_loop.h"
#include "platform/message.h"

namespace fx {

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply)
{
    return {reply, &std::free};
}

xcb_connection_t* connection()
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

xcb_window_t idOf(QWidget& window) { return static_cast<xcb_window_t>(window.winId()); }

// The window manager's atoms, interned once, in one round trip; null when
// the server did not answer.
xcb_ewmh_connection_t* ewmh(xcb_connection_t* c)
{
    static xcb_ewmh_connection_t atoms{};
    static const bool interned = xcb_ewmh_init_atoms_replies(&atoms, xcb_ewmh_init_atoms(c, &atoms), nullptr) != 0;
    return interned ? &atoms : nullptr;
}

bool windowManagerRunning(xcb_connection_t* c)
{
    xcb_ewmh_connection_t* e = ewmh(c);
    xcb_window_t check = XCB_NONE;
    return e && xcb_ewmh_get_supporting_wm_check_reply(e, xcb_ewmh_get_supporting_wm_check(e, defaultScreen(c)->root),
                                                       &check, nullptr) != 0;
}

std::optional<QMargins> frameExtentsProperty(xcb_connection_t* c, xcb_window_t window)
{
    xcb_ewmh_connection_t* e = ewmh(c);
    xcb_ewmh_get_extents_reply_t extents{};
    if (!e || !xcb_ewmh_get_frame_extents_reply(e, xcb_ewmh_get_frame_extents(e, window), &extents, nullptr))
        return std::nullopt;
    return QMargins(static_cast<int>(extents.left), static_cast<int>(extents.top), static_cast<int>(extents.right),
                    static_cast<int>(extents.bottom));
}

// The window manager's frame: the ancestor of the client window just below
// the root; without one, the window has no frame.
std::optional<xcb_window_t> frameWindow(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_window_t top = topLevelOf(c, window);
    return top == window ? std::nullopt : std::optional(top);
}

bool viewable(xcb_connection_t* c, xcb_window_t window)
{
    auto reply = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A framed window's sibling is its frame, not the other client, so the
// window manager is asked instead, as a client asks it (a ConfigureRequest
// sent to the root).
void stackBelow(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling)
{
    if (!windowManagerRunning(c)) {
        const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
        return;
    }
    xcb_configure_request_event_t request{};
    request.response_type = XCB_CONFIGURE_REQUEST;
    request.stack_mode = XCB_STACK_MODE_BELOW;
    request.parent = defaultScreen(c)->root;
    request.window = window;
    request.sibling = sibling;
    request.value_mask = XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
    xcb_send_event(c, 0, defaultScreen(c)->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
}

// picom and compton draw a shadow under a window, and under a shaped one
// inside its holes, unless the window asks for none.
void askForNoShadow(xcb_connection_t* c, xcb_window_t window)
{
    // Interned once: the connection is Qt's, for the program's life.
    static const xcb_atom_t shadow = [c] {
        const char name[] = "_COMPTON_SHADOW";
        auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }();
    const uint32_t none = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, shadow, XCB_ATOM_CARDINAL, 32, 1, &none);
}

bool boundingShaped(xcb_connection_t* c, xcb_window_t window)
{
    auto extents = own(xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr));
    return extents && extents->bounding_shaped;
}

std::vector<Rect> shapeRectangles(xcb_connection_t* c, xcb_window_t window, uint8_t kind)
{
    auto reply = own(xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr));
    std::vector<Rect> out;
    if (!reply)
        return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.get());
    const int n = xcb_shape_get_rectangles_rectangles_length(reply.get());
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back(Rect::fromSize(r[i].x, r[i].y, r[i].width, r[i].height));
    return out;
}

// Whether a compositing manager draws the screen: it owns the screen's
// _NET_WM_CM_S0 selection (picom, xfwm4's, mutter, KWin; XWayland always).
// It may come and go while the program runs; `changed` is called then.
class CompositorWatch : public QAbstractNativeEventFilter {
public:
    CompositorWatch(xcb_connection_t* c, std::function<void()> changed)
        : selection_(ewmh(c) ? ewmh(c)->_NET_WM_CM_Sn[0] : xcb_atom_t{XCB_ATOM_NONE}), changed_(std::move(changed))
    {
        auto owner = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
        running_ = owner && owner->owner != XCB_NONE;
        if (!xfixesReady(c))
            return;
        xfixesEvents_ = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
        xcb_xfixes_select_selection_input(c, defaultScreen(c)->root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        qGuiApp->installNativeEventFilter(this);
    }
    [[nodiscard]] bool running() const { return running_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !xfixesEvents_)
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != xfixesEvents_ + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto* n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
        if (n->selection != selection_)
            return false;
        const bool now = n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && n->owner != XCB_NONE;
        if (now != running_) {
            running_ = now;
            // Not inside Qt's event dispatch: the windows are repainted.
            QTimer::singleShot(0, qGuiApp, changed_);
        }
        return false;
    }

private:
    xcb_atom_t selection_;
    std::function<void()> changed_;
    bool running_ = false;
    uint8_t xfixesEvents_ = 0;
};

// How the screen stores a pixel: its channels' masks and its size in bits.
struct PixelLayout {
    uint32_t red = 0, green = 0, blue = 0;
    int bitsPerPixel = 0;
};

std::optional<PixelLayout> layoutOf(xcb_connection_t* c, uint8_t depth, xcb_visualid_t visual)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    PixelLayout layout;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth)
            layout.bitsPerPixel = f.data->bits_per_pixel;
    for (auto d = xcb_screen_allowed_depths_iterator(defaultScreen(c)); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual) {
                if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                    return std::nullopt;
                layout.red = v.data->red_mask;
                layout.green = v.data->green_mask;
                layout.blue = v.data->blue_mask;
            }
    if (!layout.red || !layout.green || !layout.blue)
        return std::nullopt;
    if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32)
        return std::nullopt;
    return layout;
}

// A channel taken to eight bits as X servers and Qt do: a narrower one by
// repeating its bits (five bits 11000 become 11000110), a wider one by dropping
// its lowest bits.
struct Channel {
    explicit Channel(uint32_t mask) : shift(std::countr_zero(mask)), bits(std::popcount(mask)) {}
    int shift;
    int bits;
    [[nodiscard]] uint32_t operator()(uint32_t pixel) const
    {
        const uint32_t v = (pixel >> shift) & ((1u << bits) - 1);
        if (bits >= 8)
            return v >> (bits - 8);
        uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out |= (v << (8 - bits)) >> filled;
        return out & 0xff;
    }
};

// Converts Z-pixmap rows through the visual's channel masks, so that 16-, 24-
// and 30-bit screens read as true colours.
void convertRows(const uint8_t* data, int stride, const PixelLayout& layout, QImage& out, QRect into)
{
    const int width = into.width(), height = into.height();
    const qsizetype rowWords = out.bytesPerLine() / 4;
    auto* first = reinterpret_cast<QRgb*>(out.bits()) + into.top() * rowWords + into.left();
    // The usual screen: 32 bits a pixel, eight for each channel, as QRgb has them.
    if (layout.bitsPerPixel == 32 && layout.red == 0xff0000 && layout.green == 0xff00 && layout.blue == 0xff) {
        for (int y = 0; y < height; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            QRgb* dst = first + y * rowWords;
            for (int x = 0; x < width; ++x)
                dst[x] = src[x] | 0xff000000u;
        }
        return;
    }
    const Channel red(layout.red), green(layout.green), blue(layout.blue);
    const int bytes = layout.bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = data + static_cast<std::size_t>(y) * stride;
        QRgb* dst = first + y * rowWords;
        for (int x = 0; x < width; ++x, src += bytes) {
            uint32_t p = src[0] | (src[1] << 8);
            if (bytes >= 3)
                p |= static_cast<uint32_t>(src[2]) << 16;
            if (bytes == 4)
                p |= static_cast<uint32_t>(src[3]) << 24;
            dst[x] = qRgb(static_cast<int>(red(p)), static_cast<int>(green(p)), static_cast<int>(blue(p)));
        }
    }
}

// The bands of consecutive `rows` inside `inImage`, one request each. A
// request costs the server about as much as a few thousand pixels, so rows
// that close a short gap are read with the rows around them.
std::vector<QRect> bandsOf(const std::vector<int>& rows, const QRect& inImage)
{
    constexpr int PixelsPerRequest = 4096;
    const int gap = std::max(1, PixelsPerRequest / std::max(inImage.width(), 1));
    std::vector<QRect> bands;
    for (std::size_t i = 0; i < rows.size() && !inImage.isEmpty();) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j] <= rows[j - 1] + gap)
            ++j;
        const QRect band = QRect(inImage.left(), rows[i], inImage.width(), rows[j - 1] - rows[i] + 1) & inImage;
        if (!band.isEmpty())
            bands.push_back(band);
        i = j;
    }
    return bands;
}

// Memory shared with the X server, which writes screen reads straight into
// it: one copy instead of three through the socket. Kept for the next read.
// There is none where the server cannot share memory with us (another
// machine, another namespace).
class SharedMemory {
public:
    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    // The server's side goes with the connection.
    ~SharedMemory()
    {
        if (data_)
            shmdt(data_);
    }

    // At least `bytes`, attached on both sides; null when there is none.
    const uint8_t* reserve(xcb_connection_t* c, std::size_t bytes)
    {
        if (c == c_ && bytes <= size_)
            return data_;
        if (unavailable_ && c == c_)
            return nullptr;
        if (data_) {
            if (c == c_)
                xcb_shm_detach(c, segment_);
            shmdt(data_);
            data_ = nullptr;
            size_ = 0;
        }
        c_ = c;
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        unavailable_ = !shm || !shm->present;
        if (unavailable_)
            return nullptr;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        void* at = shmat(id, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr): shmat's failure value
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        segment_ = xcb_generate_id(c);
        auto error = own(xcb_request_check(c, xcb_shm_attach_checked(c, segment_, static_cast<uint32_t>(id), 0)));
        // Gone once both sides let go of it.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            unavailable_ = true;
            shmdt(at);
            return nullptr;
        }
        data_ = static_cast<uint8_t*>(at);
        size_ = bytes;
        return data_;
    }
    [[nodiscard]] xcb_shm_seg_t segment() const { return segment_; }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool unavailable_ = false;
};

SharedMemory& sharedMemory()
{
    static SharedMemory memory;
    return memory;
}

// Reads the bands (image coordinates, the image's origin at `origin` on the
// root window) into `image`: every request sent before the first answer is
// awaited. Returns why they could not be read, or nothing.
QString readBands(xcb_connection_t* c, xcb_window_t root, xcb_visualid_t visual, QPoint origin,
                  const std::vector<QRect>& bands, QImage& image)
{
    std::size_t bytes = 0;
    for (const QRect& band : bands)
        bytes += static_cast<std::size_t>(band.width()) * band.height() * 4;
    const uint8_t* shared = sharedMemory().reserve(c, bytes);
    std::vector<xcb_shm_get_image_cookie_t> sharedReads;
    std::vector<xcb_get_image_cookie_t> reads;
    std::size_t offset = 0;
    for (const QRect& band : bands) {
        const QRect at = band.translated(origin);
        const auto x = static_cast<int16_t>(at.x()), y = static_cast<int16_t>(at.y());
        const auto w = static_cast<uint16_t>(at.width()), h = static_cast<uint16_t>(at.height());
        if (shared)
            sharedReads.push_back(xcb_shm_get_image(c, root, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                    sharedMemory().segment(), static_cast<uint32_t>(offset)));
        else
            reads.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, w, h, ~0u));
        offset += static_cast<std::size_t>(band.width()) * band.height() * 4;
    }
    QString why;
    offset = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const QRect& band = bands[i];
        const uint8_t* data = nullptr;
        std::size_t length = 0;
        uint8_t depth = 0;
        Owned<xcb_get_image_reply_t> reply(nullptr, &std::free);
        if (shared) {
            auto r = own(xcb_shm_get_image_reply(c, sharedReads[i], nullptr));
            if (r) {
                data = shared + offset;
                length = r->size;
                depth = r->depth;
            }
        } else {
            reply = own(xcb_get_image_reply(c, reads[i], nullptr));
            if (reply) {
                data = xcb_get_image_data(reply.get());
                length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
                depth = reply->depth;
            }
        }
        offset += static_cast<std::size_t>(band.width()) * band.height() * 4;
        if (!why.isEmpty())
            continue;
        // A rootless X server (XWayland) refuses to read its root window.
        const std::optional<PixelLayout> layout = data ? layoutOf(c, depth, visual) : std::nullopt;
        if (!layout) {
            why = data ? "この画面の色の形式は読み取れないため、穴から見えるものを取り込めません。"
                       : "この画面は読み取れないため、穴から見えるものを取り込めません (XWayland の画面など)。";
            continue;
        }
        convertRows(data, static_cast<int>(length / band.height()), *layout, image, band);
    }
    return why;
}

// A rootless X server of a Wayland desktop: its root window shows nothing
// of the screen (GetImage fails, MIT-SHM gives zeros), but the desktop's
// screenshot portal serves X clients too. XWayland names its outputs
// XWAYLAND0, XWAYLAND1, ...; since 23.1 it also has an extension of its name.
bool isXWayland(xcb_connection_t* c)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith("XWAYLAND"))
            return true;
    auto reply = own(xcb_query_extension_reply(c, xcb_query_extension(c, 8, "XWAYLAND"), nullptr));
    return reply && reply->present;
}

class X11Backend : public DisplayBackend {
public:
    // Where a compositor draws the screen, the holes are painted clear in a
    // window with an alpha channel and the shape is only where clicks go:
    // the server then re-validates no window (700,000 rectangles cost it
    // 50 ms, where a bounding shape of a tenth of them stalled it for
    // seconds). Elsewhere the holes are cut out of the window's bounding
    // shape.
    void setShape(QWidget& window, const std::optional<std::vector<Rect>>& clientRects) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        const xcb_window_t id = idOf(window);
        // A compositor reads the shadow property from the window manager's
        // frame, which exists only once the window is shown.
        if (clientRects)
            if (const std::optional<xcb_window_t> frame = frameWindow(c, id))
                askForNoShadow(c, *frame);
        if (paintsHoles(c, id)) {
            // Building and painting more holes than one shape request holds
            // keeps the program busy for a noticeable moment: the user sees
            // that it is.
            std::optional<BusyCursor> busy;
            if (clientRects && clientRects->size() > shapeRequestCapacity(c)) {
                busy.emplace();
                xcb_flush(c);
            }
            const std::optional<FrameInput> frame = clientRects ? frameInputOf(c, id) : std::nullopt;
            sendInputShape(c, id, clientRects);
            if (frame)
                cutFrameInput(c, frame->frame, frame->area, id, frame->client, frame->own);
            else
                restoreFrameInput(c, id);
            paintHolesClear(window, clientRects);
            // Holes that were cut are painted before the cut goes.
            if (cut_.erase(id)) {
                window.repaint();
                xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
            }
            xcb_flush(c);
            return;
        }
        cutShape(c, id, clientRects);
        if (clientRects)
            cut_.insert(id);
        else
            cut_.erase(id);
        if (!paintedHoles(window).isEmpty()) {
            paintHolesClear(window, std::nullopt);
            sendInputShape(c, id, std::nullopt);
            restoreFrameInput(c, id);
            xcb_flush(c);
        }
    }

    // A cut shape costs the server a re-validation of every window whose clip
    // meets it (a window manager's frame copying it, the window behind that
    // sees the holes), with a sort that grows about with the square of its
    // boxes, whenever one of those windows changes. Measured on Xvfb at
    // 1920x1080 (bench/probes/stall_probe.cpp) with the most scattered holes,
    // the longest stall of any step a user takes stays under half a second
    // up to about 5,000 rectangles under every window manager tried (xfwm4
    // the worst); painted holes have no such cost.
    [[nodiscard]] std::size_t shapeLimit(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (c && window.testAttribute(Qt::WA_WState_Created) && paintsHoles(c, idOf(window)))
            return SIZE_MAX;
        return CutLimit;
    }

    std::optional<std::vector<Rect>> shapeOf(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return std::nullopt;
        const xcb_window_t id = idOf(window);
        if (paintsHoles(c, id)) {
            std::vector<Rect> input = shapeRectangles(c, id, XCB_SHAPE_SK_INPUT);
            if (input.size() == 1 && input.front() == Rect{0, 0, window.width(), window.height()})
                return std::nullopt;
            return input;
        }
        if (!boundingShaped(c, id))
            return std::nullopt;
        return shapeRectangles(c, id, XCB_SHAPE_SK_BOUNDING);
    }

    ScreenPixels readScreen(QWidget& window, const QRect& area, const std::vector<int>& rows) override
    {
        xcb_connection_t* c = connection();
        if (c && (xwayland_ ? *xwayland_ : *(xwayland_ = isXWayland(c))))
            return portal_.read(window, area, rows);
        ScreenPixels out{QImage(area.size(), QImage::Format_RGB32), {}, {}};
        xcb_screen_t* s = c ? defaultScreen(c) : nullptr;
        const QRect onRoot = area.translated(s ? clientOrigin(window) : QPoint());
        const QRect r = s ? onRoot & QRect(0, 0, s->width_in_pixels, s->height_in_pixels) : QRect();
        const QRect inImage = r.translated(-onRoot.topLeft());
        std::vector<bool> converted(static_cast<std::size_t>(std::max(area.height(), 0)), false);
        const std::vector<QRect> bands = bandsOf(rows, inImage);
        if (!bands.empty())
            out.why = readBands(c, s->root, s->root_visual, onRoot.topLeft(), bands, out.image);
        if (out.why.isEmpty()) {
            out.read = inImage;
            for (const QRect& band : bands)
                std::fill_n(converted.begin() + band.top(), band.height(), true);
        }
        // Nothing the screen did not give is left as whatever memory held.
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.image.scanLine(y));
            if (!converted[y]) {
                std::fill_n(line, area.width(), qRgb(255, 255, 255));
                continue;
            }
            std::fill_n(line, inImage.left(), qRgb(255, 255, 255));
            std::fill(line + inImage.left() + inImage.width(), line + area.width(), qRgb(255, 255, 255));
        }
        return out;
    }

    QPoint clientOrigin(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return window.mapToGlobal(QPoint(0, 0));
        auto reply = own(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, idOf(window), defaultScreen(c)->root, 0, 0), nullptr));
        return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    }

    QMargins frameMargins(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return {};
        const xcb_window_t client = idOf(window);
        const std::optional<xcb_window_t> frame = frameWindow(c, client);
        // What the window manager says its frame is; the frame's geometry lags
        // behind while the client is being resized.
        if (const std::optional<QMargins> said = frameExtentsProperty(c, client); said || !frame)
            return said.value_or(QMargins());
        auto at = own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, *frame, 0, 0), nullptr));
        auto outer = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, *frame), nullptr));
        auto inner = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
        if (!at || !outer || !inner)
            return {};
        const int left = at->dst_x, top = at->dst_y;
        return {left, top, outer->width - inner->width - left, outer->height - inner->height - top};
    }

    void prepareWindow(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        // Made with an alpha channel, so that its holes can be painted clear
        // whenever a compositor runs, also one that starts later.
        if (argbVisual(c) != 0 && !window.testAttribute(Qt::WA_WState_Created))
            window.setAttribute(Qt::WA_TranslucentBackground);
        const xcb_window_t client = idOf(window);
        askForNoShadow(c, client);
        xcb_flush(c);
        if (!windowManagerRunning(c))
            return;
        // The window manager answers with _NET_FRAME_EXTENTS on the unmapped
        // window; without an answer the frame is corrected once it is known.
        xcb_ewmh_request_frame_extents(ewmh(c), 0, client);
        xcb_flush(c);
        for (int i = 0; i < 50 && !frameExtentsProperty(c, client); ++i)
            QThread::msleep(4);
    }

    void showBehind(QWidget& window, QWidget& front) override
    {
        xcb_connection_t* c = connection();
        if (!c) {
            window.show();
            return;
        }
        // The client keeps its place when the frame is added (static
        // gravity), so it goes where its frame's corner lands on front's.
        const QMargins frontFrame = frameMargins(front), ownFrame = frameMargins(window);
        window.move(clientOrigin(front) - QPoint(frontFrame.left(), frontFrame.top()) +
                    QPoint(ownFrame.left(), ownFrame.top()));
        window.show();
        const xcb_window_t client = idOf(window);
        xcb_flush(c);
        // A window manager stacks a window it has not yet framed on top.
        for (int i = 0; i < 100 && !viewable(c, client); ++i)
            QThread::msleep(4);
        stackBelow(c, client, idOf(front));
        front.activateWindow();
    }

private:
    std::optional<bool> xwayland_;
    PortalScreen portal_;
    static constexpr std::size_t CutLimit = 5'000;

    bool paintsHoles(xcb_connection_t* c, xcb_window_t window)
    {
        if (!compositor_)
            compositor_ = std::make_unique<CompositorWatch>(c, [this] { showHolesAnew(); });
        return compositor_->running() && translucent(c, window);
    }

    // Only a window with an alpha channel can show a hole painted clear; a
    // window keeps its depth for as long as it lives.
    bool translucent(xcb_connection_t* c, xcb_window_t window)
    {
        auto known = depths_.find(window);
        if (known == depths_.end()) {
            auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
            known = depths_.emplace(window, geometry ? geometry->depth : 0).first;
        }
        return known->second == 32;
    }

    // The compositor came or went: every window's holes move to the other
    // way of showing them. A shape of more pieces than a cut may have is not
    // given to the server (cutting it would stall it for seconds): the
    // window shows whole meanwhile, keeps its holes, and shows them again
    // as soon as a compositor runs; the user hears why.
    void showHolesAnew()
    {
        std::size_t held = 0;
        for (QWidget* window : shapedWindows()) {
            if (!window->testAttribute(Qt::WA_WState_Created))
                continue;
            const std::optional<std::vector<Rect>>& shape = givenShape(*window);
            if (shape && shape->size() > shapeLimit(*window)) {
                setShape(*window, std::nullopt);
                held = std::max(held, shape->size());
            } else {
                setShape(*window, shape);
            }
        }
        if (held > 0 && !telling_) {
            telling_ = true;
            const QLocale numbers(QLocale::Japanese);
            MsgBox(
                QString("コンポジターが止まったため、穴 (%1 個の長方形) を開けたままにできません。"
                        "ウィンドウは穴のない形で表示しますが、穴は覚えていて、コンポジターがまた動けば元に戻ります。"
                        "今すぐ穴を開けるには、黒く塗るところをまとめてから「穴あけ」を押してください。")
                    .arg(numbers.toString(static_cast<qulonglong>(held)))
                    .toStdString(),
                0, "注意");
            telling_ = false;
        }
    }

    // A shape within the limit fits one request, whose 16-bit length holds
    // some 32,000 rectangles. They are banded, but the server takes them far
    // faster unsorted.
    static void cutShape(xcb_connection_t* c, xcb_window_t id, const std::optional<std::vector<Rect>>& clientRects)
    {
        if (clientRects)
            sendRectangles(c, id, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, toXcb(*clientRects));
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
        xcb_flush(c);
    }

    // A client's frame, where the client is in it, and the frame's own input
    // shape from before the program gave it holes (none: it had none).
    struct FrameInput {
        xcb_window_t frame;
        Rect area;
        Rect client;
        std::optional<std::vector<Rect>> own;
    };

    // The frame around a client window about to get holes; its own input
    // shape is read before the client's changes, which some window managers
    // copy onto it (openbox, xfwm4, KWin), and kept from the first punch.
    std::optional<FrameInput> frameInputOf(xcb_connection_t* c, xcb_window_t client)
    {
        const std::optional<xcb_window_t> frame = frameWindow(c, client);
        if (!frame)
            return std::nullopt;
        auto at = own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, *frame, 0, 0), nullptr));
        auto outer = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, *frame), nullptr));
        auto inner = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
        if (!at || !outer || !inner)
            return std::nullopt;
        FrameInput now{*frame, Rect::fromSize(0, 0, outer->width, outer->height),
                       Rect::fromSize(at->dst_x, at->dst_y, inner->width, inner->height), std::nullopt};
        auto kept = frames_.find(client);
        if (kept != frames_.end() && kept->second.frame == *frame) {
            now.own = kept->second.own;
        } else {
            // An input shape that is the whole window is none.
            const int b = outer->border_width;
            std::vector<Rect> input = shapeRectangles(c, *frame, XCB_SHAPE_SK_INPUT);
            if (input.size() != 1 ||
                input.front() != Rect::fromSize(-b, -b, outer->width + 2 * b, outer->height + 2 * b))
                now.own = std::move(input);
        }
        frames_.insert_or_assign(client, now);
        return now;
    }

    // The frame gets back the input shape it had before the program's holes.
    void restoreFrameInput(xcb_connection_t* c, xcb_window_t client)
    {
        const auto kept = frames_.find(client);
        if (kept == frames_.end())
            return;
        if (frameWindow(c, client) == kept->second.frame)
            sendInputShape(c, kept->second.frame, kept->second.own);
        frames_.erase(kept);
    }

    std::unique_ptr<CompositorWatch> compositor_;
    // A message about held holes is showing; another change only moves the holes.
    bool telling_ = false;
    std::unordered_map<xcb_window_t, uint8_t> depths_;
    // The frames given the holes of the client window inside them, by client.
    std::unordered_map<xcb_window_t, FrameInput> frames_;
    // The windows whose bounding shape this program cut.
    std::unordered_set<xcb_window_t> cut_;
};

}  // namespace

std::unique_ptr<DisplayBackend> makeX11Backend() { return std::make_unique<X11Backend>(); }

}  // namespace fx
