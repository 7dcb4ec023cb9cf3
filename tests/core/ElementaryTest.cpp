/*
 * Compares the engine's emath functions with references computed in long double and measures the
 * error in units of the result's last place. Random arguments come from a generator with a fixed
 * seed, so a failing input returns on the next run, while tables of fixed cases cover infinities,
 * NaN, signed zeros and the ends of the range. Each case pairs the engine's function with its
 * reference; ulps scores accuracy, and sameBits compares results whose sign of zero matters. The
 * final tests check where the process finds the C names of these functions, and that its qsort is
 * stable.
 */
#include "engine/core/Elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace engine;

namespace {

using LD = long double;
constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr double kDInf = std::numeric_limits<double>::infinity();
// A table row that expects this accepts whichever NaN comes back, since sameBits treats all NaNs
// as equal.
constexpr float kFNaN = std::numeric_limits<float>::quiet_NaN();

// Distance from the exact value in units of T's last place at that value.
template <class T>
LD ulps(T got, LD want) {
    // Where the reference is NaN, a NaN result scores 0 and anything else 1e30, far above the
    // bounds the tests use.
    if (std::isnan(want)) return std::isnan(got) ? 0 : 1e30L;
    // For float, an exact 1e39 converts to infinity, so an infinite result scores 0; an exact 1e38
    // stays finite and the same result scores 1e30. The comparison also catches an infinity of the
    // wrong sign.
    if (std::isinf(got)) return got == T(want) ? 0 : 1e30L; // overflow where the exact value rounds to it
    if (std::isinf(want)) return 1e30L;
    int e = 0;
    // frexp writes want as m * 2^e with m in [0.5, 1), the same convention as min_exponent and
    // digits. For a float near 1 from above, e is 1 and the unit is 2^(1 - 24) = 2^-23.
    std::frexp(want, &e);
    int lowest = std::numeric_limits<T>::min_exponent;
    // Below the normal range the spacing stops shrinking, so the exponent is held at min_exponent.
    // For float that is -125, giving 2^(-125 - 24) = 2^-149, the smallest subnormal; without the
    // limit, tiny results would be measured in units finer than float has.
    LD ulp = std::ldexp(LD(1), std::max(e, lowest) - std::numeric_limits<T>::digits);
    return std::fabs(LD(got) - want) / ulp;
}

// Source of the random arguments. All methods draw from the one rng, so the order of calls is part
// of the sequence: adding or dropping a draw shifts every argument after it.
struct Inputs {
    std::mt19937_64 rng{20261225};
    // Even over the interval, so small magnitudes are rare: of the draws from (-5000, 5000) about
    // one in 5000 lies within 1 of zero. Use spread to reach those.
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    double uniformD(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    // Magnitudes spread evenly over exponents [lo, hi), random sign.
    double spread(int lo, int hi) {
        double m = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
        // The integer distribution includes both ends, hence hi - 1: spread(-30, 128) draws
        // exponents up to 127, the largest a finite float has.
        int e = std::uniform_int_distribution<int>(lo, hi - 1)(rng);
        // Below exponent -1022 ldexp rounds into the subnormals, so a low lo such as -1074 reaches
        // the smallest double.
        return (rng() & 1 ? -1 : 1) * std::ldexp(m, e);
    }
    // Infinities and NaNs are the patterns whose exponent bits are all ones, 1 in 256, so the loop
    // seldom repeats.
    float anyFloat() { // every finite float pattern equally likely
        for (;;) {
            std::uint32_t b = std::uint32_t(rng());
            float f;
            // Copies the bit pattern as it is; a cast would convert the number, and reading the
            // integer through a float pointer is undefined.
            std::memcpy(&f, &b, 4);
            if (std::isfinite(f)) return f;
        }
    }
};

// One function with its reference and its arguments. ours works in float, exact evaluates the same
// function in long double, and input draws from a range suited to the function.
struct FloatCase {
    const char* name;
    std::function<float(float)> ours;
    std::function<LD(LD)> exact;
    std::function<float(Inputs&)> input;
};

// Arguments per table entry. The double test takes four times as many, shared by five kinds of
// argument, which makes 48000 of each.
constexpr int kSamples = 60000;

} // namespace

TEST(Elementary, FloatFunctionsRoundWithinHalfAUnitOverManyInputs) {
    // Mixes the first periods, some 800 periods either way, exponents up to the top of float, and
    // arbitrary patterns. Huge arguments test the reduction by pi hardest: neighbouring floats
    // near 2^127 are 2^104 apart, so many digits of pi are needed to find the place within a
    // period.
    auto trigInput = [](Inputs& in) {
        switch (in.rng() % 4) {
        case 0:
            return in.uniform(-8, 8);
        case 1:
            return in.uniform(-5000, 5000);
        case 2:
            return float(in.spread(-30, 128));
        default:
            return in.anyFloat();
        }
    };
    // Arguments for asin and acos, held within [-1, 1] because both are NaN outside it.
    auto unit = [](Inputs& in) {
        switch (in.rng() % 3) {
        case 0:
            return in.uniform(-1, 1);
        case 1:
            // Stays within 2^-12 of 1 or -1, where the slope of asin and acos grows without limit
            // and a small slip in the argument becomes a large one in the result.
            return (in.rng() & 1 ? -1.0f : 1.0f) * (1.0f - float(std::ldexp(in.uniformD(0, 1), -12)));
        default:
            return float(in.spread(-40, 0));
        }
    };
    // Clears the sign for the logarithms. Subnormals stay in, and a zero gives -inf on both sides,
    // which ulps scores as 0.
    auto positive = [](Inputs& in) { return std::fabs(in.anyFloat()); };
    // The ranges for exp and exp2 reach both ends of float's results: exp overflows above about
    // 88.72 and rounds to zero below about -103.97, and exp2 is sampled from -150 to 128.
    std::vector<FloatCase> cases = {
        {"sin", [](float x) { return emath::sin(x); }, [](LD x) { return std::sin(x); }, trigInput},
        {"cos", [](float x) { return emath::cos(x); }, [](LD x) { return std::cos(x); }, trigInput},
        {"sincos.sin",
         [](float x) {
             // sincos delivers both results through references, so this entry keeps the sine and
             // the next one the cosine. Both see the same arguments as the plain sin and cos
             // entries, since each entry restarts the generator.
             float s, c;
             emath::sincos(x, s, c);
             return s;
         },
         [](LD x) { return std::sin(x); }, trigInput},
        {"sincos.cos",
         [](float x) {
             float s, c;
             emath::sincos(x, s, c);
             return c;
         },
         [](LD x) { return std::cos(x); }, trigInput},
        {"tan", [](float x) { return emath::tan(x); }, [](LD x) { return std::tan(x); }, trigInput},
        {"asin", [](float x) { return emath::asin(x); }, [](LD x) { return std::asin(x); }, unit},
        {"acos", [](float x) { return emath::acos(x); }, [](LD x) { return std::acos(x); }, unit},
        {"atan", [](float x) { return emath::atan(x); }, [](LD x) { return std::atan(x); },
         [](Inputs& in) { return in.anyFloat(); }},
        {"exp", [](float x) { return emath::exp(x); }, [](LD x) { return std::exp(x); },
         [](Inputs& in) { return in.uniform(-104, 89); }},
        {"exp2", [](float x) { return emath::exp2(x); }, [](LD x) { return std::exp2(x); },
         [](Inputs& in) { return in.rng() & 1 ? in.uniform(-150, 128) : float(in.spread(-40, 7)); }},
        {"log", [](float x) { return emath::log(x); }, [](LD x) { return std::log(x); }, positive},
        {"log2", [](float x) { return emath::log2(x); }, [](LD x) { return std::log2(x); }, positive},
        {"cbrt", [](float x) { return emath::cbrt(x); }, [](LD x) { return std::cbrt(x); },
         [](Inputs& in) { return in.anyFloat(); }},
    };
    for (auto& c : cases) {
        // A new generator for each function, so that adding or moving a table entry leaves the
        // arguments of the others unchanged.
        Inputs in;
        LD worst = 0;
        float worstAt = 0;
        for (int i = 0; i < kSamples; ++i) {
            float x = c.input(in);
            // Widening x to long double is exact, so both sides evaluate the very same number.
            LD e = ulps(c.ours(x), c.exact(LD(x)));
            if (e > worst) worst = e, worstAt = x;
        }
        EXPECT_LE(worst, 0.501L) << c.name << " at " << worstAt;
        // Goes into the test report even on success, which shows how close each function comes to
        // the bound.
        RecordProperty(std::string("max_ulp_") + c.name, std::to_string(double(worst)));
    }
}

// Works like the test of one argument, except that each sample is asserted as it is drawn, so the
// first bad pair ends the test and is printed.
TEST(Elementary, FloatFunctionsOfTwoArgumentsRoundWithinHalfAUnit) {
    // input returns the pair in the order the function takes it, which for atan2 means y before x.
    struct Case {
        const char* name;
        std::function<float(float, float)> ours;
        std::function<LD(LD, LD)> exact;
        std::function<std::pair<float, float>(Inputs&)> input;
    };
    std::vector<Case> cases = {
        {"atan2", [](float y, float x) { return emath::atan2(y, x); },
         [](LD y, LD x) { return std::atan2(y, x); },
         [](Inputs& in) {
             // Sign and exponent are independent for the two arguments, so the pairs cover all
             // four quadrants and ratios from 2^-120 to 2^120.
             return std::pair{float(in.spread(-60, 60)), float(in.spread(-60, 60))};
         }},
        {"hypot", [](float x, float y) { return emath::hypot(x, y); },
         [](LD x, LD y) { return std::sqrt(x * x + y * y); },
         [](Inputs& in) {
             return std::pair{float(in.spread(-60, 60)), float(in.spread(-60, 60))};
         }},
        {"pow", [](float x, float y) { return emath::pow(x, y); }, [](LD x, LD y) { return std::pow(x, y); },
         [](Inputs& in) {
             // The ranges keep the results within float's normal range: the largest are about
             // (2^20)^6 = 2^120 in the first kind, 4^60 = 2^120 in the second and 10^30 in the
             // third.
             switch (in.rng() % 3) {
             case 0:
                 // The exponents here have fractions, for which a negative base gives NaN, so the
                 // base loses its sign.
                 return std::pair{std::fabs(float(in.spread(-20, 20))), in.uniform(-6, 6)};
             case 1:
                 return std::pair{in.uniform(0.25f, 4.0f), in.uniform(-60, 60)};
             default: // negative bases with integer powers
                 // The cast to int drops the fraction, turning -2.7 into -2, because a negative
                 // base has a real power here only for whole exponents.
                 return std::pair{-in.uniform(0.1f, 10.0f), float(int(in.uniform(-30, 30)))};
             }
         }},
    };
    for (auto& c : cases) {
        Inputs in;
        LD worst = 0;
        for (int i = 0; i < kSamples; ++i) {
            auto [a, b] = c.input(in);
            LD e = ulps(c.ours(a, b), c.exact(LD(a), LD(b)));
            if (e > worst) worst = e;
            ASSERT_LE(e, 0.501L) << c.name << "(" << a << ", " << b << ")";
        }
        RecordProperty(std::string("max_ulp_") + c.name, std::to_string(double(worst)));
    }
}

// One loop serves four functions: sin and cos share an argument whose kind depends on i, and atan2
// and atan use a separate random pair. An error below one unit normally leaves just the two
// doubles on either side of the exact value.
TEST(Elementary, DoubleFunctionsStayWithinOneUnitIncludingHugeAndNearMultiplesOfHalfPi) {
    Inputs in;
    auto argument = [&](int i) -> double {
        switch (i % 5) {
        case 0:
            return in.uniformD(-10, 10);
        case 1:
            return in.uniformD(-0x1p20, 0x1p20);
        case 2:
            // Reaches exponent 1023, the top of double, where one step between neighbouring
            // doubles spans a vast number of periods.
            return in.spread(-40, 1024);
        case 3: { // next to k pi/2, where reduction cancels most bits
            double k = std::floor(in.uniformD(1, 0x1p20));
            // Rounds k pi/2 from long double to the nearest double, so either sin or cos is close
            // to zero and its value consists mostly of the digits that the rounding cut off.
            double x = double(k * (std::acos(-1.0L) / 2));
            // n starts between -2 and 2 and moves one nearer to zero at each step, so x ends up to
            // two doubles away from the rounded multiple, or on it when n is 0.
            for (int n = int(in.rng() % 5) - 2; n; n += n > 0 ? -1 : 1)
                x = std::nextafter(x, n > 0 ? kDInf : -kDInf);
            return x;
        }
        default:
            // Tiny arguments down to the smallest subnormal, where sin(x) is nearly x and cos(x)
            // nearly 1.
            return in.spread(-1074, -20);
        }
    };
    LD worstSin = 0, worstCos = 0, worstAtan2 = 0, worstAtan = 0;
    for (int i = 0; i < 4 * kSamples; ++i) {
        double x = argument(i);
        LD es = ulps(emath::sin(x), std::sin(LD(x))), ec = ulps(emath::cos(x), std::cos(LD(x)));
        // hexfloat prints the argument without rounding, so the failing double can be entered
        // again exactly.
        ASSERT_LT(es, 1.0L) << "sin(" << std::hexfloat << x << ")";
        ASSERT_LT(ec, 1.0L) << "cos(" << std::hexfloat << x << ")";
        worstSin = std::max(worstSin, es);
        worstCos = std::max(worstCos, ec);
        double y = in.spread(-300, 300), z = in.spread(-300, 300);
        // Independent exponents seldom match, so every seventh pair gets z within a tenth of y and
        // with the same sign, which puts the angle near pi/4, or near -3 pi/4 when both are
        // negative.
        if (i % 7 == 0) z = y * in.uniformD(0.9, 1.1); // near the diagonals
        LD ea = ulps(emath::atan2(y, z), std::atan2(LD(y), LD(z)));
        ASSERT_LT(ea, 1.0L) << "atan2(" << std::hexfloat << y << ", " << z << ")";
        worstAtan2 = std::max(worstAtan2, ea);
        LD et = ulps(emath::atan(y), std::atan(LD(y)));
        ASSERT_LT(et, 1.0L) << "atan(" << std::hexfloat << y << ")";
        worstAtan = std::max(worstAtan, et);
    }
    RecordProperty("max_ulp_sin", std::to_string(double(worstSin)));
    RecordProperty("max_ulp_cos", std::to_string(double(worstCos)));
    RecordProperty("max_ulp_atan2", std::to_string(double(worstAtan2)));
    RecordProperty("max_ulp_atan", std::to_string(double(worstAtan)));
}

namespace {
// Equality that tells -0 from +0, which == does not, and that takes two NaNs as equal whatever
// their sign or payload.
bool sameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 4) == 0;
}
bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 8) == 0;
}
} // namespace

TEST(Elementary, SpecialValuesFollowTheCLibraryRules) {
    // Each constant is computed in long double and rounded once, so the rows that use it ask for
    // the correctly rounded float.
    const float pi = float(std::acos(-1.0L)), halfPi = float(std::acos(-1.0L) / 2),
                quarter = float(std::acos(-1.0L) / 4);
    // Every got is computed while the table is built. In the pow rows an odd whole exponent keeps
    // the sign of a negative base and an even one drops it; 2^25 is even, hence +inf for pow(-2,
    // 2^25). pow(1, NaN), pow(NaN, 0) and hypot(NaN, inf) are not NaN, because the other argument
    // alone settles the result.
    struct Case {
        const char* what;
        float got, want;
    } cases[] = {
        {"sin(-0)", emath::sin(-0.0f), -0.0f},
        {"sin(inf)", emath::sin(kFInf), kFNaN},
        {"cos(-inf)", emath::cos(-kFInf), kFNaN},
        {"cos(NaN)", emath::cos(kFNaN), kFNaN},
        {"cos(0)", emath::cos(0.0f), 1.0f},
        {"tan(-0)", emath::tan(-0.0f), -0.0f},
        {"tan(inf)", emath::tan(kFInf), kFNaN},
        {"asin(-0)", emath::asin(-0.0f), -0.0f},
        {"asin(1)", emath::asin(1.0f), halfPi},
        {"asin(1.5)", emath::asin(1.5f), kFNaN},
        {"acos(1)", emath::acos(1.0f), 0.0f},
        {"acos(-1)", emath::acos(-1.0f), pi},
        {"acos(-2)", emath::acos(-2.0f), kFNaN},
        {"atan(-inf)", emath::atan(-kFInf), -halfPi},
        {"atan(-0)", emath::atan(-0.0f), -0.0f},
        {"atan2(-0, +0)", emath::atan2(-0.0f, 0.0f), -0.0f},
        {"atan2(+0, -0)", emath::atan2(0.0f, -0.0f), pi},
        {"atan2(-0, -1)", emath::atan2(-0.0f, -1.0f), -pi},
        {"atan2(1, -0)", emath::atan2(1.0f, -0.0f), halfPi},
        {"atan2(-inf, inf)", emath::atan2(-kFInf, kFInf), -quarter},
        {"atan2(inf, -inf)", emath::atan2(kFInf, -kFInf), float(3 * std::acos(-1.0L) / 4)},
        {"atan2(1, -inf)", emath::atan2(1.0f, -kFInf), pi},
        {"atan2(-1, inf)", emath::atan2(-1.0f, kFInf), -0.0f},
        {"atan2(NaN, 1)", emath::atan2(kFNaN, 1.0f), kFNaN},
        {"atan2(1e38, 1e-38)", emath::atan2(1e38f, 1e-38f), halfPi},
        {"exp(-inf)", emath::exp(-kFInf), 0.0f},
        {"exp(inf)", emath::exp(kFInf), kFInf},
        {"exp(NaN)", emath::exp(kFNaN), kFNaN},
        {"exp(0)", emath::exp(0.0f), 1.0f},
        {"exp(89)", emath::exp(89.0f), kFInf},
        {"exp(-104)", emath::exp(-104.0f), 0.0f},
        {"exp2(-149)", emath::exp2(-149.0f), std::numeric_limits<float>::denorm_min()},
        {"exp2(10)", emath::exp2(10.0f), 1024.0f},
        {"log(0)", emath::log(0.0f), -kFInf},
        {"log(-0)", emath::log(-0.0f), -kFInf},
        {"log(-1)", emath::log(-1.0f), kFNaN},
        {"log(1)", emath::log(1.0f), 0.0f},
        {"log(inf)", emath::log(kFInf), kFInf},
        {"log2(2^-149)", emath::log2(std::numeric_limits<float>::denorm_min()), -149.0f},
        {"log2(1024)", emath::log2(1024.0f), 10.0f},
        {"pow(NaN, 0)", emath::pow(kFNaN, 0.0f), 1.0f},
        {"pow(1, NaN)", emath::pow(1.0f, kFNaN), 1.0f},
        {"pow(2, NaN)", emath::pow(2.0f, kFNaN), kFNaN},
        {"pow(-1, inf)", emath::pow(-1.0f, kFInf), 1.0f},
        {"pow(0.5, inf)", emath::pow(0.5f, kFInf), 0.0f},
        {"pow(0.5, -inf)", emath::pow(0.5f, -kFInf), kFInf},
        {"pow(2, -inf)", emath::pow(2.0f, -kFInf), 0.0f},
        {"pow(-0, -3)", emath::pow(-0.0f, -3.0f), -kFInf},
        {"pow(-0, -2)", emath::pow(-0.0f, -2.0f), kFInf},
        {"pow(-0, 3)", emath::pow(-0.0f, 3.0f), -0.0f},
        {"pow(-0, 0.5)", emath::pow(-0.0f, 0.5f), 0.0f},
        {"pow(-inf, 3)", emath::pow(-kFInf, 3.0f), -kFInf},
        {"pow(-inf, -3)", emath::pow(-kFInf, -3.0f), -0.0f},
        {"pow(-inf, 2)", emath::pow(-kFInf, 2.0f), kFInf},
        {"pow(inf, -1)", emath::pow(kFInf, -1.0f), 0.0f},
        {"pow(-2, 0.5)", emath::pow(-2.0f, 0.5f), kFNaN},
        {"pow(-2, 3)", emath::pow(-2.0f, 3.0f), -8.0f},
        {"pow(-2, 2^25)", emath::pow(-2.0f, 0x1p25f), kFInf},
        {"pow(2, 10)", emath::pow(2.0f, 10.0f), 1024.0f},
        {"pow(10, 2)", emath::pow(10.0f, 2.0f), 100.0f},
        {"pow(2, 200)", emath::pow(2.0f, 200.0f), kFInf},
        {"pow(2, -200)", emath::pow(2.0f, -200.0f), 0.0f},
        {"cbrt(-27)", emath::cbrt(-27.0f), -3.0f},
        {"cbrt(-0)", emath::cbrt(-0.0f), -0.0f},
        {"cbrt(-inf)", emath::cbrt(-kFInf), -kFInf},
        {"hypot(NaN, inf)", emath::hypot(kFNaN, kFInf), kFInf},
        {"hypot(3, 4)", emath::hypot(3.0f, 4.0f), 5.0f},
        {"hypot(3e38, 3e38)", emath::hypot(3e38f, 3e38f), kFInf},
    };
    // EXPECT goes on after a failure, so one wrong row does not hide the rest.
    for (auto& c : cases)
        EXPECT_TRUE(sameBits(c.got, c.want)) << c.what << ": " << c.got << ", want " << c.want;

    // The double rows include sin(1e-300), which must return its argument since the next term,
    // x^3/6, lies far below the last place. The value for DBL_MAX comes from the long double sine,
    // rounded to double.
    struct DCase {
        const char* what;
        double got, want;
    } doubles[] = {
        {"sin(-0)", emath::sin(-0.0), -0.0},
        {"sin(-inf)", emath::sin(-kDInf), std::nan("")},
        {"cos(inf)", emath::cos(kDInf), std::nan("")},
        {"sin(1e-300)", emath::sin(1e-300), 1e-300},
        {"sin(DBL_MAX)", emath::sin(std::numeric_limits<double>::max()),
         double(std::sin(LD(std::numeric_limits<double>::max())))},
        {"atan2(-0, -0)", emath::atan2(-0.0, -0.0), -double(std::acos(-1.0L))},
        {"atan2(1e308, -1e-308)", emath::atan2(1e308, -1e-308), double(std::acos(-1.0L) / 2)},
        {"atan(inf)", emath::atan(kDInf), double(std::acos(-1.0L) / 2)},
    };
    for (auto& c : doubles)
        EXPECT_TRUE(sameBits(c.got, c.want)) << c.what << ": " << c.got << ", want " << c.want;
}

// Compares bits and allows no tolerance: a reduction that rounds differently for the two signs
// would fail here even if both results were accurate.
TEST(Elementary, OddAndEvenFunctionsAreExactlySymmetric) {
    Inputs in;
    for (int i = 0; i < 20000; ++i) {
        float x = i % 2 ? in.uniform(0, 100) : float(in.spread(-30, 100));
        // spread gives a random sign; dropping it makes x the positive side and -x the negative
        // one.
        x = std::fabs(x);
        EXPECT_TRUE(sameBits(emath::sin(-x), -emath::sin(x))) << x;
        EXPECT_TRUE(sameBits(emath::cos(-x), emath::cos(x))) << x;
        EXPECT_TRUE(sameBits(emath::tan(-x), -emath::tan(x))) << x;
        EXPECT_TRUE(sameBits(emath::atan(-x), -emath::atan(x))) << x;
        // d may have either sign, which does no harm because -d is then simply the other side.
        double d = in.spread(-30, 1000);
        EXPECT_TRUE(sameBits(emath::sin(-d), -emath::sin(d))) << d;
        EXPECT_TRUE(sameBits(emath::cos(-d), emath::cos(d))) << d;
    }
}

// The program answers the C library's float names itself: the process's lookup (the one the
// physics and navigation libraries' calls go through, see tests/physics) finds them in the engine.
TEST(Elementary, TheCLibraryFloatNamesAreTheEngines) {
    for (const char* name : {"sinf", "cosf", "sincosf", "tanf", "asinf", "acosf", "atanf", "atan2f", "expf",
                             "exp2f", "logf", "log2f", "powf", "qsort"}) {
        // RTLD_DEFAULT searches the loaded objects in the usual order, so f is the definition that
        // a library's own reference to the name would normally get.
        void* f = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(f, nullptr) << name;
        Dl_info info{};
        // dladdr returns 0 if no loaded object holds the address; otherwise dli_fname is the path
        // of the one that does.
        ASSERT_NE(dladdr(f, &info), 0) << name;
        std::string from = info.dli_fname;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime intercepts a few of these and forwards to the next definition in
        // the lookup order, the engine's: the values below check that the chain ends in ours.
        if (from.find("libasan") != std::string::npos) continue;
#endif
        EXPECT_NE(from.find("libengine_core"), std::string::npos) << name << " comes from " << from;
    }
    using SinCos = void (*)(float, float*, float*);
    // Calls go through the address just looked up, since the compiler may fold a direct call with
    // constant arguments and never reach the library.
    auto sincosf = reinterpret_cast<SinCos>(dlsym(RTLD_DEFAULT, "sincosf"));
    for (float x : {0.5f, 3.0f, 1e4f, 1e30f, -7.25f}) {
        float s = 0, c = 0;
        sincosf(x, &s, &c);
        EXPECT_TRUE(sameBits(s, emath::sin(x)) && sameBits(c, emath::cos(x))) << x;
    }
    using Fn = float (*)(float);
    auto sinf = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "sinf"));
    EXPECT_TRUE(sameBits(sinf(1e30f), emath::sin(1e30f)));
}

// The program's qsort keeps equal elements in their order, so every platform sorts alike.
TEST(Elementary, QsortIsStable) {
    // order records the position before the sort. The comparison ignores it, so it can show
    // whether equal keys changed places.
    struct Item {
        int key, order;
    };
    // Covers the empty, single and two-element arrays. With only five different keys, seven or
    // more elements must contain equal ones.
    for (size_t n : {0u, 1u, 2u, 7u, 100u, 1001u}) {
        std::vector<Item> items(n);
        std::mt19937 rng{unsigned(n)};
        for (size_t i = 0; i < n; ++i)
            items[i] = {int(rng() % 5), int(i)};
        ::qsort(items.data(), n, sizeof(Item), [](const void* a, const void* b) {
            int x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
            // Gives -1, 0 or 1 without the overflow that subtracting two distant ints could cause.
            return (x > y) - (x < y);
        });
        // Checking neighbours is enough: if every adjacent pair is in order, so is the whole
        // array.
        for (size_t i = 1; i < n; ++i) {
            ASSERT_LE(items[i - 1].key, items[i].key) << n;
            if (items[i - 1].key == items[i].key) {
                ASSERT_LT(items[i - 1].order, items[i].order) << n;
            }
        }
    }
}
