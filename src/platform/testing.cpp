/*
 * Reaches through a control's widget_ to the live widget, so that a test can click it, measure it
 * or read its image and shape. TestAccess does the reaching; the functions in test forward to the
 * widget or, for what the display system holds, to displayBackend(). The QWidget references are
 * valid only while the widget exists.
 */
#include "platform/testing.h"

#include "platform/display/display_backend.h"
#include "platform/ui/widgets.h"

namespace fx {

struct TestAccess {
    static FormWidget& of(const Form& f) { return *f.widget_; }
    static BoxWidget& of(const PictureBox& b) { return *b.widget_; }
    static ButtonWidget& of(const CommandButton& b) { return *b.widget_; }
};

namespace test {

void click(const CommandButton& button) { TestAccess::of(button).click(); }
QWidget& widgetOf(const CommandButton& button) { return TestAccess::of(button); }
QWidget& windowOf(const Form& form) { return TestAccess::of(form); }
QWidget& widgetOf(const PictureBox& box) { return TestAccess::of(box); }

QPoint innerPoint(const PictureBox& box, int x, int y)
{
    // With a border of 2, inner pixel (0, 0) is widget point (2, 2); nothing is clamped to the
    // box.
    const int border = TestAccess::of(box).border;
    return {x + border, y + border};
}

QSize innerSize(const PictureBox& box) { return TestAccess::of(box).innerSize(); }
QRect innerInWindow(const PictureBox& box) { return TestAccess::of(box).innerInWindow(); }
QImage shownImage(const PictureBox& box) { return TestAccess::of(box).surface.displayed(); }
QMargins frameOf(const Form& form) { return TestAccess::of(form).frame(); }
std::optional<std::vector<Rect>> programShape(const Form& form) { return givenShape(TestAccess::of(form)); }
std::optional<std::vector<Rect>> serverShape(const Form& form)
{
    return displayBackend().shapeOf(TestAccess::of(form));
}
std::size_t shapeLimit(const Form& form) { return displayBackend().shapeLimit(TestAccess::of(form)); }
QPoint clientOrigin(const Form& form) { return displayBackend().clientOrigin(TestAccess::of(form)); }

// Converted first because Picture::Impl must hold Format_RGB32.
Picture pictureOf(const QImage& image) { return PictureAccess::make(image.convertToFormat(QImage::Format_RGB32)); }

QImage imageOf(const Picture& picture)
{
    // Null when the picture has no Impl, which becomes a null QImage.
    const QImage* image = PictureAccess::image(picture);
    return image ? *image : QImage();
}

}  // namespace test
}  // namespace fx
