#pragma once
// A picture's pixels as Qt holds them, and the steps every picture taken in
// goes through; only the platform's own sources include this.
#include <QImage>
#include <memory>

#include "platform/image/picture.h"

namespace fx {

struct Picture::Impl {
    QImage image;  // Format_RGB32
};

struct PictureAccess {
    static Picture make(QImage image)
    {
        return Picture(std::make_shared<const Picture::Impl>(Picture::Impl{std::move(image)}));
    }
    static const QImage* image(const Picture& p) { return p.impl_ ? &p.impl_->image : nullptr; }
};

// The steps every picture taken in goes through, a file's or the clipboard's:
// Qt refuses to decode more than the largest picture before making its
// pixels; a picture over the limits is refused; what is see-through shows
// the canvas's white.
void limitDecoding();
void refuseIfTooLarge(const QSize& size);
// `image` in the canvas's 32-bit pixels, its see-through parts on white.
QImage flattened(const QImage& image);
Picture pictureOf(const QImage& image);
// The picture in the file open at `fd`, `size` bytes long, through the walk
// that checks it holds every pixel, and the limits: a file's or the
// clipboard's bytes alike.
Picture decodePicture(int fd, qint64 size);

}  // namespace fx
