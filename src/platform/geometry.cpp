/*
 * Intersects rectangles and cuts holes out of one rectangle in a single pass, without sorting. The
 * cut first checks that the holes lie inside and come in band order, which makes removing them
 * equal to an XOR. It then walks down the holes and hands each strip to `Bands`, which joins a
 * strip to the one above where it can.
 */
#include "platform/geometry.h"

#include <algorithm>

namespace fx {

Rect Rect::intersected(const Rect& o) const
{
    // Rectangles that are apart would give crossed edges here; they return a default Rect instead.
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    if (r.isEmpty())
        return {};
    return r;
}

namespace {

// Whether `next` follows `last` in y-x band order, apart from it.
bool follows(const Rect& last, const Rect& next)
{
    // Within a band the bottoms must match, and holes may touch but not overlap.
    if (next.top == last.top)
        return next.bottom == last.bottom && next.left >= last.right;
    return next.top >= last.bottom;
}

// Bands as they are found, top to bottom: a band that touches the last and
// is alike is added to it.
class Bands {
public:
    explicit Bands(std::size_t expected) { out_.reserve(expected); }

    void add(int top, int bottom, std::span<const Rect> spans)
    {
        if (top >= bottom || spans.empty())
            return;
        const std::size_t n = out_.size() - lastStart_;
        // Nothing matches on the first call, as `lastBottom_` is still unset. The count is
        // compared before the elements, so std::equal stays within both lists.
        const bool alike =
            lastBottom_ == top && n == spans.size() &&
            std::equal(spans.begin(), spans.end(), out_.begin() + static_cast<std::ptrdiff_t>(lastStart_),
                       [](const Rect& a, const Rect& b) { return a.left == b.left && a.right == b.right; });
        if (alike) {
            for (std::size_t i = lastStart_; i < out_.size(); ++i)
                out_[i].bottom = bottom;
        } else {
            lastStart_ = out_.size();
            for (const Rect& s : spans)
                out_.push_back({s.left, top, s.right, bottom});
        }
        lastBottom_ = bottom;
    }
    std::vector<Rect> take() { return std::move(out_); }

private:
    std::vector<Rect> out_;
    std::size_t lastStart_ = 0;
    std::optional<int> lastBottom_;
};

}  // namespace

std::optional<std::vector<Rect>> cutInBands(const Rect& outer, std::span<const Rect> holes)
{
    if (outer.isEmpty())
        return std::nullopt;
    // Comparing each hole with the last non-empty one is enough, since the order carries over from
    // pair to pair.
    const Rect* last = nullptr;
    for (const Rect& h : holes) {
        if (h.isEmpty())
            continue;
        if (h.left < outer.left || h.right > outer.right || h.top < outer.top || h.bottom > outer.bottom ||
            (last && !follows(*last, h)))
            return std::nullopt;
        last = &h;
    }

    Bands bands(holes.size() + 2);
    // Only left and right are read from spans; `add` supplies the rows, hence the zeros.
    const Rect whole[] = {{outer.left, 0, outer.right, 0}};
    std::vector<Rect> spans;
    int y = outer.top;
    for (std::size_t i = 0; i < holes.size();) {
        if (holes[i].isEmpty()) {
            ++i;
            continue;
        }
        // Cutting 2, 3, 4, 5 (left, top, right, bottom) from 0, 0, 10, 10 gives 0, 0, 10, 3, then
        // 0, 3, 2, 5 and 4, 3, 10, 5, then 0, 5, 10, 10.
        const int top = holes[i].top, bottom = holes[i].bottom;
        // The full-width strip above the holes; `add` ignores it when they start right at y.
        bands.add(y, top, whole);
        spans.clear();
        int x = outer.left;
        for (; i < holes.size() && (holes[i].isEmpty() || holes[i].top == top); ++i) {
            if (holes[i].isEmpty())
                continue;
            if (holes[i].left > x)
                spans.push_back({x, 0, holes[i].left, 0});
            x = holes[i].right;
        }
        // Holes spanning the full width leave no spans, so these rows add nothing.
        if (x < outer.right)
            spans.push_back({x, 0, outer.right, 0});
        bands.add(top, bottom, spans);
        y = bottom;
    }
    bands.add(y, outer.bottom, whole);
    return bands.take();
}

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << '(' << p.x << ", " << p.y << ')'; }
std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << '[' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

}  // namespace fx
