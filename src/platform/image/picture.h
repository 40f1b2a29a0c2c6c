#pragma once
// The image part: pictures in memory, loading and saving them, the stretch between sizes, the clipboard.
#include <memory>
#include <string>

#include "platform/colour.h"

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
// A BMP, JPEG, GIF (its first frame), PNG, WebP or TIFF file, told by its
// content; `path` is the name's bytes as the system gives them. Raises
// RuntimeError when the file is missing, unreadable, not such a picture, cut
// off, or too large.
Picture LoadPicture(const std::string& path);

enum class PictureFormat { Bmp, Png };

// Writes a 24-bit BMP file at 96 DPI, or a PNG file. An existing file keeps
// its owner, mode and links, and a symbolic link is written through; a new
// one replaces it once complete and on disk where that keeps them, else the
// new content is written into it once the room for it is reserved, so a full
// disk or a signal leaves the old content as it was. Raises RuntimeError (380
// for an empty picture).
void SavePicture(const Picture& picture, const std::string& path, PictureFormat format = PictureFormat::Bmp);

}  // namespace fx
