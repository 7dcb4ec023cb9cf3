/*
 * Feeds the animator's IK goals from the scene. Init stores the animator and its foot bones; after
 * that FootIK reads the foot weights from animator parameters and casts a ray below each pivot,
 * and HeadIK aims the look-at goal. The ground heights FootIK leaves behind let the owner adjust
 * the body to them.
 */
#include "game/player/InverseKinematics.h"

#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"

namespace game {

using engine::AvatarIKGoal;
using engine::Quaternion;
using engine::Vector3;

void InverseKinematics::Init(engine::Animator* a) {
    animator = a;
    if (!a) return;
    leftFoot = a->boneTransform(engine::HumanBone::LeftFoot);
    rightFoot = a->boneTransform(engine::HumanBone::RightFoot);
}

float InverseKinematics::plant(engine::Animator& a, AvatarIKGoal goal, engine::Transform* pivot,
                               engine::Transform* foot, float weight, float offsetY) {
    a.setIKPositionWeight(goal, weight);
    a.setIKRotationWeight(goal, weight);
    // The pivot gives the ray its start, the foot bone its own place and rotation; both are
    // needed.
    if (!pivot || !foot) return kNoGround;
    engine::RaycastHit hit;
    // Trigger volumes are nothing to stand on.
    if (!engine::Physics::raycast(pivot->position(), Vector3::down(), hit, 1, engine::kDefaultRaycastLayers,
                                  engine::QueryTriggerInteraction::Ignore))
        return kNoGround;
    const Quaternion footRotation = foot->rotation();
    Quaternion r = Quaternion::fromToRotation(foot->up(), hit.normal) * footRotation;
    // Tilting the foot to the slope can also turn it sideways; restoring y holds that back, and
    // the changed quaternion needs the normalizing below.
    r.y = footRotation.y;
    const Vector3 f = foot->position();
    const Vector3 p(f.x, hit.point.y, f.z);
    // Ground at 0.3 with an offset of 0.1 puts the goal at 0.4, while the bare 0.3 is returned.
    a.setIKPosition(goal, p + Vector3::up() * offsetY);
    a.setIKRotation(goal, Quaternion::normalize(r));
    return hit.point.y;
}

void InverseKinematics::FootIK() {
    // Cleared before the early returns so that no old height survives. The marker is NaN, which
    // equals nothing, itself included, so test it with isnan.
    leftFootGround = rightFootGround = kNoGround;
    if (!active || !footIKActive) return;
    engine::Animator* a = animator.get();
    if (!a) return;
    leftFootWeight = a->GetFloat("IK Left Foot");
    rightFootWeight = a->GetFloat("IK Right Foot");
    leftFootGround =
        plant(*a, AvatarIKGoal::LeftFoot, leftFootPivot.get(), leftFoot.get(), leftFootWeight, offsetY);
    rightFootGround =
        plant(*a, AvatarIKGoal::RightFoot, rightFootPivot.get(), rightFoot.get(), rightFootWeight, offsetY);
}

void InverseKinematics::HeadIK() {
    if (!active || !headIKActive) return;
    engine::Animator* a = animator.get();
    engine::Transform* target = lookTarget.get();
    if (!a || !target) return;
    a->setLookAtWeight(upperBodyIKWeight, bodyIKWeight, headIKWeight, eyesIKWeight, clampWeight);
    a->setLookAtPosition(target->position());
}

} // namespace game
