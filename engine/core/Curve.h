#pragma once
// Keyframed curve: cubic Hermite between keys, held flat outside them.
#include <utility>
#include <vector>

namespace engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    // Slopes (value per unit of time) arriving at and leaving the key. An infinite slope on either
    // side of a segment makes it a step that holds the left key's value.
    float inTangent = 0;
    float outTangent = 0;
};

class AnimationCurve {
public:
    // Sorted by time; addKey keeps the order. Code that fills keys directly calls sortKeys.
    std::vector<Keyframe> keys;

    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> k) : keys(std::move(k)) { sortKeys(); }

    // 0 for no keys, the key's value for one; first / last value before / after the keys.
    float evaluate(float t) const;
    float lastKeyTime() const { return keys.empty() ? 0.0f : keys.back().time; }
    float firstKeyTime() const { return keys.empty() ? 0.0f : keys.front().time; }
    // Index of the new key; -1 (nothing added) when a key already has that time or the time is not finite.
    int addKey(Keyframe key);
    int addKey(float time, float value) { return addKey(Keyframe{time, value, 0, 0}); }
    void removeKey(int index);
    void sortKeys();

    static AnimationCurve linear(float t0, float v0, float t1, float v1);
    static AnimationCurve easeInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve constant(float t0, float t1, float v);
};

} // namespace engine
