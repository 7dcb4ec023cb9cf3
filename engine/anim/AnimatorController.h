#pragma once
// Animator controllers: data assets of parameters and layers of states with transitions.
//
//   {"type": "AnimatorController", "fields": {
//     "parameters": [{"name": "Speed", "type": "Float", "default": 0}, {"name": "Fire", "type": "Trigger"}],
//     "layers": [{
//       "name": "Base", "weight": 1, "mask": [], "ikPass": true, "defaultState": "Locomotion",
//       "states": [
//         {"name": "Locomotion", "blend": "2D", "parameter": "Direction", "parameterY": "Speed",
//          "children": [{"clip": "anim/Soldier/Walk", "position": [0, 1]}, ...]},
//         {"name": "Die", "clip": "anim/Soldier/DeathBack", "speed": 1, "speedParameter": "",
//          "transitions": [{"to": "Idle", "conditions": [{"parameter": "Speed", "mode": "Less",
//                           "threshold": 0.1}], "hasExitTime": true, "exitTime": 0.9, "duration": 0.2}]}],
//       "anyStateTransitions": [{"to": "Die", "conditions": [{"parameter": "Dead", "mode": "If"}],
//                                "canTransitionToSelf": false}]}]}}
//
// States play one clip, a 1D blend of clips by one float parameter ("threshold" per child) or a
// 2D blend by two ("position" per child). A state without clip and children is empty: it plays
// nothing, so a layer in it leaves the layers below as they are. Condition modes: If, IfNot
// (bools and triggers), Greater, Less (floats and ints), Equals, NotEqual (ints). Exit times are
// normalised (1 = the end of the state's clip); durations are seconds. "mask" lists child paths
// the layer may animate (each with what lies below it); empty animates everything. Layer 0 has
// weight 1 whatever it says; a higher layer overrides the ones below by its weight.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/data/Asset.h"

namespace engine {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
enum class BlendType { None, Blend1D, Blend2D };

struct AnimatorParameterDef {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultValue = 0; // bools and triggers: non-zero is set

    template <class D>
    static void describe(D& d) {
        d.field("name", &AnimatorParameterDef::name)
            .field("type", &AnimatorParameterDef::type)
            .field("default", &AnimatorParameterDef::defaultValue);
    }
};

struct AnimatorCondition {
    std::string parameter;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
    int parameterIndex = -1; // resolved when read

    template <class D>
    static void describe(D& d) {
        d.field("parameter", &AnimatorCondition::parameter)
            .field("mode", &AnimatorCondition::mode)
            .field("threshold", &AnimatorCondition::threshold);
    }
};

struct AnimatorTransition {
    std::string to;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;
    float duration = 0.25f;
    float offset = 0;                // normalised start time in the destination
    bool canTransitionToSelf = true; // any-state transitions only
    int toIndex = -1;                // resolved when read

    template <class D>
    static void describe(D& d) {
        d.field("to", &AnimatorTransition::to)
            .field("conditions", &AnimatorTransition::conditions)
            .field("hasExitTime", &AnimatorTransition::hasExitTime)
            .field("exitTime", &AnimatorTransition::exitTime)
            .field("duration", &AnimatorTransition::duration)
            .field("offset", &AnimatorTransition::offset)
            .field("canTransitionToSelf", &AnimatorTransition::canTransitionToSelf);
    }
};

inline constexpr int kMaxBlendChildren = 32;

struct BlendChild {
    Asset<AnimationClip> clip;
    float threshold = 0;
    Vector2 position;
    float speed = 1;
    int motion = -1; // index into the controller's motions, resolved when read

    template <class D>
    static void describe(D& d) {
        d.field("clip", &BlendChild::clip)
            .field("threshold", &BlendChild::threshold)
            .field("position", &BlendChild::position)
            .field("speed", &BlendChild::speed);
    }
};

struct AnimatorState {
    std::string name;
    Asset<AnimationClip> clip;
    BlendType blend = BlendType::None;
    std::string parameter, parameterY;
    std::vector<BlendChild> children;
    float speed = 1;
    std::string speedParameter;
    std::vector<AnimatorTransition> transitions;
    // Resolved when read.
    int motion = -1;
    int parameterIndex = -1, parameterYIndex = -1, speedParameterIndex = -1;

    bool empty() const { return motion < 0 && children.empty(); }

    template <class D>
    static void describe(D& d) {
        d.field("name", &AnimatorState::name)
            .field("clip", &AnimatorState::clip)
            .field("blend", &AnimatorState::blend)
            .field("parameter", &AnimatorState::parameter)
            .field("parameterY", &AnimatorState::parameterY)
            .field("children", &AnimatorState::children)
            .field("speed", &AnimatorState::speed)
            .field("speedParameter", &AnimatorState::speedParameter)
            .field("transitions", &AnimatorState::transitions);
    }
};

struct AnimatorLayer {
    std::string name;
    float weight = 1;
    std::vector<std::string> mask;
    bool ikPass = false;
    std::string defaultState;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> anyStateTransitions;
    // Resolved when read.
    int defaultIndex = 0;
    std::vector<uint8_t> slots;   // per pose slot: 1 when this layer animates it
    std::vector<int> channelList; // the channels this layer animates

    int findState(std::string_view state) const;

    template <class D>
    static void describe(D& d) {
        d.field("name", &AnimatorLayer::name)
            .field("weight", &AnimatorLayer::weight)
            .field("mask", &AnimatorLayer::mask)
            .field("ikPass", &AnimatorLayer::ikPass)
            .field("defaultState", &AnimatorLayer::defaultState)
            .field("states", &AnimatorLayer::states)
            .field("anyStateTransitions", &AnimatorLayer::anyStateTransitions);
    }
};

// One animated property group of the controller: a transform's position, rotation or scale, one
// float of a component field, or a float parameter.
struct AnimChannel {
    std::string path;
    ChannelKind kind = ChannelKind::LocalPosition;
    std::string component, field, inner;
    int sub = 0;
    int slot = 0;       // first pose slot
    int parameter = -1; // for parameter channels
};

struct CurveBinding {
    const SampledCurve* curve;
    uint32_t slot;
};
struct RotationBinding {
    const SampledCurve* curves[4]; // x, y, z, w
    uint32_t slot;
};

// A clip bound to the controller's pose slots.
struct AnimMotion {
    const AnimationClip* clip = nullptr;
    std::vector<CurveBinding> curves;       // one float each
    std::vector<RotationBinding> rotations; // quaternions, blended together
    // Curves of the root's position and rotation (path ""), for root motion; -1 when absent.
    int rootPosition[3] = {-1, -1, -1};
    int rootRotation[4] = {-1, -1, -1, -1};
};

struct AnimatorController {
    std::vector<AnimatorParameterDef> parameters;
    std::vector<AnimatorLayer> layers;

    // Built when read.
    std::vector<AnimChannel> channels;
    std::vector<AnimMotion> motions;
    int slotCount = 0;

    int findParameter(std::string_view name) const;
    // Checks names and builds the channels and motions; every problem is passed to `report`.
    template <class F>
    void prepare(F&& report);

    template <class D>
    static void describe(D& d) {
        d.field("parameters", &AnimatorController::parameters).field("layers", &AnimatorController::layers);
    }

private:
    void prepareImpl(std::vector<std::string>& problems);
};

template <class F>
void AnimatorController::prepare(F&& report) {
    std::vector<std::string> problems;
    prepareImpl(problems);
    for (auto& p : problems)
        report(p);
}

void serialize(Archive& ar, AnimatorController& controller);

} // namespace engine

FIELDOPS_ENUM(engine::AnimatorParameterType, {0, "Float"}, {1, "Int"}, {2, "Bool"}, {3, "Trigger"});
FIELDOPS_ENUM(engine::ConditionMode, {0, "If"}, {1, "IfNot"}, {2, "Greater"}, {3, "Less"}, {4, "Equals"},
              {5, "NotEqual"});
FIELDOPS_ENUM(engine::BlendType, {0, "None"}, {1, "1D"}, {2, "2D"});
