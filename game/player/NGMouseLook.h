#pragma once
// Turns look input into the yaw of the body and the pitch of the camera; a plain record owned by
// the first-person controller. When the player does not touch the look controls, the aim assist
// may turn the view toward its target.
#include "engine/core/Math.h"
#include "engine/scene/Transform.h"

namespace game {

struct NGMouseLook {
    float XSensitivity = 2;
    float YSensitivity = 2;
    bool clampVerticalRotation = true;
    float MinimumX = -90;
    float MaximumX = 90;
    bool smooth = false;
    float smoothTime = 5;
    bool lockCursor = true;

    engine::Quaternion m_CharacterTargetRot;
    engine::Quaternion m_CameraTargetRot;
    bool m_cursorIsLocked = true;

    void Init(engine::Transform& character, engine::Transform& camera);
    void LookRotation(engine::Transform& character, engine::Transform& camera);
    void LookAtPlayerTarget(engine::Transform& character, engine::Transform& camera,
                            const engine::Quaternion& targetDirection);
    void AssistAiming(engine::Transform& character, engine::Transform& camera,
                      const engine::Vector3& targetAim);
    void SetCursorLock(bool value);
    void UpdateCursorLock();

    // Pitch clamp of a rotation about x (w normalised to 1 first).
    engine::Quaternion ClampRotationAroundXAxis(engine::Quaternion q) const;

    template <class D>
    static void describe(D& d) {
        d.field("XSensitivity", &NGMouseLook::XSensitivity)
            .field("YSensitivity", &NGMouseLook::YSensitivity)
            .field("clampVerticalRotation", &NGMouseLook::clampVerticalRotation)
            .field("MinimumX", &NGMouseLook::MinimumX)
            .field("MaximumX", &NGMouseLook::MaximumX)
            .field("smooth", &NGMouseLook::smooth)
            .field("smoothTime", &NGMouseLook::smoothTime)
            .field("lockCursor", &NGMouseLook::lockCursor);
    }

private:
    void InternalLockUpdate();
    void apply(engine::Transform& character, engine::Transform& camera, float dt);
};

} // namespace game
