#pragma once
// A character's ragdoll: bone bodies joined by a table of joints. Animated, the bodies are
// kinematic and follow the bones; physical, they are dynamic (the animator, any component named in
// `animator`, is disabled) and start with the velocities the animated bones had, so a running
// body keeps running as it falls.
#include <vector>

#include "engine/physics/JointTypes.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"

namespace engine {

struct RagdollBone {
    Ref<Rigidbody> body;
    Ref<Rigidbody> parent; // none for the root bone
    JointType joint = JointType::ConeTwist;
    Vector3 anchor; // in the bone body's frame
    Vector3 axis{0, 1, 0};
    float lowerAngle = -45, upperAngle = 45;
    float swing1 = 30, swing2 = 30, twist = 15;

    template <class D>
    static void describe(D& d) {
        d.field("body", &RagdollBone::body)
            .field("parent", &RagdollBone::parent)
            .field("joint", &RagdollBone::joint)
            .field("anchor", &RagdollBone::anchor)
            .field("axis", &RagdollBone::axis)
            .field("lowerAngle", &RagdollBone::lowerAngle)
            .field("upperAngle", &RagdollBone::upperAngle)
            .field("swing1", &RagdollBone::swing1)
            .field("swing2", &RagdollBone::swing2)
            .field("twist", &RagdollBone::twist);
    }
};

class Ragdoll final : public Component {
public:
    std::vector<RagdollBone> bones;
    Ref<Component> animator;
    bool startPhysical = false;

    bool IsPhysical() const { return m_physical; }
    void SetPhysical(bool physical);
    // An impulse at a world point, given to the bone body nearest to it (physical only).
    void AddImpulse(Vector3 impulse, Vector3 point);
    // Moves every collider of the ragdoll (on its object and below) to a layer.
    void SetLayer(int layer);
    // Every bone body asleep.
    bool IsAsleep() const;
    int jointCount() const;

    void onStart() override;
    void onLateUpdate() override;
    void onDisable() override;

    static void describe(Describe<Ragdoll>& d);

private:
    void makeJoints();
    void dropJoints();
    std::vector<JointId> m_joints;
    struct Track {
        Vector3 position, previous;
        Quaternion rotation, previousRotation;
    };
    std::vector<Track> m_tracks;
    float m_trackedDt = 0;
    bool m_physical = false;
};

} // namespace engine
