/*
 * Converts twips to whole pixels and centres one length in another, raising a RuntimeError where a
 * result would wrap, be infinite or be undefined. The conversions differ in when they round and
 * whether they truncate, so swapping one for another can shift an edge by a pixel.
 */
#include "frame/units.h"

#include <cmath>
#include <limits>

#include "platform/errors.h"

namespace fx {

namespace {
[[noreturn]] void overflow() { throw RuntimeError(ErrorNumber::Overflow); }
[[noreturn]] void divisionByZero() { throw RuntimeError(ErrorNumber::DivisionByZero); }

template <typename Int>
Int roundTo(double x)
{
    if (std::isnan(x))
        overflow();
    const double r = std::nearbyint(x);  // the default rounding mode: halves to even
    // Checked after rounding: for 16 bits, 32767.4 passes as 32767, but 32767.5 rounds to 32768
    // and overflows.
    if (r < std::numeric_limits<Int>::min() || r > std::numeric_limits<Int>::max())
        overflow();
    return static_cast<Int>(r);
}
}  // namespace

void RoundToInt32Overflow() { overflow(); }
std::int16_t RoundToInt16(double x) { return roundTo<std::int16_t>(x); }

std::int32_t TwipsToPixels(double twips, double tpp)
{
    const std::int64_t t = RoundToInt32(twips);
    const std::int64_t p = RoundToInt32(tpp);
    if (p == 0)
        divisionByZero();
    // Done in 64 bits because -2147483648 / -1 does not fit in 32.
    const std::int64_t q = t / p;
    if (q > std::numeric_limits<std::int32_t>::max())
        overflow();
    return static_cast<std::int32_t>(q);
}

std::int32_t TwipsToPixelsRounded(double twips, double tpp) { return RoundToInt32(Divide(twips, tpp)); }

std::int32_t CentreOffset(std::int32_t outer, std::int32_t inner)
{
    const std::int64_t d = static_cast<std::int64_t>(outer) - inner;
    if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
        overflow();
    // Outer 400 and inner 301 give 49.5, so 50; inner 303 gives 48.5, so 48. An inner length
    // larger than the outer gives a negative offset.
    return RoundToInt32(static_cast<double>(d) / 2.0);
}

std::int32_t TwipsToScreenPixels(double twips, double tpp)
{
    if (tpp == std::nearbyint(tpp))
        return TwipsToPixels(twips, tpp);
    // A ten-thousandth of a pixel absorbs the rounding of lengths that were
    // whole pixels before they became single-precision twips.
    const double q = Divide(twips, tpp);
    // The nudge points away from zero on either side: 299.99995 becomes 300, while 299.9 stays
    // 299.
    return RoundToInt32(std::trunc(q + (q < 0 ? -1e-4 : 1e-4)));
}

double FiniteOrOverflow(double x)
{
    if (!std::isfinite(x))
        overflow();
    return x;
}

double Divide(double a, double b)
{
    if (b == 0) {
        // Zero or NaN over zero counts as overflow; any other value over zero is a division by
        // zero.
        if (a == 0 || std::isnan(a))
            overflow();
        divisionByZero();
    }
    return FiniteOrOverflow(a / b);
}

}  // namespace fx
