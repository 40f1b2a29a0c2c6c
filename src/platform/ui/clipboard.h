#pragma once
#include "platform/image/picture.h"

namespace fx {

// Puts the picture on the clipboard as an image, for other programs to paste
// while this one runs.
void CopyToClipboard(const Picture& picture);
// The image on the clipboard, a picture file's bytes (PNG, BMP, JPEG, GIF,
// WebP, TIFF) checked as a file is; the empty picture when the clipboard
// holds no image. The clipboard's owner is asked once and given 2 s, the
// windows repainting meanwhile. Raises RuntimeError for an image that is too
// large, broken, or more than the memory left, and for an owner that does
// not answer.
Picture PictureFromClipboard();

}  // namespace fx
