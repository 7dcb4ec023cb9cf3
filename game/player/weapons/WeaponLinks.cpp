/*
 * Lets weapon code query and drive the level, interface, squad, sound and bullet-camera components
 * without including their headers. Level queries share currentLevel, which caches the controller
 * per world during a frame. The other components are looked up afresh on each call, the bullet
 * camera by name.
 */
#include "game/player/weapons/WeaponLinks.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/frontend/SoundController.h"
#include "game/level/InGameController.h"
#include "game/level/InGameUIController.h"
#include "game/level/NamedCalls.h"
#include "game/level/_LevelManager.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/squad/SquadController.h"

namespace game::links {

using namespace engine;

namespace {
// The level controller looked up once per frame: every weapon asks each frame, and a scene without
// one would otherwise be searched again by each of them.
struct LevelLookup final : WorldSystem {
    // Only the searched flag is reset each frame; found stays, so a live controller is reused
    // without a new search.
    bool searched = false;
    Ref<InGameController> found;
    void onFrameBegin() override { searched = false; }
};

InGameController* currentLevel() {
    World* world = World::current();
    if (!world) return nullptr;
    // Outside a frame the cache is bypassed, because its flag is only cleared when a frame begins
    // and an earlier miss could otherwise persist.
    if (!world->inFrame()) return InGameController::Instance();
    auto& lookup = world->system<LevelLookup>();
    if (InGameController* c = lookup.found.get()) return c;
    // After a miss, further calls in the same frame return null without searching, so a controller
    // that appears mid-frame is picked up on the next one.
    if (!lookup.searched) {
        lookup.found = InGameController::Instance();
        lookup.searched = true;
    }
    return lookup.found.get();
}

// Not built yet: reached by type and operation name until it is.
constexpr std::string_view kBulletCamera = "BulletSimulationScript";
} // namespace

Component* levelController() {
    return currentLevel();
}

bool autoFireOn() {
    InGameController* level = currentLevel();
    return level && level->isAutoFire;
}

void setAutoFire(bool on) {
    if (InGameController* level = currentLevel()) level->isAutoFire = on;
}

std::optional<uint32_t> weaponLayerMask() {
    InGameController* level = currentLevel();
    if (!level) return std::nullopt;
    return uint32_t(level->wpLayerMask);
}

SceneObject* weaponSwitcher() {
    InGameController* level = currentLevel();
    return level ? level->weaponSwichter.get() : nullptr;
}

std::optional<bool> lastLevelEnemy() {
    InGameController* level = currentLevel();
    _LevelManager* manager = level ? level->_levelManager.get() : nullptr;
    if (!manager) return std::nullopt;
    // Items are subtracted when the wave's total includes them: 5 left with 4 items gives 1, which
    // is below 2, so the answer is true. Zero remaining also yields true.
    int remaining = manager->totalEnemiesLeft;
    if (manager->waveHasItemsToo) remaining -= manager->totalWaveItems;
    return remaining < 2;
}

void refreshAutoFireButtons() {
    if (InGameUIController* ui = InGameUIController::_instance()) ui->SetAutoFireOnStart();
}

void setCurrentWeaponAnimation(Component& animation) {
    if (InGameUIController* ui = InGameUIController::_instance())
        ui->InitWeaponAnimSystem(dynamic_cast<WeaponAnimationSystem*>(&animation));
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
    // The named call returns a variant, so a whole number is accepted as well as a float; any
    // other type counts as no answer.
    if (const float* f = std::get_if<float>(&d)) return *f;
    if (const int* i = std::get_if<int>(&d)) return float(*i);
    return std::nullopt;
}

void alertAllEnemies() {
    if (SquadController* squad = SquadController::Instance()) squad->AlertAllEnemies();
}

AudioClipRef playerDeathClip() {
    SoundController* sound = SoundController::Instance();
    return sound ? sound->playerDeathClip : AudioClipRef{};
}

} // namespace game::links
