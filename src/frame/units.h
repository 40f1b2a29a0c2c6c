#pragma once
#include <cstdint>

// Conversions between twips (single-precision property values) and whole
// pixels. Results that leave their integer range raise the overflow error,
// divisions by zero the division-by-zero error. Needs no display.
namespace fx {

// Nearest, halves to even.
std::int16_t RoundToInt16(double x);
// The overflow error of RoundToInt32, out of line.
[[noreturn]] void RoundToInt32Overflow();
// Inline, as the punch rounds every edge of every run: a value in range is
// rounded by adding and taking away 1.5 * 2^52, which leaves the nearest
// integer (halves to even, the default rounding mode) where |x| < 2^51.
inline std::int32_t RoundToInt32(double x)
{
    // Exactly the values that round into range; NaN fails both.
    if (!(x >= -2147483648.5 && x < 2147483647.5))
        RoundToInt32Overflow();
    constexpr double Shift = 6755399441055744.0;
    return static_cast<std::int32_t>((x + Shift) - Shift);
}
// `twips` may be a double-precision intermediate; it is not narrowed first.
// Both operands rounded first, then integer division truncating toward zero:
// 14.4 twips per pixel count as 14.
std::int32_t TwipsToPixels(double twips, double tpp);
// The exact quotient, rounded once.
std::int32_t TwipsToPixelsRounded(double twips, double tpp);
// Half the 32-bit difference, rounded half to even.
std::int32_t CentreOffset(std::int32_t outer, std::int32_t inner);

// A floating-point quotient, raising the run-time errors instead of giving an
// infinite or undefined value.
double Divide(double a, double b);
// x itself, or the overflow error when x is infinite or not a number.
double FiniteOrOverflow(double x);

// As TwipsToPixels where the twips per pixel are a whole number; otherwise the
// exact quotient truncated, so that 7.5 (192 DPI) or 14.4 (100 DPI) twips per
// pixel are not taken as 8 or 14. Every fitted size, offset and capture size
// goes through this, so the fit fills and centres at any density.
std::int32_t TwipsToScreenPixels(double twips, double tpp);

}  // namespace fx
