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

struct AnimationClip {
    float length = 0;
    bool loop = true;
    std::vector<ClipCurve> curves;
    std::vector<ClipEvent> events; // sorted by time once read

    float duration() const { return m_duration; }
    // Recomputes the duration and checks the clip; empty when it is sound, else the reason.
    std::string prepare();

    template <class D>
    static void describe(D& d) {
        d.field("length", &AnimationClip::length)
            .field("loop", &AnimationClip::loop)
            .field("curves", &AnimationClip::curves)
            .field("events", &AnimationClip::events);
    }

private:
    float m_duration = 0;
};
void serialize(Archive& ar, AnimationClip& clip);

// Parses a curve's component and property into kind, sub and field; empty when valid, else the reason.
std::string parseChannel(ClipCurve& curve);

} // namespace engine
