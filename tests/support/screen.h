#pragma once
// What the screen shows, read back as a user would see it, and the X server's shapes of the program's windows.
#include <QImage>
#include <QRect>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/testing.h"

namespace fx::test {

// The child of the root that holds the window: its frame under a window
// manager, the window itself without one.
std::uint32_t topLevelOf(std::uint32_t window);
// What the X server shows in `area` of the root window, read by Qt, not by
// the program.
QImage screenGrab(const QRect& area);
// The whole screen as the desktop's own screenshot tool takes it: the one
// the session names (FENESTRIX_SCREENSHOT, given the file to write), or grim
// on sway; `options` go before the file.
QImage desktopScreenshot(const QStringList& options = {});
// A colour as this screen shows it: a 16-bit screen keeps 5, 6 and 5 bits
// of red, green and blue.
QRgb asShown(QRgb colour);
QImage asShown(QImage image);
// The box's inner area on the root window, as Qt places it.
QRect innerOnRoot(const PictureBox& box);
// What the screen shows in the box's inner area.
QImage shown(const PictureBox& box);
// What the box shows: the screen's pixels where the window is on the screen,
// the box's own where it lies off the screen or below the window's edge.
QImage displayed(const Form& form, const PictureBox& box);
// Waits until the screen shows, where the window is on it, what the box
// displays: its last repaint has reached the screen. Nothing may cover it.
bool waitShown(const Form& form, const PictureBox& box, int timeoutMs = 10000);
// What the screen shows in the box (as displayed does) once waitShown holds:
// the pixels read back then, not later, when a window that has just closed
// may flash up again as its window manager catches up. A failure if that
// does not come.
QImage repaintedOnScreen(const Form& form, const PictureBox& box);
QRect clientOnRoot(const Form& form);
// The window's bounding shape, read from the server through SHAPE; an
// unshaped window's is its whole rectangle.
std::vector<Rect> serverShape(std::uint32_t window);
// Whether a compositing manager draws the screen (it owns _NET_WM_CM_S0).
bool compositing();
// The window's input shape, read from the server; an unshaped window's is
// its whole rectangle.
std::vector<Rect> serverInputShape(std::uint32_t window);
// Whether the window's holes are painted: the window has an alpha channel (a
// 16-bit screen offers none) and a compositor runs, or the test chose painted
// holes (FENESTRIX_HOLES=painted); never where it chose cut ones.
bool paintsHoles(std::uint32_t window);
// The shape that makes the window's holes: where they are painted, the
// input shape (the bounding shape must then be unset, which this checks);
// elsewhere the bounding shape.
std::vector<Rect> holeShape(std::uint32_t window);
// The pixels covered by a set of rectangles, for comparing shapes.
std::vector<Rect> normalised(std::vector<Rect> rects);
// Whether the X server shows the window: it and its ancestors are mapped.
bool viewable(std::uint32_t window);

}  // namespace fx::test
