#pragma once
// The player's visible body (legs and shadow when looking down): walks, runs and crouches with
// the first-person controller, sinks while crouching and plants its feet on the ground.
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

    void onStart() override;
    void onUpdate() override;
    void onAnimatorIK(int layer) override;

    static void describe(engine::Describe<FPSBody>& d);

private:
    int m_speed = -1, m_direction = -1; // animator parameter ids
};

} // namespace game
