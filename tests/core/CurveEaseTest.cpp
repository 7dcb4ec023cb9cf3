/*
 * Checks the two ways of shaping a value over time: AnimationCurve, which interpolates between
 * keys with tangents, and evaluateEase(), which maps 0..1 through a named formula. Expected values
 * are worked out by hand from the cubic or the ease's formula. Inputs beyond the ends, NaN times,
 * empty curves and unknown names are covered too, since callers get a defined result for them.
 */
#include "engine/core/Curve.h"
#include "engine/core/Ease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine;

TEST(AnimationCurve, LinearCurveAndClamping) {
    // Runs from (1, 10) to (3, 20), a slope of 5 per unit: at 1.5 it gives 10 + 2.5. Times outside
    // 1..3 hold the nearest end value.
    AnimationCurve c = AnimationCurve::linear(1, 10, 3, 20);
    struct Case {
        float t, v;
    };
    const Case cases[] = {{1, 10}, {2, 15}, {1.5f, 12.5f}, {2.5f, 17.5f},
                          {3, 20}, {0, 10}, {-100, 10},    {5, 20}};
    for (const Case& k : cases)
        EXPECT_NEAR(c.evaluate(k.t), k.v, 1e-4f) << k.t;
    EXPECT_EQ(c.lastKeyTime(), 3.0f);
    // A NaN time gives the first key's value, so it does not pass into the result.
    EXPECT_EQ(c.evaluate(std::nanf("")), 10.0f);
    // Zero tangents ease: halfway is halfway, a quarter in is slower than linear.
    AnimationCurve e = AnimationCurve::easeInOut(0, 0, 2, 1);
    EXPECT_NEAR(e.evaluate(1), 0.5f, 1e-6f);
    // With flat tangents the curve is 3s^2 - 2s^3. Time 0.5 of 2 is s = 0.25, giving 0.1875 -
    // 0.03125.
    EXPECT_NEAR(e.evaluate(0.5f), 0.15625f, 1e-6f);
    AnimationCurve k = AnimationCurve::constant(0, 4, 7);
    EXPECT_EQ(k.evaluate(2), 7.0f);
}

TEST(AnimationCurve, TangentsScaleWithTheKeyInterval) {
    // Slope 1 on both ends of a flat segment 0..4: the curve bulges above, then dips below.
    AnimationCurve c;
    c.addKey(Keyframe{0, 0, 1, 1});
    c.addKey(Keyframe{4, 0, 1, 1});
    // s = 0.25: (h10 + h11) * slope * interval = (0.140625 - 0.046875) * 1 * 4.
    EXPECT_NEAR(c.evaluate(1), 0.375f, 1e-6f);
    EXPECT_GT(c.evaluate(1), 0.0f);
    // The mirror image of time 1: at s = 0.75 the value is -0.375.
    EXPECT_LT(c.evaluate(3), 0.0f);
    EXPECT_NEAR(c.evaluate(2), 0.0f, 1e-6f);
}

TEST(AnimationCurve, StepKeysAndEdgeCases) {
    const float inf = std::numeric_limits<float>::infinity();
    AnimationCurve c;
    // Fields are time, value, in tangent, out tangent. An infinite tangent on either side of a
    // segment holds the left key's value until the next key's time: here by the out tangent of key
    // 0, and between 1 and 2 by the in tangent of key 2.
    c.addKey(Keyframe{0, 1, 0, inf});
    c.addKey(Keyframe{1, 5, 0, 0});
    c.addKey(Keyframe{2, 3, inf, 0});
    EXPECT_EQ(c.evaluate(0.5f), 1.0f);
    EXPECT_EQ(c.evaluate(0.999f), 1.0f);
    EXPECT_EQ(c.evaluate(1.0f), 5.0f);
    EXPECT_EQ(c.evaluate(1.5f), 5.0f);
    EXPECT_EQ(c.evaluate(2.0f), 3.0f);

    AnimationCurve empty;
    EXPECT_EQ(empty.evaluate(3), 0.0f);
    EXPECT_EQ(empty.lastKeyTime(), 0.0f);
    AnimationCurve one;
    one.addKey(2, 9);
    EXPECT_EQ(one.evaluate(-5), 9.0f);
    EXPECT_EQ(one.evaluate(50), 9.0f);

    // addKey keeps the keys ordered and refuses a second key at the same time.
    AnimationCurve order;
    // Returns the index where the key landed: 1 goes in before 5 at index 0, then 3 between them
    // at index 1. A refused key gives -1 and leaves the list as it was.
    EXPECT_EQ(order.addKey(5, 0), 0);
    EXPECT_EQ(order.addKey(1, 0), 0);
    EXPECT_EQ(order.addKey(3, 0), 1);
    EXPECT_EQ(order.addKey(3, 7), -1);
    EXPECT_EQ(order.addKey(std::nanf(""), 7), -1);
    ASSERT_EQ(order.keys.size(), 3u);
    EXPECT_EQ(order.keys[0].time, 1.0f);
    EXPECT_EQ(order.keys[2].time, 5.0f);
    EXPECT_EQ(order.lastKeyTime(), 5.0f);
    // Keys given out of order are sorted by the constructor.
    AnimationCurve given({{2, 20, 10, 10}, {0, 0, 10, 10}});
    // Once sorted, the tangents of 10 match the slope from (0, 0) to (2, 20), so the curve is a
    // straight line.
    EXPECT_NEAR(given.evaluate(1), 10.0f, 1e-5f);
}

TEST(Ease, EveryEaseRunsFromZeroToOne) {
    for (int i = 0; i < kEaseCount; ++i) {
        Ease e = static_cast<Ease>(i);
        // Exact comparison: an animation must finish on its target value without rounding error,
        // and progress outside 0..1 is held at the ends.
        EXPECT_EQ(evaluateEase(e, 0), 0.0f) << easeName(e);
        EXPECT_EQ(evaluateEase(e, 1), 1.0f) << easeName(e);
        EXPECT_EQ(evaluateEase(e, -3), 0.0f) << easeName(e);
        EXPECT_EQ(evaluateEase(e, 4), 1.0f) << easeName(e);
        for (float t = 0.01f; t < 1.0f; t += 0.01f) {
            float v = evaluateEase(e, t);
            ASSERT_TRUE(std::isfinite(v)) << easeName(e) << " at " << t;
            // The bounds are wider than 0..1 because the back and elastic eases overshoot on
            // purpose.
            ASSERT_GT(v, -1.0f) << easeName(e) << " at " << t;
            ASSERT_LT(v, 2.0f) << easeName(e) << " at " << t;
        }
    }
}

TEST(Ease, Midpoints) {
    struct Case {
        Ease e;
        float t, v;
    };
    // Expected values come from the closed formulas. InExpo is 2^(10(t - 1)), so 2^-5 = 0.03125;
    // InCirc is 1 - sqrt(1 - t^2), so 1 - 0.8 = 0.2; InBounce mirrors OutBounce, so 1 - 0.765625.
    // InBack is t^2((s + 1)t - s) with s = 1.70158, which becomes plain t^3 when the overshoot s
    // is 0.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.5f, 0.5f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuint, 0.5f, 0.96875f},
        {Ease::InSine, 0.5f, 1.0f - std::sqrt(0.5f)},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InCirc, 0.6f, 0.2f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::InBack, 0.5f, 0.25f * (2.70158f * 0.5f - 1.70158f)},
        {Ease::OutBack, 0.5f, 1.0f + 0.25f * (2.70158f * -0.5f + 1.70158f)},
        {Ease::InOutBack, 0.5f, 0.5f},
        {Ease::OutElastic, 0.5f,
         1.0f + 1.70158f / 32.0f *
                    std::sin((0.5f - 0.3f / (2 * 3.14159265f) * std::asin(1 / 1.70158f)) * 2 * 3.14159265f /
                             0.3f)},
        {Ease::Flash, 0.5f, 0.5f * (1.0f - std::cos(3.14159265f * 3 * 0.5f))},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(evaluateEase(c.e, c.t), c.v, 1e-5f) << easeName(c.e);
    // Back takes its overshoot; elastic takes amplitude and period.
    EXPECT_NEAR(evaluateEase(Ease::InBack, 0.5f, 0.0f), 0.125f, 1e-6f);
    // Only shows that the two extra arguments have an effect, not what the value is.
    EXPECT_NE(evaluateEase(Ease::OutElastic, 0.3f, 1.0f, 0.5f), evaluateEase(Ease::OutElastic, 0.3f));
    // Back dips below 0 on the way in; OutBack overshoots 1.
    EXPECT_LT(evaluateEase(Ease::InBack, 0.2f), 0.0f);
    EXPECT_GT(evaluateEase(Ease::OutBack, 0.8f), 1.0f);
}

TEST(Ease, NamesRoundTripCaseSensitively) {
    for (int i = 0; i < kEaseCount; ++i) {
        Ease e = static_cast<Ease>(i);
        Ease back = Ease::Linear;
        ASSERT_TRUE(easeFromName(easeName(e), back)) << i;
        EXPECT_EQ(back, e);
    }
    EXPECT_EQ(easeName(Ease::InOutElastic), "InOutElastic");
    EXPECT_EQ(easeName(Ease::OutFlash), "OutFlash");
    // Starts at a value that none of the failed lookups name, so the last check proves that a
    // failure leaves out untouched.
    Ease out = Ease::OutBounce;
    EXPECT_FALSE(easeFromName("inOutQuad", out));
    EXPECT_FALSE(easeFromName("", out));
    // Names must match whole: a trailing space is not trimmed.
    EXPECT_FALSE(easeFromName("Linear ", out));
    EXPECT_EQ(out, Ease::OutBounce);
}
