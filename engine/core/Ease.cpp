/*
 * Turns an ease id and a progress value into an eased value, and ids into names and back.
 * evaluateEase settles NaN and both ends first, so the formulas in its switch only see t strictly
 * between 0 and 1. The bounce, elastic, blink and quadratic helpers hold the shapes that several
 * cases share. Nothing here keeps state between calls, so calls may come in any order.
 */
#include "engine/core/Ease.h"

#include "engine/core/Math.h"

#include <cmath>

namespace engine {

namespace {

// Indexed by enumerator value, so the order must match Ease exactly. Too few names would still
// compile and leave empty entries at the end.
constexpr std::string_view kNames[kEaseCount] = {
    "Linear",    "InSine",     "OutSine",     "InOutSine",    "InQuad",    "OutQuad",    "InOutQuad",
    "InCubic",   "OutCubic",   "InOutCubic",  "InQuart",      "OutQuart",  "InOutQuart", "InQuint",
    "OutQuint",  "InOutQuint", "InExpo",      "OutExpo",      "InOutExpo", "InCirc",     "OutCirc",
    "InOutCirc", "InElastic",  "OutElastic",  "InOutElastic", "InBack",    "OutBack",    "InOutBack",
    "InBounce",  "OutBounce",  "InOutBounce", "Flash",        "InFlash",   "OutFlash",   "InOutFlash",
};

constexpr float kTwoPi = 2.0f * kPi;

// Four parabolas of equal curvature that meet at height 1. Since 7.5625 is 2.75 squared, the first
// reaches 1 at t = 1/2.75; the second is centred on 1.5/2.75, bottoms out at 0.75 and is back at 1
// after 0.5/2.75.
float outBounce(float t) {
    if (t < 1.0f / 2.75f) return 7.5625f * t * t;
    if (t < 2.0f / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

float inBounce(float t) {
    return 1.0f - outBounce(1.0f - t);
}

// Phase offset of the elastic sine so that it starts at the right height for the amplitude.
float elasticShift(float& amplitude, float period) {
    // A sine lower than 1 could not span the step from 0 to 1, so the caller's amplitude is raised
    // through the reference. A quarter period is the shift for amplitude 1.
    if (amplitude < 1.0f) {
        amplitude = 1.0f;
        return period / 4.0f;
    }
    // Amplitude 2 and period 0.3 give asin(0.5) = pi/6, a shift of 0.025.
    return period / kTwoPi * emath::asin(1.0f / amplitude);
}

// n blinks: 0 at t = 0, full at the end of each blink's rise, 1 at t = 1.
float blink(float t, float flashes) {
    // An odd number of half waves, 2n - 1, is what makes the last blink end lit. For n = 2 the
    // peaks are at t = 1/3 and 1, with dark at 2/3.
    int n = static_cast<int>(std::lround(mathf::clamp(flashes, 1.0f, 1000.0f)));
    return 0.5f * (1.0f - emath::cos(kPi * static_cast<float>(2 * n - 1) * t));
}

float inOutQuad(float t) {
    return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
}

} // namespace

float evaluateEase(Ease e, float t, float s, float period) {
    // NaN fails both end tests below and would otherwise reach the formulas.
    if (std::isnan(t)) t = 0.0f;
    // Every ease meets its ends exactly, whatever the rounding of its formula.
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (e) {
    case Ease::Linear:
        return t;
    case Ease::InSine:
        return 1.0f - emath::cos(t * kPi * 0.5f);
    case Ease::OutSine:
        return emath::sin(t * kPi * 0.5f);
    case Ease::InOutSine:
        return -0.5f * (emath::cos(kPi * t) - 1.0f);
    case Ease::InQuad:
        return t * t;
    case Ease::OutQuad:
        return -t * (t - 2.0f);
    case Ease::InOutQuad:
        return inOutQuad(t);
    case Ease::InCubic:
        return t * t * t;
    case Ease::OutCubic: {
        float u = t - 1.0f;
        return u * u * u + 1.0f;
    }
    case Ease::InOutCubic: {
        float u = t * 2.0f;
        if (u < 1.0f) return 0.5f * u * u * u;
        // Moves the second half to -1..0, where the cubic eases out: t = 0.75 gives u = -0.5 and a
        // result of 0.9375.
        u -= 2.0f;
        return 0.5f * (u * u * u + 2.0f);
    }
    case Ease::InQuart:
        return t * t * t * t;
    case Ease::OutQuart: {
        float u = t - 1.0f;
        // An even power loses the sign of u, so it is subtracted from 1, where the odd powers are
        // added.
        return 1.0f - u * u * u * u;
    }
    case Ease::InOutQuart: {
        float u = t * 2.0f;
        if (u < 1.0f) return 0.5f * u * u * u * u;
        u -= 2.0f;
        return -0.5f * (u * u * u * u - 2.0f);
    }
    case Ease::InQuint:
        return t * t * t * t * t;
    case Ease::OutQuint: {
        float u = t - 1.0f;
        return u * u * u * u * u + 1.0f;
    }
    case Ease::InOutQuint: {
        float u = t * 2.0f;
        if (u < 1.0f) return 0.5f * u * u * u * u * u;
        u -= 2.0f;
        return 0.5f * (u * u * u * u * u + 2.0f);
    }
    case Ease::InExpo:
        return t == 0.0f ? 0.0f : emath::exp2(10.0f * (t - 1.0f));
    case Ease::OutExpo:
        return t == 1.0f ? 1.0f : 1.0f - emath::exp2(-10.0f * t);
    case Ease::InOutExpo: {
        if (t == 0.0f) return 0.0f;
        if (t == 1.0f) return 1.0f;
        float u = t * 2.0f;
        if (u < 1.0f) return 0.5f * emath::exp2(10.0f * (u - 1.0f));
        return 0.5f * (2.0f - emath::exp2(-10.0f * (u - 1.0f)));
    }
    case Ease::InCirc:
        return 1.0f - std::sqrt(1.0f - t * t);
    case Ease::OutCirc: {
        float u = t - 1.0f;
        return std::sqrt(1.0f - u * u);
    }
    case Ease::InOutCirc: {
        float u = t * 2.0f;
        if (u < 1.0f) return -0.5f * (std::sqrt(1.0f - u * u) - 1.0f);
        u -= 2.0f;
        return 0.5f * (std::sqrt(std::fmax(0.0f, 1.0f - u * u)) + 1.0f);
    }
    case Ease::InElastic: {
        if (t == 0.0f || t == 1.0f) return t;
        // The period is a divisor below, so 0 must be replaced before use.
        float p = period == 0.0f ? 0.3f : period;
        float a = s;
        float shift = elasticShift(a, p);
        float u = t - 1.0f;
        // As u nears 0 the shifted sine nears -1/a, which brings the result to 1.
        return -(a * emath::exp2(10.0f * u) * emath::sin((u - shift) * kTwoPi / p));
    }
    case Ease::OutElastic: {
        if (t == 0.0f || t == 1.0f) return t;
        float p = period == 0.0f ? 0.3f : period;
        float a = s;
        float shift = elasticShift(a, p);
        return a * emath::exp2(-10.0f * t) * emath::sin((t - shift) * kTwoPi / p) + 1.0f;
    }
    case Ease::InOutElastic: {
        if (t == 0.0f || t == 1.0f) return t;
        float p = period == 0.0f ? 0.3f * 1.5f : period;
        float a = s;
        float shift = elasticShift(a, p);
        // Centred on the midpoint: at u = 0 both branches give 0.5, so the halves join.
        float u = t * 2.0f - 1.0f;
        if (u < 0.0f) return -0.5f * (a * emath::exp2(10.0f * u) * emath::sin((u - shift) * kTwoPi / p));
        return a * emath::exp2(-10.0f * u) * emath::sin((u - shift) * kTwoPi / p) * 0.5f + 1.0f;
    }
    case Ease::InBack:
        // For positive s this is below 0 until t = s / (s + 1), about 0.63 with the default.
        return t * t * ((s + 1.0f) * t - s);
    case Ease::OutBack: {
        float u = t - 1.0f;
        return u * u * ((s + 1.0f) * u + s) + 1.0f;
    }
    case Ease::InOutBack: {
        // Each half is drawn at half height, so a larger factor keeps the dip near 0.1 for the
        // default s.
        float k = s * 1.525f;
        float u = t * 2.0f;
        if (u < 1.0f) return 0.5f * (u * u * ((k + 1.0f) * u - k));
        u -= 2.0f;
        return 0.5f * (u * u * ((k + 1.0f) * u + k) + 2.0f);
    }
    case Ease::InBounce:
        return inBounce(t);
    case Ease::OutBounce:
        return outBounce(t);
    case Ease::InOutBounce:
        if (t < 0.5f) return inBounce(t * 2.0f) * 0.5f;
        return outBounce(t * 2.0f - 1.0f) * 0.5f + 0.5f;
    case Ease::Flash:
        return blink(t, s);
    case Ease::InFlash:
        // The envelope dims early blinks: with two, the first peaks at 1/9.
        return blink(t, s) * t * t;
    case Ease::OutFlash:
        return blink(t, s) * (-t * (t - 2.0f));
    case Ease::InOutFlash:
        return blink(t, s) * inOutQuad(t);
    }
    // Reached only by a value that is no enumerator, which then acts as linear.
    return t;
}

std::string_view easeName(Ease e) {
    int i = static_cast<int>(e);
    if (i < 0 || i >= kEaseCount) return {};
    return kNames[i];
}

// Linear search; out is left untouched when no name matches.
bool easeFromName(std::string_view name, Ease& out) {
    for (int i = 0; i < kEaseCount; ++i)
        if (kNames[i] == name) {
            out = static_cast<Ease>(i);
            return true;
        }
    return false;
}

} // namespace engine
