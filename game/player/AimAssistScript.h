#pragma once
// The aim assist: offers as the final target an enemy hit box under the centre of the screen
// that is in clear sight and inside a cone in front of the player; the mouse look turns toward it
// in frames without look input. AimAssistUi holds the switch.
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Describe.h"

namespace game {

class AimAssistScript final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> cameraCenter;
    float aimAssistSize = 1;
    int sightLayer = -1; // layer mask
    engine::RaycastHit hit;
    engine::Ref<engine::SceneObject> finalTarget;
    engine::Ref<engine::SceneObject> targetTransform;
    float hitDistance = 0;
    float maxDistance = 200;
    bool targetLocked = false;
    bool targetFound = false;
    float maxAngle = 45;

    static inline engine::Ref<AimAssistScript> instance;

    void onCreate() override;
    void onDestroy() override;
    void onFixedUpdate() override;

    bool CanPotentialTargetBeSeen();
    bool EnemyInFieldOfView(const engine::SceneObject& self, const engine::SceneObject& target) const;

    static void describe(engine::Describe<AimAssistScript>& d);

private:
    void clearTarget();
};

} // namespace game
