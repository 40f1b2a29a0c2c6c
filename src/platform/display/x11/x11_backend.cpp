#include <QApplication>
#include <QLocale>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/display/display_backend.h"
#include "platform/display/painted_holes.h"
#include "platform/display/x11/x11_connection.h"
#include "platform/display/x11/x11_shape.h"
#include "platform/display/x11/x11_window_manager.h"
#include "platform/event_loop.h"
#include "platform/message.h"

namespace fx {

namespace {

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

class X11Backend : public DisplayBackend {
public:
    X11Backend(HoleWay holes, std::unique_ptr<ScreenReader> reader) : holes_(holes), reader_(std::move(reader)) {}

    // Where a compositor draws the screen, the holes are painted clear in a
    // window with an alpha channel and the shape is only where clicks go:
    // the server then re-validates no window (700,000 rectangles cost it
    // 50 ms, where a bounding shape of a tenth of them stalled it for
    // seconds). Elsewhere the holes are cut out of the window's bounding
    // shape. A test may choose one way for all (HoleWay).
    void setShape(QWidget& window, const std::optional<std::vector<Rect>>& clientRects) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        const xcb_window_t id = idOf(window);
        // A compositor reads the shadow property from the window manager's
        // frame, which exists only once the window is shown.
        if (clientRects)
            frames().askFrameForNoShadow(c, id);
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
        return reader_->read(window, area, rows);
    }

    QPoint clientOrigin(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        return c ? rootOrigin(c, window) : window.mapToGlobal(QPoint(0, 0));
    }

    QMargins frameMargins(QWidget& window) override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return {};
        const xcb_window_t client = idOf(window);
        const std::optional<xcb_window_t> frame = frames().frame(c, client);
        // What the window manager says its frame is; the frame's geometry lags
        // behind while the client is being resized.
        if (const std::optional<QMargins> said = frames().extents(c, client); said || !frame)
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
        const bool madeHere = !window.testAttribute(Qt::WA_WState_Created);
        if (argbVisual(c) != 0 && madeHere)
            window.setAttribute(Qt::WA_TranslucentBackground);
        const xcb_window_t client = idOf(window);
        askForNoShadow(c, client);
        xcb_flush(c);
        FrameWatch& watch = frames();
        watch.forget(client);
        // A window just made has no frame and no frame extents until a window
        // manager gives it them, which Qt's connection reports.
        if (madeHere)
            watch.knowUnframed(client);
        if (!windowManagerRunning(c)) {
            if (madeHere)
                watch.knowExtents(client, std::nullopt);
            return;
        }
        // The window manager answers with _NET_FRAME_EXTENTS on the unmapped
        // window; without an answer the frame is corrected once it is known.
        xcb_ewmh_request_frame_extents(ewmh(c), 0, client);
        xcb_flush(c);
        std::optional<QMargins> said;
        waitForWindowEvents({{client, XCB_EVENT_MASK_PROPERTY_CHANGE}}, 200, [c, client, &said] {
            said = frameExtentsProperty(c, client);
            return said.has_value();
        });
        watch.knowExtents(client, said);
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
        // A window manager stacks a window it has not yet framed on top. It is
        // viewable once it and its frame are mapped: the client is told of its
        // own mapping and reparenting, the root of its frame's.
        waitForWindowEvents(
            {{client, XCB_EVENT_MASK_STRUCTURE_NOTIFY}, {defaultScreen(c)->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY}},
            400, [c, client] { return viewable(c, client); });
        frames().forget(client);
        stackBelow(c, client, idOf(front));
        front.activateWindow();
    }

    QWidget* keyboardFocusWindow() override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return nullptr;
        auto focus = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->internalWinId() == focus->focus)
                return window;
        return nullptr;
    }

private:
    HoleWay holes_;
    std::unique_ptr<ScreenReader> reader_;
    static constexpr std::size_t CutLimit = 5'000;

    bool paintsHoles(xcb_connection_t* c, xcb_window_t window)
    {
        if (holes_ == HoleWay::Cut)
            return false;
        if (holes_ == HoleWay::FollowCompositor && !compositor_)
            compositor_ = std::make_unique<CompositorWatch>(c, [this] { showHolesAnew(); });
        return (holes_ == HoleWay::Painted || compositor_->running()) && translucent(c, window);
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
        const std::optional<xcb_window_t> frame = frames().frame(c, client);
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
        if (frames().frame(c, client) == kept->second.frame)
            sendInputShape(c, kept->second.frame, kept->second.own);
        frames_.erase(kept);
    }

    // Made on first use, when Qt's application exists.
    FrameWatch& frames()
    {
        if (!frameWatch_)
            frameWatch_ = std::make_unique<FrameWatch>();
        return *frameWatch_;
    }

    std::unique_ptr<CompositorWatch> compositor_;
    std::unique_ptr<FrameWatch> frameWatch_;
    // A message about held holes is showing; another change only moves the holes.
    bool telling_ = false;
    std::unordered_map<xcb_window_t, uint8_t> depths_;
    // The frames given the holes of the client window inside them, by client.
    std::unordered_map<xcb_window_t, FrameInput> frames_;
    // The windows whose bounding shape this program cut.
    std::unordered_set<xcb_window_t> cut_;
};

}  // namespace

std::unique_ptr<DisplayBackend> makeX11Backend(HoleWay holes, std::unique_ptr<ScreenReader> reader)
{
    return std::make_unique<X11Backend>(holes, std::move(reader));
}

}  // namespace fx
