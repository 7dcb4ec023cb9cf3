/*
 * Picks the aim-assist target in each fixed step while AimAssistUi::aimAssistOn is set. A ray
 * along the camera's forward proposes a candidate in targetTransform, a line from the camera to it
 * confirms finalTarget, and a cone around this object's own forward can still reject both. The
 * candidate outlives the ray, so a target stays chosen after the camera turns off it, until sight
 * or cone fails.
 */
#include "game/player/AimAssistScript.h"

#include "engine/scene/SceneObject.h"
#include "game/player/AimAssistUi.h"

namespace game {

using engine::Vector3;

void AimAssistScript::describe(engine::Describe<AimAssistScript>& d) {
    d.field("cameraCenter", &AimAssistScript::cameraCenter)
        .field("aimAssistSize", &AimAssistScript::aimAssistSize)
        .field("sightLayer", &AimAssistScript::sightLayer)
        .field("maxDistance", &AimAssistScript::maxDistance)
        .field("maxAngle", &AimAssistScript::maxAngle)
        .field("finalTarget", &AimAssistScript::finalTarget)
        .field("targetTransform", &AimAssistScript::targetTransform)
        .field("hitDistance", &AimAssistScript::hitDistance)
        .field("targetLocked", &AimAssistScript::targetLocked)
        .field("targetFound", &AimAssistScript::targetFound);
}

void AimAssistScript::onCreate() {
    instance = this;
}

void AimAssistScript::onDestroy() {
    // A newer instance may have taken the slot, and must keep it.
    if (instance.get() == this) instance.reset();
}

void AimAssistScript::clearTarget() {
    targetFound = false;
    finalTarget.reset();
    targetTransform.reset();
}

void AimAssistScript::onFixedUpdate() {
    if (!AimAssistUi::aimAssistOn) {
        finalTarget.reset();
        targetTransform.reset();
        return;
    }
    engine::SceneObject* center = cameraCenter.get();
    if (!center) return;
    const engine::Transform& cam = center->transform();
    const auto mask = static_cast<uint32_t>(sightLayer);
    if (engine::Physics::raycast(cam.position(), cam.forward(), hit, maxDistance, mask)) {
        engine::Collider* struck = hit.collider.get();
        if (struck && struck->object().compareTag("HitBox")) targetTransform = &struck->object();
        // Distance to whatever the ray struck, hit box or not; a miss reports the full range.
        hitDistance = hit.distance;
    } else {
        hitDistance = maxDistance;
    }
    if (targetTransform) CanPotentialTargetBeSeen();
    // Read again because the sight check may have just cleared it.
    engine::SceneObject* candidate = targetTransform.get();
    if (!candidate) return;
    if (EnemyInFieldOfView(object(), *candidate)) return;
    clearTarget();
}

bool AimAssistScript::CanPotentialTargetBeSeen() {
    engine::SceneObject* center = cameraCenter.get();
    engine::SceneObject* candidate = targetTransform.get();
    if (!center || !candidate) return false;
    engine::RaycastHit line;
    if (engine::Physics::linecast(center->transform().position(), candidate->transform().position(), line,
                                  static_cast<uint32_t>(sightLayer))) {
        engine::Collider* struck = line.collider.get();
        if (struck && struck->object().compareTag("HitBox")) {
            // The first box on the line wins, which may differ from the candidate.
            finalTarget = &struck->object();
            targetFound = true;
            return true;
        }
        clearTarget();
        return false;
    }
    // Nothing was struck: the target is withdrawn, but the candidate stays for the cone check and,
    // if it passes, another try next step.
    targetFound = false;
    finalTarget.reset();
    return false;
}

bool AimAssistScript::EnemyInFieldOfView(const engine::SceneObject& self,
                                         const engine::SceneObject& target) const {
    const Vector3 to = target.transform().position() - self.transform().position();
    // Measured from the forward axis, limit excluded: with 45, a target 44 degrees off passes and
    // one at 45 fails.
    return Vector3::angle(self.transform().forward(), to) < maxAngle;
}

FIELDOPS_COMPONENT(AimAssistScript);

} // namespace game
