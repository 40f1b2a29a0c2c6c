#pragma once
// For tests only (target fenestrix_platform_testing): the real widgets behind
// the controls, to drive them as a user would and to read what they show.
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/ui/controls.h"

namespace fx::test {

void click(const CommandButton& button);
QWidget& widgetOf(const CommandButton& button);
// The top-level window, to move, resize or minimise it as a user would.
QWidget& windowOf(const Form& form);
// The box's widget, to send it mouse events.
QWidget& widgetOf(const PictureBox& box);
// Widget coordinates of the inner-area pixel (x, y).
QPoint innerPoint(const PictureBox& box, int x, int y);
QSize innerSize(const PictureBox& box);
// The inner area in the window's client coordinates.
QRect innerInWindow(const PictureBox& box);
// What the box displays, as the program holds it.
QImage shownImage(const PictureBox& box);
// The window manager's frame as the program sees it now.
QMargins frameOf(const Form& form);
// The window's shape as the program holds it (client coordinates); none: whole.
std::optional<std::vector<Rect>> programShape(const Form& form);
// The window's shape as the display system holds it; none: unshaped.
std::optional<std::vector<Rect>> serverShape(const Form& form);
// The most rectangles the window's shape may have on this display now.
std::size_t shapeLimit(const Form& form);
// Where the client area begins on the screen, as the display system says.
QPoint clientOrigin(const Form& form);

Picture pictureOf(const QImage& image);
QImage imageOf(const Picture& picture);

}  // namespace fx::test
