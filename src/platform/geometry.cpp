/*
 * Clips one rectangle to another and prints points and rectangles, the latter by their edges.
 */
#include "platform/geometry.h"

#include <algorithm>

namespace fx {

Rect Rect::intersected(const Rect& o) const
{
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    // Rectangles that merely touch count as apart; every empty result becomes the same all-zero
    // rectangle.
    if (r.isEmpty())
        return {};
    return r;
}

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << '(' << p.x << ", " << p.y << ')'; }
std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << '[' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

}  // namespace fx
