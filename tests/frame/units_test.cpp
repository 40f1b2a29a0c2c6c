/*
 * Pins down how the unit conversions round, truncate and fail. A table of worked values comes
 * first, then a sweep that holds RoundToInt32 against std::nearbyint, then checks of the twips
 * conversions against each other and of the division errors. Failures arrive as a RuntimeError,
 * and the tests compare its number(), so a wrong kind of error fails as surely as a wrong result.
 */
#include "frame/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "platform/errors.h"

namespace fx {
namespace {

// The call is stored rather than its value, so a conversion that throws does so inside the test's
// try block and not while the table is being built.
struct Row {
    const char* name;
    std::function<std::int32_t()> call;
    std::optional<std::int32_t> result;  // none: the overflow error
};

// TwipsToPixels rounds both arguments to whole numbers and then truncates the quotient: 7000 at
// 14.4 is 7000 / 14 = 500. TwipsToPixelsRounded divides first and rounds once: 7000 / 14.4 =
// 486.11 gives 486. TwipsToScreenPixels matches the first only when the twips per pixel are whole:
// 29.6 at 15 becomes 30 / 15 = 2, where plain division would truncate 1.97 to 1. At 7.5 it keeps
// the fraction: 3322.5 / 7.5 = 443, not 3322 / 8 = 415. CentreOffset halves the difference and
// rounds ties to even: 7 gives 3.5, so 4, and 5 gives 2.5, so 2.
const Row worked[] = {
    {"RoundToInt32 of 2.5 goes to even 2", [] { return RoundToInt32(2.5); }, 2},
    {"RoundToInt32 of 3.5 goes to even 4", [] { return RoundToInt32(3.5); }, 4},
    {"RoundToInt32 of -2.5 goes to even -2", [] { return RoundToInt32(-2.5); }, -2},
    {"RoundToInt32 of 422.67 is nearest 423", [] { return RoundToInt32(422.67); }, 423},
    {"RoundToInt32 of 2147483647.5 overflows", [] { return RoundToInt32(2147483647.5); }, std::nullopt},
    {"RoundToInt16 of 32767.4 is 32767", [] { return RoundToInt16(32767.4); }, 32767},
    {"RoundToInt16 of 32767.5 overflows", [] { return RoundToInt16(32767.5); }, std::nullopt},
    {"TwipsToPixels of 6340 at 15 truncates to 422", [] { return TwipsToPixels(6340.0f, 15.0f); }, 422},
    {"TwipsToPixels of 22.5 rounds the twips to 22 first", [] { return TwipsToPixels(22.5f, 15.0f); }, 1},
    {"TwipsToPixels at 14.4 divides by 14", [] { return TwipsToPixels(7000.0f, 14.4f); }, 500},
    {"TwipsToPixels truncates toward zero", [] { return TwipsToPixels(-7.0f, 2.0f); }, -3},
    {"TwipsToPixelsRounded of 6340 at 15 is 423", [] { return TwipsToPixelsRounded(6340.0f, 15.0f); }, 423},
    {"TwipsToPixelsRounded of 37.5 at 15 goes to even 2", [] { return TwipsToPixelsRounded(37.5f, 15.0f); }, 2},
    {"TwipsToPixelsRounded at 14.4 rounds 486.11", [] { return TwipsToPixelsRounded(7000.0f, 14.4f); }, 486},
    {"CentreOffset of 7 goes to 4", [] { return CentreOffset(429, 422); }, 4},
    {"CentreOffset of 189 goes to 94", [] { return CentreOffset(317, 128); }, 94},
    {"CentreOffset of 5 goes to 2", [] { return CentreOffset(8, 3); }, 2},
    {"CentreOffset of -3 goes to -2", [] { return CentreOffset(10, 13); }, -2},
    {"CentreOffset of a difference beyond 32 bits overflows", [] { return CentreOffset(2147483647, -2147483647 - 1); },
     std::nullopt},
    {"RoundToInt32 of not-a-number overflows", [] { return RoundToInt32(std::nan("")); }, std::nullopt},
    {"TwipsToScreenPixels at whole twips per pixel is TwipsToPixels", [] { return TwipsToScreenPixels(29.6, 15); }, 2},
    {"TwipsToScreenPixels at 7.5 does not take it as 8", [] { return TwipsToScreenPixels(3322.5f, 7.5f); }, 443},
    {"TwipsToScreenPixels at 14.4 does not take it as 14", [] { return TwipsToScreenPixels(6336.0f, 14.4f); }, 440},
    {"TwipsToScreenPixels truncates a fraction of a pixel", [] { return TwipsToScreenPixels(3326.0f, 7.5f); }, 443},
};

TEST(Units, WorkedValues)
{
    for (const Row& row : worked) {
        SCOPED_TRACE(row.name);
        if (row.result) {
            EXPECT_EQ(row.call(), *row.result);
        } else {
            try {
                row.call();
                // Reached only when the call returned normally.
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.number(), ErrorNumber::Overflow);
            }
        }
    }
}

// RoundToInt32 adds and takes away a constant instead of asking the library
// to round: the same integers as std::nearbyint, and the error exactly where
// that leaves the range, at the edges, at halves and on random values.
TEST(Units, RoundToInt32IsNearbyintWithinRange)
{
    // The range is tested on the rounded double, before the cast, because casting an out-of-range
    // double to an integer is undefined. NaN needs its own test, as it compares false with both
    // bounds.
    const auto expected = [](double x) -> std::optional<std::int32_t> {
        const double r = std::nearbyint(x);
        if (std::isnan(x) || r < std::numeric_limits<std::int32_t>::min() ||
            r > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(r);
    };
    const auto actual = [](double x) -> std::optional<std::int32_t> {
        try {
            return RoundToInt32(x);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrorNumber::Overflow);
            return std::nullopt;
        }
    };
    // Ties decide the edges: 2147483647.5 goes to even 2147483648 and overflows, while
    // -2147483648.5 goes to even -2147483648 and fits. 0.49999999999999994 is the largest double
    // below one half; adding 0.5 and taking the floor would wrongly give 1.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -1.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  2147483646.5,
                                  2147483647.0,
                                  2147483647.4999998,
                                  2147483647.5,
                                  2147483648.0,
                                  -2147483647.5,
                                  -2147483648.0,
                                  -2147483648.5,
                                  -2147483648.5000005,
                                  -2147483649.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 rng(11);
    // Wider than the 32-bit range on both sides, so the sweep reaches the error path as well.
    std::uniform_real_distribution<double> wide(-3e9, 3e9);
    std::uniform_int_distribution<int> whole(-40000, 40000);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(wide(rng));
        // Halves and near-halves as the punch's sums make them from a float offset.
        const float offset = static_cast<float>(whole(rng)) / 4.0f + 0.125f * static_cast<float>(i % 5);
        values.push_back(static_cast<double>(whole(rng)) + offset + 4 + 2);
    }
    for (const double x : values) {
        SCOPED_TRACE(x);
        EXPECT_EQ(actual(x), expected(x));
    }
}

TEST(Units, BothConversionsAgreeOnWholeMultiplesAt96Dpi)
{
    for (int pixels : {0, 1, 2, 317, 429, 1919}) {
        SCOPED_TRACE(pixels);
        // Whole multiples of 15 this small are exact in a float and leave no fraction to truncate
        // or round.
        const float twips = static_cast<float>(pixels * 15);
        EXPECT_EQ(TwipsToPixels(twips, 15.0f), pixels);
        EXPECT_EQ(TwipsToPixelsRounded(twips, 15.0f), pixels);
    }
}

TEST(Units, At14Point4TwipsPerPixelTruncatingGivesMorePixels)
{
    // Dividing by 14 instead of 14.4 gains more than truncation loses: 1440 gives 102 against 100.
    for (float twips : {1440.0f, 4755.0f, 6435.0f, 7000.0f}) {
        SCOPED_TRACE(twips);
        EXPECT_GT(TwipsToPixels(twips, 14.4f), TwipsToPixelsRounded(twips, 14.4f));
    }
}

TEST(Units, DivisionErrors)
{
    auto number = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    };
    // The divisor 0.4 is rounded to 0 before the division.
    EXPECT_EQ(number([] { TwipsToPixels(100.0f, 0.4f); }), ErrorNumber::DivisionByZero);
    EXPECT_EQ(number([] { TwipsToPixelsRounded(100.0f, 0.0f); }), ErrorNumber::DivisionByZero);
    // Zero over zero is reported as an overflow, unlike a nonzero value over zero.
    EXPECT_EQ(number([] { TwipsToPixelsRounded(0.0f, 0.0f); }), ErrorNumber::Overflow);
    EXPECT_EQ(number([] { Divide(1e308, 1e-308); }), ErrorNumber::Overflow);
}

}  // namespace
}  // namespace fx
