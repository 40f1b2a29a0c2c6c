#pragma once
#include <vector>

#include "platform/geometry.h"

namespace fx {

// The area covered an odd number of times by `rects`, as disjoint rectangles
// in y-x bands: sorted by top, then left; rectangles of one band share top and
// bottom. XOR is associative, so a region combined one rectangle at a time can
// keep its rectangles and be realised once, here. Needs no display.
// Where the first rectangle holds all the others and they come in y-x bands,
// apart, as a punch's holes do, they are cut out of it in one pass
// (`cutInBands`); anything else takes the sweep below.
std::vector<Rect> xorToBands(std::vector<Rect> rects);
// The same for any rectangles: a sweep over their sorted edges.
std::vector<Rect> xorToBandsBySweep(std::vector<Rect> rects);

}  // namespace fx
