#include "game/player/weapons/WeaponLinks.h"

#include "engine/scene/SceneObject.h"
#include "game/player/common/NamedAccess.h"

namespace game::links {

using namespace engine;

namespace {
NamedInstance g_level("InGameController");
NamedInstance g_levelManager("_LevelManager");
NamedInstance g_ui("InGameUIController");
NamedInstance g_bulletCamera("BulletSimulationScript");
NamedInstance g_squad("SquadController");
NamedInstance g_sound("SoundController");
} // namespace

Component* levelController() {
    return g_level.get();
}

bool autoFireOn() {
    bool on = false;
    if (Component* c = g_level.get()) readField(*c, "isAutoFire", on);
    return on;
}

void setAutoFire(bool on) {
    if (Component* c = g_level.get()) writeField(*c, "isAutoFire", on);
}

std::optional<uint32_t> weaponLayerMask() {
    Component* c = g_level.get();
    int mask = 0;
    if (c && (readField(*c, "wpLayerMask", mask) || readField(*c, "wpLayerMask.value", mask)))
        return uint32_t(mask);
    return std::nullopt;
}

SceneObject* weaponSwitcher() {
    Component* c = g_level.get();
    HandleId id;
    if (!c || !readField(*c, "weaponSwichter", id)) return nullptr;
    return Ref<SceneObject>::fromId(id).get();
}

std::optional<bool> lastLevelEnemy() {
    // The level controller's own manager first, else the one of the level content.
    Component* manager = nullptr;
    if (Component* level = g_level.get()) {
        HandleId id;
        if (readField(*level, "_levelManager", id)) manager = Ref<Component>::fromId(id).get();
    }
    if (!manager) manager = g_levelManager.get();
    if (!manager) return std::nullopt;
    int left = 0, waveItems = 0;
    bool hasItems = false;
    readField(*manager, "totalEnemiesLeft", left);
    readField(*manager, "totalWaveItems", waveItems);
    readField(*manager, "waveHasItemsToo", hasItems);
    int remaining = hasItems ? left - waveItems : left;
    return remaining < 2;
}

void refreshAutoFireButtons() {
    if (Component* c = g_ui.get()) callIfDeclared(*c, "SetAutoFireOnStart");
}

void setCurrentWeaponAnimation(Component& animation) {
    Component* ui = g_ui.get();
    if (!ui) return;
    const OpArg arg = Ref<SceneObject>(&animation.object());
    callIfDeclared(*ui, "InitWeaponAnimSystem", {&arg, 1});
}

bool bulletCameraPresent() {
    return g_bulletCamera.get() != nullptr;
}

void fireBullet(Transform& fireReference) {
    if (Component* c = g_bulletCamera.get()) {
        const OpArg arg = Ref<SceneObject>(&fireReference.object());
        callIfDeclared(*c, "FireBullet", {&arg, 1});
    }
}

std::optional<float> bulletTimeMinDistance() {
    Component* c = g_bulletCamera.get();
    float d = 0;
    if (c && readField(*c, "minBulletTimeDistance", d)) return d;
    return std::nullopt;
}

void alertAllEnemies() {
    if (Component* c = g_squad.get()) callIfDeclared(*c, "AlertAllEnemies");
}

std::string playerDeathClipPath() {
    std::string path;
    if (Component* c = g_sound.get()) readField(*c, "playerDeathClip", path);
    return path;
}

} // namespace game::links
