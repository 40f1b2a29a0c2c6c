#pragma once
#include <cstdint>

// The aspect-keeping fit of a source box into a target box. Sizes are inner
// sizes in twips; the result is whole pixels. Needs no display.
namespace fx {

struct FittedSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FittedSize&) const = default;
};

// A target relatively wider than the source fills its height; otherwise,
// equal aspects included, its width. The free extent is worked out in twips
// in double precision and truncated to pixels; the height comes first.
FittedSize fitSize(float targetWidth, float targetHeight, float sourceWidth, float sourceHeight, float tppX,
                   float tppY);

}  // namespace fx
