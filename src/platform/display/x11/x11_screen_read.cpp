#include "platform/display/x11/x11_screen_read.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <sys/shm.h>
#include <xcb/shm.h>

#include "platform/display/x11/pixel_layout.h"
#include "platform/display/x11/x11_connection.h"

namespace fx {

namespace {

// What the server says of its pixels at `depth` in `visual`.
std::optional<PixelLayout> layoutOf(xcb_connection_t* c, uint8_t depth, xcb_visualid_t visual)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    ServerPixels server;
    server.leastSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth)
            server.bitsPerPixel = f.data->bits_per_pixel;
    for (auto d = xcb_screen_allowed_depths_iterator(defaultScreen(c)); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual) {
                server.trueColour =
                    v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
                server.red = v.data->red_mask;
                server.green = v.data->green_mask;
                server.blue = v.data->blue_mask;
            }
    return pixelLayoutOf(server);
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

SharedMemory& sharedSegment()
{
    static SharedMemory memory;
    return memory;
}

// Reads the bands (image coordinates, the image's origin at `origin` on the
// root window) into `image`: every request sent before the first answer is
// awaited. Returns why they could not be read, or nothing.
QString readBands(xcb_connection_t* c, xcb_window_t root, xcb_visualid_t visual, QPoint origin,
                  const std::vector<QRect>& bands, bool sharedMemory, QImage& image)
{
    std::size_t bytes = 0;
    for (const QRect& band : bands)
        bytes += static_cast<std::size_t>(band.width()) * band.height() * 4;
    const uint8_t* shared = sharedMemory ? sharedSegment().reserve(c, bytes) : nullptr;
    std::vector<xcb_shm_get_image_cookie_t> sharedReads;
    std::vector<xcb_get_image_cookie_t> reads;
    std::size_t offset = 0;
    for (const QRect& band : bands) {
        const QRect at = band.translated(origin);
        const auto x = static_cast<int16_t>(at.x()), y = static_cast<int16_t>(at.y());
        const auto w = static_cast<uint16_t>(at.width()), h = static_cast<uint16_t>(at.height());
        if (shared)
            sharedReads.push_back(xcb_shm_get_image(c, root, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                    sharedSegment().segment(), static_cast<uint32_t>(offset)));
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
        const qsizetype rowWords = image.bytesPerLine() / 4;
        const PixelRows into{reinterpret_cast<std::uint32_t*>(image.bits()) + band.top() * rowWords + band.left(),
                             band.width(), band.height(), rowWords};
        convertRows(data, static_cast<std::ptrdiff_t>(length / band.height()), *layout, into);
    }
    return why;
}

class RootWindowScreen : public ScreenReader {
public:
    explicit RootWindowScreen(bool sharedMemory) : sharedMemory_(sharedMemory) {}
    ScreenPixels read(QWidget& window, const QRect& area, const std::vector<int>& rows) override
    {
        xcb_connection_t* c = connection();
        return readRootWindow(c, c ? rootOrigin(c, window) : QPoint(), area, rows, sharedMemory_);
    }

private:
    bool sharedMemory_;
};

}  // namespace

std::unique_ptr<ScreenReader> makeRootWindowScreen(bool sharedMemory)
{
    return std::make_unique<RootWindowScreen>(sharedMemory);
}

ScreenPixels readRootWindow(xcb_connection_t* c, QPoint origin, const QRect& area, const std::vector<int>& rows,
                            bool sharedMemory)
{
    ScreenPixels out{QImage(area.size(), QImage::Format_RGB32), {}, {}};
    xcb_screen_t* s = c ? defaultScreen(c) : nullptr;
    const QRect onRoot = area.translated(s ? origin : QPoint());
    const QRect r = s ? onRoot & QRect(0, 0, s->width_in_pixels, s->height_in_pixels) : QRect();
    const QRect inImage = r.translated(-onRoot.topLeft());
    std::vector<bool> converted(static_cast<std::size_t>(std::max(area.height(), 0)), false);
    const std::vector<QRect> bands = bandsOf(rows, inImage);
    if (!bands.empty())
        out.why = readBands(c, s->root, s->root_visual, onRoot.topLeft(), bands, sharedMemory, out.image);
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

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ...; since 23.1 it also has an extension of its name.
bool isXWayland(xcb_connection_t* c)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith("XWAYLAND"))
            return true;
    auto reply = own(xcb_query_extension_reply(c, xcb_query_extension(c, 8, "XWAYLAND"), nullptr));
    return reply && reply->present;
}

}  // namespace fx
