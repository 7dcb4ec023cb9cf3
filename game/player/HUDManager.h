#pragma once
// The crosshair (arms spread by the action state, red on a detected target) and the HUD (health,
// bullets and reserve, weapon name, messages, reload indicator), drawn with the UI toolkit.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "game/player/common/IInventory.h"

namespace game {

class PlayerInventory;
class PlayerHealth;
class WeaponAnimationSystem;

struct CrosshairParam {
    std::string state;
    float force = 0; // spread factor
    float speed = 0; // arm speed, units per second
    template <class D>
    static void describe(D& d) {
        d.field("state", &CrosshairParam::state)
            .field("force", &CrosshairParam::force)
            .field("speed", &CrosshairParam::speed);
    }
};

struct CrosshairVectors {
    engine::Vector3 up, down, left, right;
    template <class D>
    static void describe(D& d) {
        d.field("up", &CrosshairVectors::up)
            .field("down", &CrosshairVectors::down)
            .field("left", &CrosshairVectors::left)
            .field("right", &CrosshairVectors::right);
    }
};

class Crosshair : public engine::Component {
public:
    engine::Ref<PlayerInventory> inventory;
    engine::Ref<engine::Image> up, down, left, right;
    std::vector<CrosshairParam> crosshairParam;
    std::vector<CrosshairVectors> crosshairVectors;
    engine::Ref<WeaponAnimationSystem> weaponAnimationSystem;
    std::string lastState;
    // Shown for hitMarkerTime seconds after a shot of the player's lands on something that takes
    // damage; optional.
    engine::Ref<engine::SceneObject> hitMarker;
    float hitMarkerTime = 0.15f;

    void Handler(const std::string& state);
    void UpdateCrossHairColor(bool detected);

    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<Crosshair>& d);

private:
    // The weapon object whose animation is cached: a switch to another one re-caches, also when
    // the switch did not go through the inventory.
    engine::Ref<engine::SceneObject> m_cachedWeapon;
    unsigned m_seenHits = 0;
    float m_hitMarkerLeft = 0;
    void updateHitMarker();
};

class HUDManager : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::Scrollbar> healthSlider;
    engine::Ref<engine::Text> healthCount, bulletCount, clipCount, weaponName;
    engine::Ref<engine::Transform> root;
    engine::Ref<engine::Text> message;
    // Shown while the active weapon reloads; optional.
    engine::Ref<engine::SceneObject> reloadIndicator;
    float lastHealth = 0;
    engine::Ref<IInventory> inventory;
    engine::Ref<PlayerHealth> health;

    const std::string& HealthCount() const;
    void HealthCount(const std::string& v);
    const std::string& BulletCount() const;
    void BulletCount(const std::string& v);
    const std::string& ClipCount() const;
    void ClipCount(const std::string& v);
    const std::string& WeaponName() const;
    void WeaponName(const std::string& v);

    void ShowMessage(const std::string& text);
    void HideMessage();

    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<HUDManager>& d);
};

// The health label: the rounded percentage followed by "%", the number left out at 0 (and for a
// value that is not a number).
std::string healthLabel(float percent);

} // namespace game
