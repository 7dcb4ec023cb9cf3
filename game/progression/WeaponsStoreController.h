/*
 * Splits the weapon store into fixed data and saved state: Weapons rows are loaded into the
 * component, and its methods look them up by name to read figures or to guard writes to the
 * preference store.
 */
#pragma once
// The store's weapon catalogue, owned and equipped weapons, grenades and armour; a persistent
// service. Ownership and counters live in the preference store.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

// One catalogue row. weaponName is also the preference key of the weapon's status, so renaming a
// row cuts it off from what was saved under the old name.
struct Weapons {
    std::string weaponName;
    int price = 0;
    float damageBar = 0, rangeBar = 0, powerBar = 0;
    float damagePrcnt = 0, rangePrcnt = 0, powerPrcnt = 0;

    template <class D>
    static void describe(D& d) {
        d.field("weaponName", &Weapons::weaponName)
            .field("price", &Weapons::price)
            .field("damageBar", &Weapons::damageBar)
            .field("rangeBar", &Weapons::rangeBar)
            .field("powerBar", &Weapons::powerBar)
            .field("damagePrcnt", &Weapons::damagePrcnt)
            .field("rangePrcnt", &Weapons::rangePrcnt)
            .field("powerPrcnt", &Weapons::powerPrcnt);
    }
};

class WeaponsStoreController final : public engine::Component {
public:
    // If two rows share a name, the later one wins in lookups.
    std::vector<Weapons> AllWeapons;

    static WeaponsStoreController* Instance();
    static bool ObjCreated;

    std::string GetWeaponStatus(std::string WeaponName);
    void PurchaseWeapon(std::string weaponName);
    void EquipWeapon(std::string WeaponName);
    std::string GetEquipedWeapon();
    int GetWeaponPrice(std::string WeaponName);
    float GetWeaponDamagePrcnt(std::string WeaponName);
    void GiveGrenade(int quantity);
    void GiveArmor(int quantity);
    int GetGrenadeCount();
    int GetArmorCount();
    void consumeGrenade(int quantity);
    void consumeArmor(int quantity);
    void SetInitialReference();

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<WeaponsStoreController>& d);

private:
    // The result points into AllWeapons, so it must not be kept across a change to that vector.
    const Weapons* find(const std::string& name) const;
    bool inCatalogue(const std::string& name, const char* op) const;
    // True only in the instance that registered; its destruction alone clears ObjCreated.
    bool m_first = false;
};

} // namespace game
