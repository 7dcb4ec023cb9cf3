/*
 * Evaluates keyframes by cubic Hermite interpolation and holds the end values outside their range.
 * The binary searches in evaluate and addKey need keys in time order; addKey preserves it, and
 * sortKeys restores it after times are changed directly. The factories build their curves through
 * addKey.
 */
#include "engine/core/Curve.h"

#include <algorithm>
#include <cmath>

namespace engine {

float AnimationCurve::evaluate(float t) const {
    if (keys.empty()) return 0.0f;
    // Written so that a NaN time reads the first key rather than indexing past the keys.
    if (!(t > keys.front().time)) return keys.front().value;
    if (!(t < keys.back().time)) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float time, const Keyframe& k) { return time < k.time; });
    if (next == keys.begin() || next == keys.end()) return keys.back().value; // unsorted keys
    const Keyframe& k1 = *next;
    const Keyframe& k0 = *(next - 1);
    float dt = k1.time - k0.time;
    // With sorted keys dt is positive, because k0.time <= t < k1.time; this guards against
    // disorder.
    if (!(dt > 0.0f)) return k0.value;
    // An infinite or NaN tangent on either side makes the segment a step that holds k0 until k1.
    if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
    float s = (t - k0.time) / dt;
    float s2 = s * s;
    float s3 = s2 * s;
    // Halfway, the weights are 0.5, 0.125, 0.5 and -0.125, so flat keys of 0 and 10 give 5.
    // Tangents are slopes per unit of time, hence the factor dt.
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h10 = s3 - 2.0f * s2 + s;
    float h01 = -2.0f * s3 + 3.0f * s2;
    float h11 = s3 - s2;
    return h00 * k0.value + h10 * k0.outTangent * dt + h01 * k1.value + h11 * k1.inTangent * dt;
}

int AnimationCurve::addKey(Keyframe key) {
    if (!std::isfinite(key.time)) return -1;
    auto it = std::lower_bound(keys.begin(), keys.end(), key.time,
                               [](const Keyframe& k, float time) { return k.time < time; });
    // A key at an occupied time is refused, not replaced.
    if (it != keys.end() && it->time == key.time) return -1;
    it = keys.insert(it, key);
    return static_cast<int>(it - keys.begin());
}

void AnimationCurve::removeKey(int index) {
    if (index < 0 || index >= static_cast<int>(keys.size())) return;
    keys.erase(keys.begin() + index);
}

void AnimationCurve::sortKeys() {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::linear(float t0, float v0, float t1, float v1) {
    // With equal times the second addKey is refused too, leaving one key with v0.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    AnimationCurve c;
    c.addKey(Keyframe{t0, v0, slope, slope});
    c.addKey(Keyframe{t1, v1, slope, slope});
    return c;
}

// Flat tangents ease both ends: from 0 to 1, a quarter of the way gives about 0.156.
AnimationCurve AnimationCurve::easeInOut(float t0, float v0, float t1, float v1) {
    AnimationCurve c;
    c.addKey(Keyframe{t0, v0, 0, 0});
    c.addKey(Keyframe{t1, v1, 0, 0});
    return c;
}

AnimationCurve AnimationCurve::constant(float t0, float t1, float v) {
    AnimationCurve c;
    c.addKey(Keyframe{t0, v, 0, 0});
    c.addKey(Keyframe{t1, v, 0, 0});
    return c;
}

} // namespace engine
