#pragma once
// The player's visible body, a humanoid rig under the character: walks, runs, strafes and crouches
// with the first-person controller, sinks while crouching and plants its feet on the ground. It is
// seen, never touched: the rig's colliders, bodies and ragdoll are switched off when it is made,
// and the shapes of `shadowOnlyBones` (the hips, upper body and head, which would fill the
// first-person view) only cast the player's shadow; a shape belongs to the nearest bone above it.
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/scene/Describe.h"
#include "game/player/InverseKinematics.h"

namespace game {

class FPController;

class FPSBody final : public engine::Component, public engine::AnimatorIKHandler {
public:
    float default_Y = 0;
    float crouch_Y = 0.6f;
    InverseKinematics inverseKinematics;
    engine::Ref<FPController> controller; // found on the root when not set
    engine::Ref<engine::Animator> animator;
    std::vector<engine::HumanBone> shadowOnlyBones;
    // Seconds in which "Speed" and "Direction" close most of the way to what the input asks, so
    // a change of gait blends instead of jumping; 0 sets them at once.
    float parameterDamping = 0.1f;
    // How far the body may sink below its height so that a planted foot reaches ground lower than
    // the one the capsule stands on (the tread below, on stairs).
    float maxBodyDrop = 0.4f;

    void onCreate() override;
    void onStart() override;
    void onUpdate() override;
    void onAnimatorIK(int layer) override;

    static void describe(engine::Describe<FPSBody>& d);

private:
    int m_speed = -1, m_direction = -1; // animator parameter ids
    float m_height = 0;                 // the local height standing or crouching
    float m_drop = 0;                   // below it, for the feet
};

} // namespace game
