/*
 * Reads back what reached the screen, and asks the X server about windows over Qt's own xcb
 * connection. Screen pixels come from Qt's grab or the desktop's screenshot tool, are completed
 * from the box's own image where the window is hidden, and are compared at the screen's colour
 * depth until they match. Window shapes come as rectangle lists, and holeShape picks the bounding
 * or the input shape by how holes are made. Replies from xcb belong to the caller, so they are
 * freed once their values are copied out.
 */
#include "support/screen.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/gdi/region_xor.h"
#include "platform/testing.h"
#include "support/pictures.h"
#include "support/waits.h"

namespace fx::test {

QImage desktopScreenshot(const QStringList& options)
{
    static const QString file = QString::fromStdString(tempFolder()) + "/screen.png";
    // The setting is split at spaces, so quoting has no effect; its own arguments come first, then
    // the options and the file.
    QStringList command = qEnvironmentVariable("FENESTRIX_SCREENSHOT").split(' ', Qt::SkipEmptyParts);
    if (command.isEmpty())
        command = QStringList{"grim"};
    QProcess shot;
    shot.start(command.takeFirst(), command << options << file);
    shot.waitForFinished(20000);
    QImage whole = QImage(file).convertToFormat(QImage::Format_RGB32);
    // The file name is reused by later calls, so removing it keeps a failed screenshot from
    // returning the previous picture; it gives a null image instead.
    QFile::remove(file);
    return whole;
}

QImage screenGrab(const QRect& area)
{
    // A rootless XWayland does not give its screen to X clients: the
    // compositor's own screenshot is read.
    if (qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        return desktopScreenshot().copy(area);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRgb asShown(QRgb colour)
{
    if (QGuiApplication::primaryScreen()->depth() != 16)
        return colour;
    // Bits repeated to fill eight, as the server and Qt widen them.
    auto keep = [](int v, int bits) {
        // For 200 kept to 5 bits, high is 25 and the result is 200 | 6 = 206; kept to 6 bits, high
        // is 50 and the result is 200 | 3 = 203.
        const int high = v >> (8 - bits);
        return (high << (8 - bits)) | (high >> (2 * bits - 8));
    };
    return qRgb(keep(qRed(colour), 5), keep(qGreen(colour), 6), keep(qBlue(colour), 5));
}

QImage asShown(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb values relies on the 32-bit conversion above.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = asShown(row[x]);
    }
    return image;
}

QRect innerOnRoot(const PictureBox& box) { return {widgetOf(box).mapToGlobal(innerPoint(box, 0, 0)), innerSize(box)}; }

QImage shown(const PictureBox& box) { return screenGrab(innerOnRoot(box)); }

QImage displayed(const Form& form, const PictureBox& box)
{
    QImage out = shown(box);
    const QImage own = shownImage(box);
    const QRect inner = innerOnRoot(box);
    // The client area clipped to the primary screen; box pixels outside it are taken from the
    // box's own image, whatever the grab held there.
    const QRect visible = QGuiApplication::primaryScreen()->geometry() & clientOnRoot(form);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!visible.contains(inner.topLeft() + QPoint(x, y)))
                out.setPixel(x, y, own.pixel(x, y));
    return out;
}

namespace {
bool waitShownAs(const Form& form, const PictureBox& box, int timeoutMs, QImage& seen)
{
    // Both the screen and the box's image are read anew on each try, so a repaint during the wait
    // is followed. After a timeout, seen still holds the last grab.
    return waitUntil(
        [&] {
            seen = displayed(form, box);
            return differences(seen, asShown(shownImage(box))).empty();
        },
        timeoutMs);
}
}  // namespace

bool waitShown(const Form& form, const PictureBox& box, int timeoutMs)
{
    QImage seen;
    return waitShownAs(form, box, timeoutMs, seen);
}

QImage repaintedOnScreen(const Form& form, const PictureBox& box)
{
    QImage seen;
    // A timeout is recorded as a failure, yet the last grab is still returned for the caller to go
    // on with.
    EXPECT_TRUE(waitShownAs(form, box, 10000, seen)) << "the box's last repaint did not reach the screen";
    return seen;
}

QRect clientOnRoot(const Form& form) { return {windowOf(form).mapToGlobal(QPoint(0, 0)), windowOf(form).size()}; }

std::uint32_t topLevelOf(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    // Climbs one parent at a time until the parent is the root. A failed query counts as having no
    // parent, so the walk ends with the window reached so far.
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : XCB_NONE, root = tree ? tree->root : XCB_NONE;
        std::free(tree);
        if (parent == XCB_NONE || parent == root)
            return window;
        window = parent;
    }
}

namespace {

std::vector<Rect> shapeOfKind(std::uint32_t window, std::uint8_t kind)
{
    xcb_connection_t* c = qtConnection();
    xcb_shape_get_rectangles_reply_t* reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
    std::vector<Rect> out;
    // With no reply the list is empty, just as for a window whose shape is empty.
    if (!reply)
        return out;
    // These rectangles lie inside the reply's memory, so they are copied before it is freed.
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0, n = xcb_shape_get_rectangles_rectangles_length(reply); i < n; ++i)
        out.push_back(Rect::fromSize(r[i].x, r[i].y, r[i].width, r[i].height));
    std::free(reply);
    return out;
}
}  // namespace

std::vector<Rect> serverShape(std::uint32_t window) { return shapeOfKind(window, XCB_SHAPE_SK_BOUNDING); }
std::vector<Rect> serverInputShape(std::uint32_t window) { return shapeOfKind(window, XCB_SHAPE_SK_INPUT); }

bool compositing()
{
    xcb_connection_t* c = qtConnection();
    const char* name = "_NET_WM_CM_S0";
    // The 1 asks for the atom only if it already exists: without the atom there can be no owner,
    // and the check does not create it.
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t selection = a ? a->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(a);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = o && o->owner != XCB_NONE;
    std::free(o);
    return owned;
}

bool paintsHoles(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const bool alpha = g && g->depth == 32;
    std::free(g);
    const QByteArray way = qgetenv("FENESTRIX_HOLES");
    // Depth 32 is needed in every case, so even "painted" gives false on a 24-bit window. "cut"
    // rules painting out, and the compositor is asked only when neither choice is made.
    return alpha && way != "cut" && (way == "painted" || compositing());
}

std::vector<Rect> holeShape(std::uint32_t window)
{
    if (!paintsHoles(window))
        return serverShape(window);
    xcb_connection_t* c = qtConnection();
    xcb_shape_query_extents_reply_t* e = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
    // The failure is recorded without stopping, and the input shape is still returned.
    if (e && e->bounding_shaped)
        ADD_FAILURE() << "a bounding shape is set on a composited screen";
    std::free(e);
    return serverInputShape(window);
}

// Overlaps cancel out instead of merging: a large rectangle listed with a smaller one inside it
// becomes the large one with a hole, and a rectangle listed twice vanishes.
std::vector<Rect> normalised(std::vector<Rect> rects) { return xorToBands(std::move(rects)); }

bool viewable(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // A mapped window with an unmapped ancestor has the state unviewable, so it counts as not
    // shown, as does a failed query.
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
}

}  // namespace fx::test
