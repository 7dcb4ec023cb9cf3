#include "game/player/FPSBody.h"

#include <cmath>

#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"
#include "game/player/FPController.h"

namespace game {

void FPSBody::describe(engine::Describe<FPSBody>& d) {
    d.field("default_Y", &FPSBody::default_Y)
        .field("crouch_Y", &FPSBody::crouch_Y)
        .field("inverseKinematics", &FPSBody::inverseKinematics)
        .field("controller", &FPSBody::controller);
}

void FPSBody::onStart() {
    animator = getComponent<engine::Animator>();
    if (!controller) controller = transform().root().object().getComponent<FPController>();
    inverseKinematics.Init(animator.get());
    if (engine::Animator* a = animator.get()) {
        m_speed = a->parameterId("Speed");
        m_direction = a->parameterId("Direction");
    }
}

void FPSBody::onUpdate() {
    FPController* fp = controller.get();
    engine::Animator* a = animator.get();
    if (!fp) return;
    const float v = UInput::GetAxis("Vertical");
    const float h = UInput::GetAxis("Horizontal");
    const float m = std::fmin(std::fmax(std::fabs(v) + std::fabs(h), 0.0f), 1.0f);
    if (a) {
        if (fp->isRunningNew) {
            a->SetFloat(m_speed, 2);
            a->SetFloat(m_direction, h);
        } else if (m > 0) {
            a->SetFloat(m_speed, fp->IsRunning() ? 2.0f : v);
            a->SetFloat(m_direction, h);
        }
        a->SetBool("IsCrouching", fp->m_FPCrouch.isCrouch);
    }
    engine::Vector3 p = transform().localPosition();
    const float target = fp->m_FPCrouch.isCrouch ? crouch_Y : default_Y;
    const float step = 7 * time().deltaTime();
    p.y = std::fabs(target - p.y) <= step ? target : p.y + (target > p.y ? step : -step);
    transform().setLocalPosition(p);
}

void FPSBody::onAnimatorIK(int /*layer*/) {
    inverseKinematics.FootIK();
}

FIELDOPS_COMPONENT(FPSBody);

} // namespace game
