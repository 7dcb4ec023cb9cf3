#pragma once
// What the player's weapons, inventory and health need from the components of other subsystems:
// the level controller and its level manager, the in-game interface, the sound controller, the
// bullet camera and the squad AI controller. Reached by type, field and operation name, so each
// step is skipped (neutral answer) when the scene has no such component.
#include <optional>

#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

namespace game::links {

// InGameController.Instance
engine::Component* levelController();
bool autoFireOn();                         // isAutoFire; false without a level controller
void setAutoFire(bool on);                 // isAutoFire
std::optional<uint32_t> weaponLayerMask(); // wpLayerMask
engine::SceneObject* weaponSwitcher();     // weaponSwichter
// The level manager's remaining enemies below 2; none when there is no level manager.
std::optional<bool> lastLevelEnemy();

// InGameUIController
void refreshAutoFireButtons();                                // SetAutoFireOnStart()
void setCurrentWeaponAnimation(engine::Component& animation); // InitWeaponAnimSystem(the object)

// BulletSimulationScript.instance
bool bulletCameraPresent();
void fireBullet(engine::Transform& fireReference);
// The bullet-time minimum distance; none without a bullet camera.
std::optional<float> bulletTimeMinDistance();

// The squad AI's current controller.
void alertAllEnemies();

// SoundController: its playerDeathClip path, empty when none.
std::string playerDeathClipPath();

} // namespace game::links
