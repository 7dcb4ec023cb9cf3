#pragma once
// Animation clips: data assets of curves on the transforms below the animated object (by child
// path) and on float fields of its components, with events at clip times.
//
//   {"type": "AnimationClip", "fields": {
//     "length": 1.0, "loop": true,
//     "curves": [
//       {"path": "Hips/Spine", "property": "localRotation.x", "curve": [{"time": 0, "value": 0}, ...]},
//       {"path": "Muzzle", "component": "Light", "property": "intensity", "curve": [...]},
//       {"component": "Animator", "property": "IK Left Foot", "curve": [...]}],
//     "events": [{"time": 0.5, "function": "Footstep", "arg": null}]}}
//
// Transform properties: localPosition.x|y|z, localRotation.x|y|z|w (a quaternion, blended and
// normalised), localScale.x|y|z. A component property is a field name, with .x|y|z|w or .r|g|b|a
// for a vector or colour field, and record fields in between ("material.color.a"). The "Animator" component's
// properties are its float parameters. The path "" is the animated object itself: its position and rotation
// curves are root motion. "length" 0 means the time of the last key of any curve.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/scene/Archive.h"

namespace engine {

enum class ChannelKind : uint8_t { LocalPosition, LocalRotation, LocalScale, Field, Parameter };

// Number of floats a channel of that kind holds.
inline int channelWidth(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::LocalPosition:
    case ChannelKind::LocalScale:
        return 3;
    case ChannelKind::LocalRotation:
        return 4;
    default:
        return 1;
    }
}

struct ClipCurve {
    std::string path;
    std::string component;
    std::string property;
    AnimationCurve curve;

    // Parsed from component and property when read.
    ChannelKind kind = ChannelKind::LocalPosition;
    int sub = 0;       // component of a vector, quaternion or colour
    std::string field; // field or parameter name
    std::string inner; // record fields inside the field, "color" of "material.color.a"

    template <class D>
    static void describe(D& d) {
        d.field("path", &ClipCurve::path)
            .field("component", &ClipCurve::component)
            .field("property", &ClipCurve::property)
            .field("curve", &ClipCurve::curve);
    }
};
void serialize(Archive& ar, ClipCurve& curve);

struct ClipEvent {
    float time = 0;
    std::string function; // a named operation of the animated object's components
    OpArg arg;

    template <class D>
    static void describe(D& d) {
        d.field("time", &ClipEvent::time)
            .field("function", &ClipEvent::function)
            .field("arg", &ClipEvent::arg);
    }
};

// A curve laid out for sampling: per segment its start time, 1 / its duration and the cubic's
// coefficients, so a sample is a short search and four multiply-adds. Same values as the curve.
struct SampledCurve {
    const float* segments = nullptr; // 6 floats each
    uint32_t count = 0;              // 0: the value never changes
    float first = 0, last = 0;       // values at and before the first key, at and after the last
    float start = 0, end = 0;
    float perSecond = 0; // segments per second, for the first guess of where a time falls

    float evaluate(float t) const {
        if (count == 0 || !(t > start)) return first;
        if (!(t < end)) return last;
        uint32_t i = uint32_t((t - start) * perSecond);
        if (i >= count) i = count - 1;
        while (i + 1 < count && t >= segments[(i + 1) * 6])
            ++i;
        while (i > 0 && t < segments[i * 6])
            --i;
        const float* g = segments + i * 6;
        float u = (t - g[0]) * g[1];
        return g[2] + u * (g[3] + u * (g[4] + u * g[5]));
    }
};

struct AnimationClip {
    float length = 0;
    bool loop = true;
    std::vector<ClipCurve> curves;
    std::vector<ClipEvent> events; // sorted by time once read

    AnimationClip() = default;
    AnimationClip(const AnimationClip& other);
    AnimationClip& operator=(const AnimationClip& other);

    float duration() const { return m_duration; }
    // Recomputes the duration and the sampled curves and checks the clip; empty when it is sound,
    // else the reason.
    std::string prepare();
    // The curve at `index` of `curves` laid out for sampling (after prepare).
    const SampledCurve& sampled(size_t index) const { return m_sampled[index]; }

    template <class D>
    static void describe(D& d) {
        d.field("length", &AnimationClip::length)
            .field("loop", &AnimationClip::loop)
            .field("curves", &AnimationClip::curves)
            .field("events", &AnimationClip::events);
    }

private:
    void sample();
    float m_duration = 0;
    std::vector<SampledCurve> m_sampled;
    std::vector<float> m_segments;
};
void serialize(Archive& ar, AnimationClip& clip);

// Parses a curve's component and property into kind, sub and field; empty when valid, else the reason.
std::string parseChannel(ClipCurve& curve);

} // namespace engine
