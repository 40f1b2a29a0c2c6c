#include "platform/ui/widgets.h"

#include <cmath>

namespace fx {

int twipsToPixelsHalfUp(float twips, float tpp)
{
    return static_cast<int>(std::floor(static_cast<double>(twips) / tpp + 0.5));
}

// The tolerance keeps a size read back from pixels from growing by one.
int twipsToPixelsUp(float twips, float tpp)
{
    return static_cast<int>(std::ceil(static_cast<double>(twips) / tpp - 1e-4));
}

}  // namespace fx
