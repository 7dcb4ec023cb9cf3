/*
 * Keeps two target rotations, yaw for the body and pitch for the camera, and moves the transforms
 * to them. Init must run first, so that the targets start from the present pose. LookRotation
 * turns the targets by the look input, or points them at the assist's target when there is no
 * input, and then applies them. The other two aiming methods overwrite the same targets, so later
 * input carries on from the direction they set.
 */
#include "game/player/NGMouseLook.h"

#include <cmath>

#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"
#include "game/player/AimAssistScript.h"
#include "game/player/SensitivityScript.h"

namespace game {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

namespace {
constexpr float kRadToDeg = 57.29577951308232f;
constexpr float kDegToRad = 0.017453292519943295f;

// Null when there is no current world or no input system; both callers check for it.
engine::InputDevice* device() {
    engine::World* world = engine::World::current();
    auto* input = world ? world->findSystem<engine::InputSystem>() : nullptr;
    return input ? &input->device() : nullptr;
}

// The look rotation toward a world rotation, split into body yaw and camera pitch.
void splitYawPitch(const Transform& character, Quaternion q, Quaternion& body, Quaternion& cam) {
    // The targets are local rotations, so a world rotation is first brought into the space of the
    // character's parent. Without a parent the two are the same.
    if (Transform* parent = character.parent()) q = Quaternion::inverse(parent->rotation()) * q;
    Vector3 e = q.eulerAngles();
    // Roll is dropped, and yaw and pitch are kept apart so that the body stays upright while the
    // camera tilts.
    body = Quaternion::euler(0, e.y, 0);
    cam = Quaternion::euler(e.x, 0, 0);
}
} // namespace

void NGMouseLook::Init(Transform& character, Transform& camera) {
    m_CharacterTargetRot = character.localRotation();
    m_CameraTargetRot = camera.localRotation();
    auto& prefs = engine::prefs();
    // XSensitivity only seeds the preference; once one is stored, the stored value is used, and
    // for both axes.
    if (!prefs.hasKey("Sensitivity")) prefs.setFloat("Sensitivity", XSensitivity);
    SensitivityScript::Sensitivity = prefs.getFloat("Sensitivity", XSensitivity);
}

void NGMouseLook::LookRotation(Transform& character, Transform& camera) {
    const float s = SensitivityScript::Sensitivity;
    const float yRot = UInput::GetAxis("Mouse X") * s;
    const float xRot = UInput::GetAxis("Mouse Y") * s;

    m_CharacterTargetRot = m_CharacterTargetRot * Quaternion::euler(0, yRot, 0);
    m_CameraTargetRot = m_CameraTargetRot * Quaternion::euler(-xRot, 0, 0);
    // Clamped on the target rather than on the camera, so input beyond the limit does not build up
    // and need undoing.
    if (clampVerticalRotation) m_CameraTargetRot = ClampRotationAroundXAxis(m_CameraTargetRot);

    // Any look input this frame wins over the assist.
    if (xRot == 0 && yRot == 0) {
        AimAssistScript* assist = AimAssistScript::instance.get();
        engine::SceneObject* target = assist ? assist->finalTarget.get() : nullptr;
        if (target) {
            Vector3 d = (target->transform().position() - camera.position()).normalized();
            // A target at the camera's own position gives no direction, so the view stays as it
            // is.
            if (d.sqrMagnitude() > 0)
                splitYawPitch(character, Quaternion::lookRotation(d), m_CharacterTargetRot,
                              m_CameraTargetRot);
        }
    }

    apply(character, camera, character.object().world().time().deltaTime());
    if (lockCursor) UpdateCursorLock();
}

void NGMouseLook::apply(Transform& character, Transform& camera, float dt) {
    if (smooth) {
        // The factor is the share of the remaining turn made this frame: 5 with a frame of 0.02 s
        // gives 0.1. A larger smoothTime therefore turns faster.
        character.setLocalRotation(
            Quaternion::slerp(character.localRotation(), m_CharacterTargetRot, smoothTime * dt));
        camera.setLocalRotation(
            Quaternion::slerp(camera.localRotation(), m_CameraTargetRot, smoothTime * dt));
    } else {
        character.setLocalRotation(m_CharacterTargetRot);
        camera.setLocalRotation(m_CameraTargetRot);
    }
}

void NGMouseLook::LookAtPlayerTarget(Transform& character, Transform& camera,
                                     const Quaternion& targetDirection) {
    splitYawPitch(character, targetDirection, m_CharacterTargetRot, m_CameraTargetRot);
    // Set at once, even when smooth is on.
    character.setLocalRotation(m_CharacterTargetRot);
    camera.setLocalRotation(m_CameraTargetRot);
}

void NGMouseLook::AssistAiming(Transform& character, Transform& camera, const Vector3& targetAim) {
    Vector3 d = (targetAim - camera.position()).normalized();
    if (d.sqrMagnitude() == 0) return;
    splitYawPitch(character, Quaternion::lookRotation(d), m_CharacterTargetRot, m_CameraTargetRot);
    // Eases toward the aim even when smooth is off, unlike apply.
    const float t = smoothTime * character.object().world().time().deltaTime();
    character.setLocalRotation(Quaternion::slerp(character.localRotation(), m_CharacterTargetRot, t));
    camera.setLocalRotation(Quaternion::slerp(camera.localRotation(), m_CameraTargetRot, t));
}

void NGMouseLook::SetCursorLock(bool value) {
    lockCursor = value;
    if (auto* d = device()) {
        d->setCursorLocked(value);
        d->setCursorVisible(!value);
    }
}

void NGMouseLook::UpdateCursorLock() {
    // After SetCursorLock(false) this does nothing, so the cursor stays free.
    if (lockCursor) InternalLockUpdate();
}

void NGMouseLook::InternalLockUpdate() {
    engine::InputDevice* d = device();
    if (!d) return;
    if (d->getKeyDown(engine::KeyCode::Escape) || d->getKeyUp(engine::KeyCode::Escape))
        m_cursorIsLocked = true;
    d->setCursorLocked(m_cursorIsLocked);
    d->setCursorVisible(!m_cursorIsLocked);
}

Quaternion NGMouseLook::ClampRotationAroundXAxis(Quaternion q) const {
    // A half turn has w of 0 and cannot be divided by it.
    if (q.w == 0) return q;
    q.x /= q.w;
    q.y /= q.w;
    q.z /= q.w;
    q.w = 1;
    // For a turn about x, x / w is the tangent of half the angle. A pitch of 60 gives tan 30,
    // about 0.577, and comes back as 60; a pitch of 100 is cut to 90 by the default limit, and x
    // becomes tan 45, which is 1.
    float angleX = 2 * kRadToDeg * engine::emath::atan(q.x);
    angleX = std::fmin(std::fmax(angleX, MinimumX), MaximumX);
    q.x = engine::emath::tan(0.5f * kDegToRad * angleX);
    return q;
}

} // namespace game
