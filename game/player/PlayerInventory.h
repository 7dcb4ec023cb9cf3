#pragma once
// The player's weapon inventory: named groups of compartments, each holding at most one weapon and
// selected by its own key. Every weapon object already exists under the player's camera, tagged
// "Weapon"; the inventory decides which one is shown. Weapon pickups around the player are offered
// by PickupWeapon, a record the first-person controller drives.
#include <string>
#include <vector>

#include "engine/ui/Text.h"
#include "game/player/common/IInventory.h"
#include "game/player/weapons/Weapon.h"
#include "game/player/weapons/WeaponIdentifier.h"

namespace game {

struct WeaponCompartment {
    engine::Asset<Weapon> weapon; // may be empty
    int key = 0;                  // key code

    template <class D>
    static void describe(D& d) {
        d.field("weapon", &WeaponCompartment::weapon).field("key", &WeaponCompartment::key);
    }
};

struct InventoryGroup {
    std::string name; // matched against Weapon::group
    std::vector<WeaponCompartment> weaponCompartment;

    template <class D>
    static void describe(D& d) {
        d.field("name", &InventoryGroup::name).field("weaponCompartment", &InventoryGroup::weaponCompartment);
    }
};

class PlayerInventory : public engine::Component, public IInventory {
public:
    engine::Ref<engine::Transform> fpsCamera;
    std::vector<InventoryGroup> inventoryGroups;

    bool IsSelect() const { return isSelect; }

    void AddWeapon(const engine::Asset<Weapon>& weapon) override;
    void DropWeapon(const engine::Asset<Weapon>& weapon) override;
    void ActivateWeapon(const std::string& id) override;
    void DeactivateWeapon(const std::string& id) override;
    engine::Transform* GetWeapon(const std::string& id) const override;
    engine::Transform* GetWeapon(int index) const override;
    engine::Transform* GetActiveWeapon() const override;

    void SelectWeapon(const engine::Asset<Weapon>& weapon);
    engine::Routine OnSelectWeapon(engine::Asset<Weapon> weapon);
    engine::Routine OnElementDrop(engine::Asset<Weapon> weapon);
    void DeactivateAllWeapons();
    void DeactivateActiveWeapon();
    engine::Routine DeactivateActiveWeaponHandler();
    std::vector<InventoryGroup>& GetGroups() { return inventoryGroups; }
    void SelectWeaponByKey();

    // "Action_1" pressed in a frame, kept until a pickup handler takes it: physics steps may run
    // zero or several times in a frame, and the press must count exactly once.
    bool takePickupPress();

    void onUpdate() override;

    static void describe(engine::Describe<PlayerInventory>& d);

private:
    bool isSelect = false;
    bool m_pickupPress = false;
    int64_t m_pressTakenFrame = -1;
};

// The Weapon of a weapon object or pickup; nullptr without an identifier or asset.
const Weapon* weaponOf(const engine::Transform* object);

class PickupWeapon {
public:
    float radius = 0;
    bool destroyOnPickUp = false;
    engine::Ref<engine::Transform> panel;
    std::string prefixMessage;
    engine::Ref<engine::Text> textMessage;
    engine::Ref<engine::SceneObject> pickupButton;
    engine::Ref<engine::Transform> player;
    engine::Ref<PlayerInventory> inventory;
    float lastDistance = 0;
    engine::Ref<WeaponIdentifier> weaponID;

    void Init(engine::Transform* player, PlayerInventory* inventory);
    void Handler();
    void ShowWeaponInfo(const std::string& message);
    void HideWeaponInfo();

    template <class D>
    static void describe(D& d) {
        d.field("radius", &PickupWeapon::radius)
            .field("destroyOnPickUp", &PickupWeapon::destroyOnPickUp)
            .field("panel", &PickupWeapon::panel)
            .field("prefixMessage", &PickupWeapon::prefixMessage)
            .field("textMessage", &PickupWeapon::textMessage)
            .field("pickupButton", &PickupWeapon::pickupButton);
    }

private:
    std::vector<engine::Collider*> m_found; // reused by every query
    std::string m_message;                  // the offer last shown
};

} // namespace game
