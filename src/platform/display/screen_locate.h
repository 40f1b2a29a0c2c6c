#pragma once
#include <optional>

#include "platform/geometry.h"
#include "platform/pixel_rows.h"

// Finding a window's picture in a screenshot of the whole screen, by the
// window's own pixels. Needs no display.
namespace fx {

// Where `own` (the window as it paints itself; alpha below 255 where it shows
// what lies behind, its holes) lies in `screen`: the place where its opaque
// pixels show, allowing for a few that differ (a small window or a cursor
// over it). None when it is not on the screen.
std::optional<Point> locateWindow(PixelView screen, PixelView own);

// Whether `own`, not found whole, shows cut by the screen's edge: a part of
// it along its sides or at a corner is found where the rest of it would lie
// beyond the screen. A window covered by another one is not.
bool cutByScreenEdge(PixelView screen, PixelView own);

// Leaves opaque only the pixels of `own` whose eight neighbours have their
// opaque colour: where a compositor resamples the window (a fractional
// scale, an X client scaled up), only those show on the screen as drawn.
void keepSettledPixels(PixelRows own);

// The device pixel of `screen` at which a compositor that resamples `own` (a
// window in its own pixels, `scale` device pixels to each) put the window's
// corner, within `reach` device pixels of `near`: where the device pixels at
// the middles of its opaque pixels come closest to their colours. Its settled
// pixels alone cannot tell: they match a place a pixel either side as well,
// where the middles of the pixels at the window's edges show their
// neighbours.
Point resampledCorner(PixelView screen, PixelView own, Point near, double scale, int reach);

// The device pixel that shows the middle of logical pixel `x` on an output of
// `scale` device pixels to one: at 1.5 it lies wholly inside that pixel.
int centreSample(int x, double scale);

}  // namespace fx
