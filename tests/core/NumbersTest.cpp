/*
 * Checks the number helpers: rounding floats to integers, writing floats as text, and strict
 * parsing of text into floats and ints. Most inputs sit in tables beside their expected results,
 * with single checks after them for NaN, infinities and saturation. The round-trip test joins the
 * two text directions by feeding the output of floatToString to parseFloat and comparing bits,
 * with a seeded Random supplying the inputs. The rounding and text tests change state that
 * outlives them, the rounding mode and the C locale, so both set it back before they end.
 */
#include "engine/core/Numbers.h"
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace engine;

TEST(Numbers, RoundsHalvesToEvenInEveryRoundingMode) {
    struct Case {
        float in;
        int out;
    };
    // A tie goes to the even neighbour: 54.5 to 54, 55.5 to 56. 2.4999998 and 2.5000002 are the
    // floats right beside 2.5, so they are no ties and go to 2 and 3. 0.49999997 and 8388609 catch
    // the shortcut of adding 0.5 and taking the floor: in float arithmetic those sums round up to
    // 1 and 8388610.
    const Case cases[] = {
        {54.5f, 54},
        {55.5f, 56},
        {-0.5f, 0},
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-1.5f, -2},
        {-2.5f, -2},
        {2.4999998f, 2},
        {2.5000002f, 3},
        {-2.5000002f, -3},
        {0.49999997f, 0},
        {99.99f, 100},
        {-7.0f, -7},
        {8388607.5f, 8388608},
        {8388609.0f, 8388609},
        {16777216.0f, 16777216},
        {0.0f, 0},
        {-0.0f, 0},
    };
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        // A helper that leans on the current mode fails here: std::nearbyint(2.5f) gives 3 under
        // FE_UPWARD, while the table wants 2.
        std::fesetround(mode);
        for (const Case& c : cases)
            EXPECT_EQ(roundToInt(c.in), c.out) << c.in << " in mode " << mode;
        EXPECT_EQ(floorToInt(-2.5f), -3);
        EXPECT_EQ(ceilToInt(-2.5f), -2);
        EXPECT_EQ(floorToInt(2.0f), 2);
        EXPECT_EQ(ceilToInt(2.1f), 3);
    }
    // The mode stays set for the thread, so it must go back before later code runs. The loop uses
    // EXPECT_, which carries on after a failure; an ASSERT_ would return early and skip this line.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(roundHalfEven(2.5f), 2.0f);
    EXPECT_EQ(roundHalfEven(-3.5f), -4.0f);
    // -0.0f == 0.0f holds, so an equality check could not see a lost sign.
    EXPECT_TRUE(std::signbit(roundHalfEven(-0.5f)));
    EXPECT_TRUE(std::isnan(roundHalfEven(std::nanf(""))));
    // A float this large has no fraction to round, and it is far beyond int, so the value cannot
    // take a detour through an integer.
    EXPECT_EQ(roundHalfEven(1e30f), 1e30f);
    // Out of the int range saturates rather than converting with undefined behaviour.
    EXPECT_EQ(roundToInt(3e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(roundToInt(-3e9f), std::numeric_limits<int>::min());
    EXPECT_EQ(floorToInt(-std::numeric_limits<float>::infinity()), std::numeric_limits<int>::min());
    EXPECT_EQ(ceilToInt(std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
    // NaN has no nearest limit to saturate to and gives 0.
    EXPECT_EQ(roundToInt(std::nanf("")), 0);
}

TEST(Numbers, FloatToTextIsShortestAndLocaleFree) {
    struct Case {
        float in;
        const char* out;
    };
    // Plain digits serve from 1e-5 up to below 1e15; outside that the text turns to an exponent of
    // at least two digits, so 1e-5 is "0.00001" but 9e-6 is "9E-06". Shortest means just enough
    // digits to find the same float again: 123456789 is stored as 123456792, and "123456790"
    // already leads back to it.
    const Case cases[] = {
        {75.0f, "75"},
        {37.5f, "37.5"},
        {1.4f, "1.4"},
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {-12.25f, "-12.25"},
        {1e-7f, "1E-07"},
        {1.5e-7f, "1.5E-07"},
        {1e-5f, "0.00001"},
        {1.25e-5f, "0.0000125"},
        {9e-6f, "9E-06"},
        {1e21f, "1E+21"},
        {1e15f, "1E+15"},
        {1e14f, "100000000000000"},
        {123456789.0f, "123456790"},
        {3.4028235e38f, "3.4028235E+38"},
        {1.4e-45f, "1E-45"},
        {16777216.0f, "16777216"},
        {0.3f, "0.3"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    // A comma-decimal locale must not leak into the text (checked where such a locale is installed).
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the text behind the returned pointer, so the name is
    // copied first.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases)
        EXPECT_EQ(floatToString(c.in), c.out);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, FloatTextReadsBackBitForBit) {
    Random r(11);
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        float f = std::bit_cast<float>(r.nextU32());
        // Infinities and NaNs are skipped because parseFloat refuses their text. They make up 1 in
        // 128 bit patterns, about 780 of the 100000, well within what the count at the end allows.
        if (!std::isfinite(f)) continue;
        float back = 0;
        std::string text = floatToString(f);
        ASSERT_TRUE(parseFloat(text, back)) << text;
        // Comparing bits also tells -0 from 0, which == would not.
        ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << text;
        ++checked;
    }
    // Ordinary magnitudes as well as random bit patterns (which are mostly huge or tiny).
    for (int i = 0; i < 20000; ++i) {
        float f = r.range(-1000.0f, 1000.0f);
        float back = 0;
        ASSERT_TRUE(parseFloat(floatToString(f), back));
        ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << floatToString(f);
    }
    EXPECT_GT(checked, 90000);
}

TEST(Numbers, ParsingIsStrict) {
    struct FloatCase {
        const char* text;
        bool ok;
        float value;
    };
    // The two ends of the exponent range differ: 1e-60 is too small for a float and is accepted as
    // zero, while 1e39 is too large and is refused.
    const FloatCase floats[] = {
        {"1.5", true, 1.5f},   {"+2", true, 2.0f},      {"-0.25", true, -0.25f}, {"1E+21", true, 1e21f},
        {"1e-7", true, 1e-7f}, {".5", true, 0.5f},      {"5.", true, 5.0f},      {"-0", true, -0.0f},
        {"1e-60", true, 0.0f}, {"", false, 0},          {" 1", false, 0},        {"1 ", false, 0},
        {"1,5", false, 0},     {"1.5x", false, 0},      {"++1", false, 0},       {"+-1", false, 0},
        {"-", false, 0},       {"+", false, 0},         {"nan", false, 0},       {"NaN", false, 0},
        {"inf", false, 0},     {"-Infinity", false, 0}, {"1e39", false, 0},      {"-1e39", false, 0},
        {"0x10", false, 0},    {"e5", false, 0},        {"1e", false, 0},        {"--1", false, 0},
    };
    for (const FloatCase& c : floats) {
        // 42 is no expected value in the table, so finding it afterwards shows that a refused text
        // left the output untouched.
        float out = 42.0f;
        EXPECT_EQ(parseFloat(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 42.0f) << '"' << c.text << '"';
    }
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    };
    const IntCase ints[] = {
        {"0", true, 0},
        {"+7", true, 7},
        {"-12", true, -12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int>::min()},
        {"2147483648", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
        {"0x1", false, 0},
        {"+-1", false, 0},
        {"+", false, 0},
        {"abc", false, 0},
    };
    for (const IntCase& c : ints) {
        int out = 42;
        EXPECT_EQ(parseInt(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 42) << '"' << c.text << '"';
    }
    // A view into a longer buffer reads only its own characters.
    std::string_view part = std::string_view("12345").substr(0, 2);
    int n = 0;
    // The character after the view is '3', not a NUL, so a reader that looks for a terminator
    // would return 12345.
    EXPECT_TRUE(parseInt(part, n));
    EXPECT_EQ(n, 12);
}
