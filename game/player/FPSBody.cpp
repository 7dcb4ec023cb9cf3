#include "game/player/FPSBody.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/physics/Collider.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/view/MeshRenderer.h"
#include "game/input/UInput.h"
#include "game/player/FPController.h"

namespace game {

void FPSBody::describe(engine::Describe<FPSBody>& d) {
    d.field("default_Y", &FPSBody::default_Y)
        .field("crouch_Y", &FPSBody::crouch_Y)
        .field("inverseKinematics", &FPSBody::inverseKinematics)
        .field("controller", &FPSBody::controller)
        .field("shadowOnlyBones", &FPSBody::shadowOnlyBones)
        .field("parameterDamping", &FPSBody::parameterDamping)
        .field("maxBodyDrop", &FPSBody::maxBodyDrop);
}

namespace {
template <class T>
void switchOff(engine::SceneObject& root) {
    for (T* c : root.getComponentsInChildren<T>(true))
        c->setEnabled(false);
}
} // namespace

void FPSBody::onCreate() {
    // The player's own capsule stands and is hit where the body is; hit boxes and a ragdoll of the
    // rig would block its moves, catch its own shots and the feet's ground probes.
    switchOff<engine::Ragdoll>(object());
    switchOff<engine::Collider>(object());
    switchOff<engine::Rigidbody>(object());
}

void FPSBody::onStart() {
    m_height = transform().localPosition().y;
    animator = getComponent<engine::Animator>();
    if (!controller) controller = transform().root().object().getComponent<FPController>();
    inverseKinematics.Init(animator.get());
    engine::Animator* a = animator.get();
    if (!a) return;
    m_speed = a->parameterId("Speed");
    m_direction = a->parameterId("Direction");
    // A shape belongs to the nearest bone above it, so hiding the hips leaves the legs below.
    engine::Transform* bones[engine::kHumanBoneCount] = {};
    for (int b = 0; b < engine::kHumanBoneCount; ++b)
        bones[b] = a->boneTransform(engine::HumanBone(b));
    for (engine::MeshRenderer* r : object().getComponentsInChildren<engine::MeshRenderer>(true)) {
        for (const engine::Transform* t = &r->transform(); t && t != &transform(); t = t->parent()) {
            const auto* bone = std::find(std::begin(bones), std::end(bones), t);
            if (bone == std::end(bones)) continue;
            r->shadowsOnly = std::find(shadowOnlyBones.begin(), shadowOnlyBones.end(),
                                       engine::HumanBone(bone - std::begin(bones))) != shadowOnlyBones.end();
            break;
        }
    }
}

void FPSBody::onUpdate() {
    FPController* fp = controller.get();
    engine::Animator* a = animator.get();
    if (!fp) return;
    const float dt = time().deltaTime();
    const float v = UInput::GetAxis("Vertical");
    const float h = UInput::GetAxis("Horizontal");
    const float m = std::fmin(std::fmax(std::fabs(v) + std::fabs(h), 0.0f), 1.0f);
    if (a) {
        // Standing still eases back to idle: a stick let go at once would otherwise leave the
        // legs walking on the spot.
        float speed = 0, direction = 0;
        if (fp->isRunningNew) {
            speed = 2;
            direction = h;
        } else if (m > 0) {
            speed = fp->IsRunning() ? 2.0f : v;
            direction = h;
        }
        const float k =
            parameterDamping > 0 ? 1 - engine::emath::exp(-dt / parameterDamping) : 1.0f; // dt 0: hold
        a->SetFloat(m_speed, a->GetFloat(m_speed) + (speed - a->GetFloat(m_speed)) * k);
        a->SetFloat(m_direction, a->GetFloat(m_direction) + (direction - a->GetFloat(m_direction)) * k);
        a->SetBool("IsCrouching", fp->m_FPCrouch.isCrouch);
    }
    const float target = fp->m_FPCrouch.isCrouch ? crouch_Y : default_Y;
    const float step = 7 * dt;
    m_height = std::fabs(target - m_height) <= step ? target : m_height + (target > m_height ? step : -step);
    engine::Vector3 p = transform().localPosition();
    p.y = m_height + m_drop;
    transform().setLocalPosition(p);
}

void FPSBody::onAnimatorIK(int /*layer*/) {
    // In the air the legs keep their pose rather than reach for the ground below.
    FPController* fp = controller.get();
    const engine::CharacterController* capsule = fp ? fp->FPCharacterController() : nullptr;
    InverseKinematics& ik = inverseKinematics;
    const bool planting = ik.Active() && ik.FootIKActive() && (!fp || (capsule && capsule->isGrounded()));
    float want = 0;
    if (planting) {
        ik.FootIK();
        // The body sinks as far as a planted foot's ground lies below the ground it stands on
        // (weighted by how planted the foot is), so the foot can reach it; the IK solve that
        // follows sees the body where it now stands.
        const float standing = transform().position().y - m_drop;
        auto below = [&](float ground, float weight) {
            return std::isfinite(ground) ? std::fmin(0.0f, (ground - standing) * weight) : 0.0f;
        };
        want = std::fmax(std::fmin(below(ik.leftFootGround, ik.leftFootWeight),
                                   below(ik.rightFootGround, ik.rightFootWeight)),
                         -std::fabs(maxBodyDrop));
    }
    m_drop += (want - m_drop) * (1 - engine::emath::exp(-time().deltaTime() / 0.08f));
    engine::Vector3 p = transform().localPosition();
    p.y = m_height + m_drop;
    transform().setLocalPosition(p);
}

FIELDOPS_COMPONENT(FPSBody);

} // namespace game
