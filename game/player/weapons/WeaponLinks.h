#pragma once
// What the player's weapons, inventory and health need from the components of other subsystems:
// the level controller and its level manager, the in-game interface, the sound controller, the
// bullet camera and the squad AI controller. Each answer is neutral (and each step skipped) when
// the scene has no such component; the bullet camera, not built yet, is reached by type and
// operation name.
#include <optional>

#include "engine/audio/AudioClipLibrary.h"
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
// The bullet-time minimum distance (its operation "MinBulletTimeDistance"); none without a
// bullet camera.
std::optional<float> bulletTimeMinDistance();

// The squad AI's current controller.
void alertAllEnemies();

// SoundController's playerDeathClip; empty when there is none.
engine::AudioClipRef playerDeathClip();

} // namespace game::links
