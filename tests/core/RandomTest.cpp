/*
 * Checks the random generator: a seed fixes its sequence, draws stay within their ranges, and
 * shapes, rotations, colours and guids have the right form. The tests create their own generators
 * from fixed seeds, so they do not depend on each other's draws and a failure can be repeated.
 * Exact limits are asserted on every draw, while spread is judged from many draws together, by
 * counting distinct values, tracking extremes or averaging directions.
 */
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace engine;

TEST(Random, SameSeedSameSequence) {
    Random a(12345);
    Random b(12345);
    Random c(12346);
    int differs = 0;
    for (int i = 0; i < 1000; ++i) {
        uint32_t x = a.nextU32();
        ASSERT_EQ(x, b.nextU32());
        // The comparison is evaluated before the +=, adding 1 for each differing draw. Different
        // seeds may still agree by chance now and then, hence 990 rather than 1000.
        differs += x != c.nextU32();
    }
    EXPECT_GT(differs, 990);
    // Reseeding starts the sequence again, for every kind of draw.
    a.seed(99);
    float v1 = a.value();
    int r1 = a.range(0, 1000);
    std::string g1 = a.guid();
    Quaternion q1 = a.rotation();
    a.seed(99);
    // These draws repeat the order used before reseeding, since each one moves the generator on
    // for the next.
    EXPECT_EQ(a.value(), v1);
    EXPECT_EQ(a.range(0, 1000), r1);
    EXPECT_EQ(a.guid(), g1);
    Quaternion q2 = a.rotation();
    EXPECT_EQ(q1.x, q2.x);
    EXPECT_EQ(q1.w, q2.w);
    // Seed 0 is as good as any other.
    Random z(0);
    // The OR is zero just when all three draws are, as from a generator stuck in an all-zero
    // state.
    EXPECT_NE(z.nextU32() | z.nextU32() | z.nextU32(), 0u);
    EXPECT_EQ(&rng(), &rng());
}

TEST(Random, IntRangesNeverReachTheirEnd) {
    struct Case {
        int a, b;
    };
    const Case cases[] = {{0, 1}, {0, 2}, {-3, 3}, {10, 13}, {-5, -4}, {0, 1000000007}};
    Random r(5);
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 3000; ++i) {
            int v = r.range(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
            seen.insert(v);
        }
        // 3000 draws are plenty to hit each value of a narrow range: {-3, 3} must yield all six
        // from -3 to 2. The wide ranges get the bounds check alone.
        if (c.b - c.a <= 6) {
            EXPECT_EQ(static_cast<int>(seen.size()), c.b - c.a) << c.a << ".." << c.b;
        }
    }
    // An empty or reversed range gives its start.
    EXPECT_EQ(r.range(5, 5), 5);
    EXPECT_EQ(r.range(5, 3), 5);
    EXPECT_EQ(r.range(-1, -7), -1);
    // The widest range works without overflow.
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    for (int i = 0; i < 1000; ++i) {
        // hi - lo is 4294967295, which overflows an int but fits 32 unsigned bits.
        int v = r.range(lo, hi);
        ASSERT_LT(v, hi);
    }
    EXPECT_EQ(r.below(0), 0u);
}

TEST(Random, FloatRangesIncludeBothEnds) {
    Random r(8);
    float lo = 1, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        float v = r.value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
        float f = r.range(0.1f, 0.3f);
        ASSERT_GE(f, 0.1f);
        ASSERT_LE(f, 0.3f);
        // Reversed float ends still span the values between them, unlike the int overload, where
        // range(5, 3) gives 5.
        float g = r.range(5.0f, -5.0f);
        ASSERT_GE(g, -5.0f);
        ASSERT_LE(g, 5.0f);
    }
    // Of 200000 even draws, about 20 land within 1e-4 of either end.
    EXPECT_LT(lo, 1e-4f);
    EXPECT_GT(hi, 1.0f - 1e-4f);
    EXPECT_EQ(r.range(2.0f, 2.0f), 2.0f);
}

TEST(Random, ShapesRotationsColoursAndGuids) {
    Random r(21);
    Vector3 sum;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_LE(r.insideUnitCircle().sqrMagnitude(), 1.0f);
        ASSERT_LE(r.insideUnitSphere().sqrMagnitude(), 1.0f);
        Vector3 s = r.onUnitSphere();
        ASSERT_NEAR(s.magnitude(), 1.0f, 1e-5f);
        Quaternion q = r.rotation();
        ASSERT_NEAR(Quaternion::dot(q, q), 1.0f, 1e-5f);
        // Evenly spread unit vectors cancel out: the mean of 5000 is about 1/sqrt(5000) = 0.014
        // long, under the 0.05 allowed below. A favoured direction would lengthen it.
        sum += q * Vector3::forward();
        Color c = r.color();
        ASSERT_TRUE(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1 && c.a == 1);
    }
    // Uniform rotations point forward in every direction alike.
    EXPECT_LT((sum / 5000.0f).magnitude(), 0.05f);

    std::set<std::string> guids;
    for (int i = 0; i < 200; ++i) {
        std::string g = r.guid();
        ASSERT_EQ(g.size(), 36u);
        for (size_t k = 0; k < g.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(g[k], '-') << g;
            else
                ASSERT_TRUE((g[k] >= '0' && g[k] <= '9') || (g[k] >= 'a' && g[k] <= 'f')) << g;
        }
        EXPECT_EQ(g[14], '4') << g;
        // The first digit of the fourth group starts with the variant bits 10, which leaves 8, 9,
        // a or b; the 4 checked above is the version digit.
        EXPECT_TRUE(g[19] == '8' || g[19] == '9' || g[19] == 'a' || g[19] == 'b') << g;
        guids.insert(g);
    }
    EXPECT_EQ(guids.size(), 200u);
}
