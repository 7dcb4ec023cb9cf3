#include "game/player/weapons/WeaponLinks.h"

#include "engine/scene/SceneObject.h"
#include "game/frontend/SoundController.h"
#include "game/level/InGameController.h"
#include "game/level/InGameUIController.h"
#include "game/level/NamedCalls.h"
#include "game/level/_LevelManager.h"

namespace game::links {

using namespace engine;

namespace {
// Built by other subsystems after the weapons: reached by type and operation name.
constexpr std::string_view kBulletCamera = "BulletSimulationScript";
constexpr std::string_view kSquad = "SquadController";
} // namespace

Component* levelController() {
    return InGameController::Instance();
}

bool autoFireOn() {
    InGameController* level = InGameController::Instance();
    return level && level->isAutoFire;
}

void setAutoFire(bool on) {
    if (InGameController* level = InGameController::Instance()) level->isAutoFire = on;
}

std::optional<uint32_t> weaponLayerMask() {
    InGameController* level = InGameController::Instance();
    if (!level) return std::nullopt;
    return uint32_t(level->wpLayerMask);
}

SceneObject* weaponSwitcher() {
    InGameController* level = InGameController::Instance();
    return level ? level->weaponSwichter.get() : nullptr;
}

std::optional<bool> lastLevelEnemy() {
    InGameController* level = InGameController::Instance();
    _LevelManager* manager = level ? level->_levelManager.get() : nullptr;
    if (!manager) return std::nullopt;
    int remaining = manager->totalEnemiesLeft;
    if (manager->waveHasItemsToo) remaining -= manager->totalWaveItems;
    return remaining < 2;
}

void refreshAutoFireButtons() {
    if (InGameUIController* ui = InGameUIController::_instance()) ui->SetAutoFireOnStart();
}

void setCurrentWeaponAnimation(Component& animation) {
    if (InGameUIController* ui = InGameUIController::_instance()) ui->InitWeaponAnimSystem(&animation);
}

bool bulletCameraPresent() {
    return findNamed(kBulletCamera) != nullptr;
}

void fireBullet(Transform& fireReference) {
    callNamed(kBulletCamera, "FireBullet", {Ref<SceneObject>(&fireReference.object())});
}

std::optional<float> bulletTimeMinDistance() {
    OpArg d;
    if (!callNamed(kBulletCamera, "MinBulletTimeDistance", {}, &d)) return std::nullopt;
    if (const float* f = std::get_if<float>(&d)) return *f;
    if (const int* i = std::get_if<int>(&d)) return float(*i);
    return std::nullopt;
}

void alertAllEnemies() {
    callNamed(kSquad, "AlertAllEnemies");
}

AudioClipRef playerDeathClip() {
    SoundController* sound = SoundController::Instance();
    return sound ? sound->playerDeathClip : AudioClipRef{};
}

} // namespace game::links
