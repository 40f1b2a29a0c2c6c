/*
 * Answers a read with a white image and the stored reason.
 */
#include "platform/display/screen_reader.h"

namespace fx {

ScreenPixels NullScreen::read(QWidget&, const QRect& area, const std::vector<int>&)
{
    ScreenPixels out{QImage(area.size(), QImage::Format_RGB32), {}, why_};
    // QImage allocates its pixels uninitialised.
    out.image.fill(qRgb(255, 255, 255));
    return out;
}

}  // namespace fx
