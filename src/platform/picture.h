#pragma once
#include <memory>
#include <string>

#include "platform/gdi.h"

namespace fx {

// A picture as loaded from a file or taken from a box's persistent image.
// Copies share the pixels; a picture never changes once made.
class Picture {
public:
    Picture();

    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;
    [[nodiscard]] COLORREF pixel(int x, int y) const;

private:
    friend struct PictureAccess;
    struct Impl;
    explicit Picture(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

// Larger pictures are refused before they are decoded.
constexpr long long MaxPicturePixels = 100'000'000;
constexpr int MaxPictureSide = 30'000;

// The empty picture.
Picture LoadPicture();
// A BMP, JPEG or GIF file (its first frame); raises RuntimeError when the file
// is missing, unreadable, not such a picture, or too large.
Picture LoadPicture(const std::string& path);
// Writes a 24-bit BMP file at 96 DPI. An existing file keeps its owner, mode
// and links; a new one replaces it once complete and on disk where that keeps
// them, else the new content is written into it once the room for it is
// reserved, so a full disk or a signal leaves the old content as it was.
// Raises RuntimeError (380 for an empty picture).
void SavePicture(const Picture& picture, const std::string& path);

}  // namespace fx
