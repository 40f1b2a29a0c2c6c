#include "platform/display/screen_locate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace fx {

namespace {

constexpr std::uint32_t Opaque = 0xff000000u;

bool opaque(std::uint32_t pixel) { return pixel >= Opaque; }
bool sameColour(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0xffffffu) == 0; }

// A pixel of the window, as a word offset from the corner of a place in the
// screenshot, and its colour.
struct Sample {
    Point at;
    std::ptrdiff_t offset = 0;
    std::uint32_t colour = 0;
    long rarity = 0;
};

// The opaque pixels of `own` that differ from the screen with `own`'s corner
// at `at`; counting stops once it passes `limit`.
long missesAt(PixelView screen, PixelView own, Point at, long limit)
{
    long count = 0;
    for (int y = 0; y < own.height && count <= limit; ++y) {
        const std::uint32_t* o = own.row(y);
        const std::uint32_t* s = screen.row(at.y + y) + at.x;
        for (int x = 0; x < own.width; ++x)
            count += opaque(o[x]) && !sameColour(s[x], o[x]);
    }
    return count;
}

// A grid of the window's opaque pixels, those whose colours are rarest on
// the screen first: they reject most places at once.
std::vector<Sample> samplesOf(PixelView screen, PixelView own)
{
    std::vector<Sample> samples;
    const int step = std::max(1, std::min(own.width, own.height) / 24);
    for (int y = step / 2; y < own.height; y += step)
        for (int x = step / 2; x < own.width; x += step)
            if (const std::uint32_t c = own.row(y)[x]; opaque(c))
                samples.push_back({{x, y}, y * screen.stride + x, c | Opaque, 0});
    std::vector<std::uint32_t> colours;
    colours.reserve(samples.size());
    for (const Sample& s : samples)
        colours.push_back(s.colour);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    // How often each colour shows on a sparse grid of the screen.
    std::vector<long> seen(colours.size(), 0);
    for (int y = 0; y < screen.height; y += 8)
        for (int x = 0; x < screen.width; x += 8) {
            const std::uint32_t c = screen.row(y)[x] | Opaque;
            const auto it = std::lower_bound(colours.begin(), colours.end(), c);
            if (it != colours.end() && *it == c)
                ++seen[static_cast<std::size_t>(it - colours.begin())];
        }
    for (Sample& s : samples)
        s.rarity = seen[static_cast<std::size_t>(std::lower_bound(colours.begin(), colours.end(), s.colour) -
                                                 colours.begin())];
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.rarity < b.rarity; });
    // A second anchor away from the first, so that one small thing over the
    // window (a cursor) cannot cover both.
    const auto far = std::find_if(samples.begin() + 1, samples.end(), [&](const Sample& s) {
        return std::abs(s.at.x - samples.front().at.x) > 48 || std::abs(s.at.y - samples.front().at.y) > 48;
    });
    if (far != samples.end())
        std::rotate(samples.begin() + 1, far, far + 1);
    return samples;
}

}  // namespace

std::optional<Point> locateWindow(PixelView screen, PixelView own)
{
    if (own.width > screen.width || own.height > screen.height || own.width <= 0 || own.height <= 0)
        return std::nullopt;
    const std::vector<Sample> samples = samplesOf(screen, own);
    if (samples.size() < 16)
        return std::nullopt;
    const std::size_t allowedSampleMisses = samples.size() / 50;
    const long allowedMisses = static_cast<long>(own.width) * own.height / 50;
    const Sample& first = samples[0];
    const Sample& second = samples[1];
    // Near the true place a shift by a pixel or two still matches most
    // samples of plain areas: of the places that pass, the one whose every
    // opaque pixel matches best wins.
    std::optional<Point> best;
    long bestMisses = allowedMisses;
    auto consider = [&](const std::uint32_t* corner, int x, int y) {
        std::size_t missed = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (!sameColour(corner[samples[i].offset], samples[i].colour) && ++missed > allowedSampleMisses)
                return;
        const long all = missesAt(screen, own, {x, y}, bestMisses);
        if (all < bestMisses || (!best && all <= bestMisses)) {
            best = Point{x, y};
            bestMisses = all;
        }
    };
    // The true place matches one of the two anchors unless something covers
    // both; only then is every place tried.
    for (bool anchored : {true, false}) {
        for (int y = 0; y + own.height <= screen.height; ++y) {
            const std::uint32_t* row = screen.row(y);
            for (int x = 0; x + own.width <= screen.width; ++x) {
                const std::uint32_t* corner = row + x;
                if (anchored && !sameColour(corner[first.offset], first.colour) &&
                    !sameColour(corner[second.offset], second.colour))
                    continue;
                consider(corner, x, y);
            }
        }
        if (best)
            break;
    }
    return best;
}

// Halves, then quarters along each side, then the corners: a window mostly
// off the screen still shows a quarter or a corner of itself.
bool cutByScreenEdge(PixelView screen, PixelView own)
{
    const int w = own.width, h = own.height;
    if (w <= 0 || h <= 0)
        return false;
    struct Part {
        int left, top, width, height;
    };
    std::vector<Part> parts;
    for (const int share : {2, 4}) {
        const int pw = std::max(1, w / share), ph = std::max(1, h / share);
        parts.push_back({0, 0, pw, h});
        parts.push_back({w - pw, 0, pw, h});
        parts.push_back({0, 0, w, ph});
        parts.push_back({0, h - ph, w, ph});
    }
    const int cw = std::max(1, w / 2), ch = std::max(1, h / 2);
    for (const Point corner : {Point{0, 0}, Point{w - cw, 0}, Point{0, h - ch}, Point{w - cw, h - ch}})
        parts.push_back({corner.x, corner.y, cw, ch});
    for (const Part& part : parts) {
        const PixelView view{own.row(part.top) + part.left, part.width, part.height, own.stride};
        const std::optional<Point> at = locateWindow(screen, view);
        if (!at)
            continue;
        const int x = at->x - part.left, y = at->y - part.top;
        if (x < 0 || y < 0 || x + w > screen.width || y + h > screen.height)
            return true;
    }
    return false;
}

void keepSettledPixels(PixelRows own)
{
    // Decided on copies of the rows around each pixel, before any is cleared;
    // the rows beyond the edges are clear.
    auto copy = [&](int y) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(own.width), 0);
        if (y >= 0 && y < own.height)
            std::copy_n(own.row(y), own.width, out.begin());
        return out;
    };
    std::vector<std::uint32_t> above = copy(-1), here = copy(0), below = copy(1);
    for (int y = 0; y < own.height; ++y) {
        std::uint32_t* row = own.row(y);
        for (int x = 0; x < own.width; ++x) {
            const std::uint32_t c = here[static_cast<std::size_t>(x)];
            bool settled = opaque(c) && x > 0 && x + 1 < own.width;
            for (const std::vector<std::uint32_t>* r : {&above, &here, &below})
                for (int dx = -1; dx <= 1 && settled; ++dx)
                    settled = (*r)[static_cast<std::size_t>(x) + dx] == c;
            if (!settled)
                row[x] = 0;
        }
        above = std::move(here);
        here = std::move(below);
        below = copy(y + 2);
    }
}

Point resampledCorner(PixelView screen, PixelView own, Point near, double scale, int reach)
{
    std::vector<int> columns(static_cast<std::size_t>(std::max(own.width, 0)));
    for (int x = 0; x < own.width; ++x)
        columns[static_cast<std::size_t>(x)] = centreSample(x, scale);
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        long d = 0;
        for (const int shift : {0, 8, 16})
            d += std::abs(static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu));
        return d;
    };
    // A sample beyond the screen counts as far as any colour can be (3 x 255).
    constexpr long Beyond = 765;
    Point best = near;
    long bestSum = -1;
    int bestShift = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const Point corner{near.x + dx, near.y + dy};
            long sum = 0;
            for (int y = 0; y < own.height && (bestSum < 0 || sum <= bestSum); ++y) {
                const std::uint32_t* o = own.row(y);
                const int sy = corner.y + centreSample(y, scale);
                const std::uint32_t* shown = sy >= 0 && sy < screen.height ? screen.row(sy) : nullptr;
                for (int x = 0; x < own.width; ++x) {
                    if (!opaque(o[x]))
                        continue;
                    const int sx = corner.x + columns[static_cast<std::size_t>(x)];
                    sum += shown && sx >= 0 && sx < screen.width ? distance(shown[sx], o[x]) : Beyond;
                }
            }
            // Alike places: the nearer one.
            const int shift = std::abs(dx) + std::abs(dy);
            if (bestSum < 0 || sum < bestSum || (sum == bestSum && shift < bestShift)) {
                best = corner;
                bestSum = sum;
                bestShift = shift;
            }
        }
    return best;
}

int centreSample(int x, double scale) { return static_cast<int>(std::floor((x + 0.5) * scale)); }

}  // namespace fx
