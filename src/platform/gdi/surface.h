#pragma once
// What a picture box holds and shows, drawn into by the gdi calls; only the platform's own sources include this.
#include <QImage>
#include <QRect>

namespace fx {

struct Surface {
    // The persistent image, the box's inner size.
    QImage image;
    // What the screen shows where drawing went to the screen (persistent
    // drawing off) since the last refresh; null when it shows `image`.
    QImage shown;
    // What was drawn since the last refresh, inner coordinates.
    QRect dirty;

    [[nodiscard]] const QImage& displayed() const { return shown.isNull() ? image : shown; }
    // Drawing through the screen's context is not kept: it goes to a copy.
    QImage& drawTarget(bool screen)
    {
        if (!screen)
            return image;
        if (shown.isNull())
            shown = image.copy();
        return shown;
    }
    // A new inner size keeps what the image held at its top-left corner.
    void resize(QSize inner, QRgb back);
    // The whole image in `back`, with `picture` at its top-left corner if given.
    void clear(QRgb back, const QImage* picture = nullptr);
};

}  // namespace fx
