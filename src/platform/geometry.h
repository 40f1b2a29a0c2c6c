#pragma once
#include <optional>
#include <ostream>
#include <span>
#include <vector>

namespace fx {

// Whole-pixel geometry. Rectangles exclude their right and bottom edges,
// as regions and window shapes do.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect fromSize(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

    // Negative when the edges are inverted, so check isEmpty() before using it as a count.
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    [[nodiscard]] bool isEmpty() const { return right <= left || bottom <= top; }
    [[nodiscard]] bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    [[nodiscard]] Rect translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    [[nodiscard]] Rect intersected(const Rect& o) const;
    // Compares edges, so two empty rectangles in different places are unequal.
    bool operator==(const Rect&) const = default;
};

// `outer` less `holes`, as disjoint rectangles in y-x bands: sorted by top,
// then left; rectangles of one band share top and bottom, touching ones are
// one, and bands alike that touch are one. Found in one pass, and so only
// where the holes come as a scan finds them: in y-x bands themselves, apart
// from one another, inside `outer`; none otherwise. Empty holes count for
// nothing.
std::optional<std::vector<Rect>> cutInBands(const Rect& outer, std::span<const Rect> holes);

std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Rect& r);

}  // namespace fx
