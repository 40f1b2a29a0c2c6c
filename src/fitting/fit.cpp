/*
 * Compares the two aspect ratios to decide which side of the target the source fills.
 */
#include "fitting/fit.h"

#include "frame/units.h"

namespace fx {

FittedSize fitSize(float targetWidth, float targetHeight, float sourceWidth, float sourceHeight, float tppX, float tppY)
{
    const double targetAspect = Divide(targetWidth, targetHeight);
    const double aspect = Divide(sourceWidth, sourceHeight);
    FittedSize fit;
    if (targetAspect > aspect) {
        fit.height = TwipsToScreenPixels(targetHeight, tppY);
        fit.width = TwipsToScreenPixels(FiniteOrOverflow(targetHeight * aspect), tppX);
    } else {
        // A 6000 x 4000 target (1.5) and a 3000 x 1000 source (3) at 15 twips per pixel give 400 x
        // 133 pixels.
        fit.height = TwipsToScreenPixels(Divide(targetWidth, aspect), tppY);
        fit.width = TwipsToScreenPixels(targetWidth, tppX);
    }
    return fit;
}

}  // namespace fx
