#pragma once
// The animator: plays an AnimatorController's layers of states on the transforms below its object
// and on its components' float fields, then runs the inverse-kinematics pass.
//
// Evaluated in the late pass (before other components' onLateUpdate, after every onUpdate and the
// routines), headless too, by scaled frame time × speed (or unscaled time). A disabled animator
// leaves the pose where it was. Every frame the pose starts from the bind pose (the local values
// the animated transforms and fields had when the animator bound, at its first evaluation or on
// Rebind), then each layer in order blends its states over it.
//
// IK: after posing, components on the same object implementing AnimatorIKHandler get
// onAnimatorIK(layer) for each layer with "ikPass"; the goals they set (world space) are solved
// then and reset, so a goal holds for the frame it was set in. Root motion (applyRootMotion): the
// clips' curves on the object itself ("" path) are not applied as poses; their movement over the
// frame is given as deltaPosition / deltaRotation to an AnimatorMoveHandler on the object, or,
// without one, added to the object's transform.
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorController.h"
#include "engine/anim/HumanBone.h"
#include "engine/data/Asset.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace engine {

class Animator;

// Implemented by components on the animator's object that set IK goals.
class AnimatorIKHandler {
public:
    virtual ~AnimatorIKHandler() = default;
    virtual void onAnimatorIK(int layer) = 0;
};

// Implemented by a component that applies root motion itself (to a navigation agent, say).
class AnimatorMoveHandler {
public:
    virtual ~AnimatorMoveHandler() = default;
    virtual void onAnimatorMove(Animator& animator) = 0;
};

struct HumanBoneMapping {
    HumanBone bone = HumanBone::Hips;
    std::string path; // child path below the animator's object

    template <class D>
    static void describe(D& d) {
        d.field("bone", &HumanBoneMapping::bone).field("path", &HumanBoneMapping::path);
    }
};

class Animator final : public Component {
public:
    Asset<AnimatorController> controller;
    float speed = 1;
    bool applyRootMotion = false;
    bool unscaledTime = false;
    std::vector<HumanBoneMapping> bones;

    Animator();
    ~Animator() override;
    static void describe(Describe<Animator>& d);
    void onLateUpdate() override;

    // --- Parameters. Unknown names (or a setter of another kind) warn once per name and are
    // ignored; getters of unknown names give 0 / false.
    int parameterId(std::string_view name) const;
    int parameterCount() const;
    void SetFloat(std::string_view name, float value);
    void SetInteger(std::string_view name, int value);
    void SetBool(std::string_view name, bool value);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    float GetFloat(std::string_view name) const;
    int GetInteger(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    // By id (parameterId), for per-frame callers.
    void SetFloat(int id, float value);
    float GetFloat(int id) const;

    // --- States
    int layerCount() const;
    // The state playing (the source while a transition runs); empty without a controller.
    std::string_view currentStateName(int layer = 0) const;
    // The destination of the running transition, else empty.
    std::string_view nextStateName(int layer = 0) const;
    bool isInTransition(int layer = 0) const;
    // Time in the current state in units of its length (1.5 = half-way through the second loop).
    float normalizedTime(int layer = 0) const;
    void Play(std::string_view state, int layer = 0, float normalizedTime = 0);
    void CrossFade(std::string_view state, float duration, int layer = 0);
    float layerWeight(int layer) const;
    void setLayerWeight(int layer, float weight);

    // --- Bones and IK
    // The transform a humanoid bone maps to; nullptr when the rig does not map it or it is gone.
    Transform* boneTransform(HumanBone bone);
    void setIKPosition(AvatarIKGoal goal, const Vector3& position);
    void setIKRotation(AvatarIKGoal goal, const Quaternion& rotation);
    void setIKPositionWeight(AvatarIKGoal goal, float weight);
    void setIKRotationWeight(AvatarIKGoal goal, float weight);
    Vector3 getIKPosition(AvatarIKGoal goal) const;
    Quaternion getIKRotation(AvatarIKGoal goal) const;
    void setLookAtPosition(const Vector3& position);
    void setLookAtWeight(float weight, float bodyWeight = 0, float headWeight = 1, float eyesWeight = 0,
                         float clampWeight = 0.5f);

    // --- Root motion of the last evaluation, in world space.
    Vector3 deltaPosition() const;
    Quaternion deltaRotation() const;
    // Adds the last root motion to the object's transform.
    void applyBuiltinRootMotion();

    // Level of detail: the late pass works the pose out on every `frames`-th frame only, by the time
    // of the frames since (1: every frame, as by default). `phase` (0 .. frames - 1) spreads a crowd's
    // animators over the frames; it counts only when the interval changes.
    void setUpdateInterval(int frames, int phase = 0);
    int updateInterval() const { return m_interval; }

    // Evaluates now by `deltaTime` (the late pass calls this with the frame's time).
    void update(float deltaTime);
    // Takes the current local values as the bind pose and finds the animated transforms again.
    void Rebind();

private:
    struct Runtime;
    Runtime& rt() const;
    mutable std::unique_ptr<Runtime> m_rt;
    int m_interval = 1;
    int m_framesWaited = 0;
    float m_pendingTime = 0; // of the frames passed over since the last evaluation
};

} // namespace engine
