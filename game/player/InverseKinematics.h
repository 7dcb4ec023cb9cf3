#pragma once
// Plants the feet on the ground under them and turns the head toward a target, through the
// animator's IK goals. A plain record; the player's body and the melee AI use it.
#include <limits>

#include "engine/anim/Animator.h"

namespace game {

struct InverseKinematics {
    engine::Ref<engine::Transform> leftFootPivot;
    engine::Ref<engine::Transform> rightFootPivot;
    float offsetY = 0.1f;
    engine::Ref<engine::Transform> lookTarget;
    float upperBodyIKWeight = 0;
    float bodyIKWeight = 0.2f;
    float headIKWeight = 1;
    float eyesIKWeight = 0;
    float clampWeight = 0.5f;
    bool active = true;
    bool footIKActive = true;
    bool headIKActive = false;

    engine::Ref<engine::Animator> animator;
    float leftFootWeight = 0;
    float rightFootWeight = 0;
    engine::Ref<engine::Transform> leftFoot;
    engine::Ref<engine::Transform> rightFoot;
    // The height of the ground each foot was planted on by the last FootIK; NaN when none was
    // found (or foot IK is off).
    float leftFootGround = kNoGround;
    float rightFootGround = kNoGround;
    static constexpr float kNoGround = std::numeric_limits<float>::quiet_NaN();

    virtual ~InverseKinematics() = default;
    void Init(engine::Animator* animator);
    virtual void FootIK();
    virtual void HeadIK();

    void SetActive(bool value) { active = value; }
    void SetFootIKActive(bool value) { footIKActive = value; }
    void SetHeadIKActive(bool value) { headIKActive = value; }
    void UpdateTarget(engine::Transform* target) { lookTarget = target; }
    bool Active() const { return active; }
    bool FootIKActive() const { return footIKActive; }
    bool HeadIKActive() const { return headIKActive; }
    engine::Transform* LookTarget() const { return lookTarget.get(); }
    void LookTarget(engine::Transform* target) { lookTarget = target; }

    template <class D>
    static void describe(D& d) {
        d.field("leftFootPivot", &InverseKinematics::leftFootPivot)
            .field("rightFootPivot", &InverseKinematics::rightFootPivot)
            .field("offsetY", &InverseKinematics::offsetY)
            .field("lookTarget", &InverseKinematics::lookTarget)
            .field("upperBodyIKWeight", &InverseKinematics::upperBodyIKWeight)
            .field("bodyIKWeight", &InverseKinematics::bodyIKWeight)
            .field("headIKWeight", &InverseKinematics::headIKWeight)
            .field("eyesIKWeight", &InverseKinematics::eyesIKWeight)
            .field("clampWeight", &InverseKinematics::clampWeight)
            .field("active", &InverseKinematics::active)
            .field("footIKActive", &InverseKinematics::footIKActive)
            .field("headIKActive", &InverseKinematics::headIKActive);
    }

private:
    // The ground's height under the foot, or kNoGround.
    static float plant(engine::Animator& a, engine::AvatarIKGoal goal, engine::Transform* pivot,
                       engine::Transform* foot, float weight, float offsetY);
};

} // namespace game
