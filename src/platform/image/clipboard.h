#pragma once
#include "platform/image/picture.h"

namespace fx {

// Puts the picture on the clipboard as an image, for other programs to paste
// while this one runs.
void CopyToClipboard(const Picture& picture);
// The image on the clipboard, within the limits of pictures loaded from
// files; the empty picture when the clipboard holds no image. Raises
// RuntimeError for an image that is too large or cannot be read.
Picture PictureFromClipboard();

}  // namespace fx
