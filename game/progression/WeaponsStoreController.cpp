/*
 * Answers store questions by weapon name and records what the player owns, wears and carries.
 * Prices and percentages come from the catalogue in memory; each weapon's status is a string
 * stored under the weapon's own name, and the equipped weapon, grenades and armour have fixed
 * keys. Writes by name pass through inCatalogue, which logs and refuses unknown names, while reads
 * use find quietly. onCreate registers first and seeds the store only for the instance that stays.
 */
#include "game/progression/WeaponsStoreController.h"

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/progression/PersistentService.h"
#include "game/progression/PrefKeys.h"

namespace game {

namespace {
engine::Ref<WeaponsStoreController> g_instance;

constexpr const char* kStartingWeapon = "Assault Rifle";

// Only the starting count is checked: 5 less 2 stores 3, and 2 less 5 stores -3. A count already
// at 0 or below is written back as 0 whatever the quantity.
void consumeCounter(std::string_view key, int quantity) {
    auto& p = engine::prefs();
    int current = p.getInt(key);
    p.setInt(key, current <= 0 ? 0 : keys::saturate((long long)current - quantity));
}

// The sum is made in long long and then saturated, so a large gift stops at the int maximum
// instead of wrapping.
void giveCounter(std::string_view key, int quantity) {
    auto& p = engine::prefs();
    p.setInt(key, keys::saturate((long long)p.getInt(key) + quantity));
}
} // namespace

bool WeaponsStoreController::ObjCreated = false;

WeaponsStoreController* WeaponsStoreController::Instance() {
    // Can be nullptr when no instance is registered and none is found in the loaded scenes.
    return findService(g_instance);
}

// A name that is a fixed key is never a weapon: its key holds something else.
const Weapons* WeaponsStoreController::find(const std::string& name) const {
    return keys::isFixed(name) ? nullptr : lastNamed(AllWeapons, &Weapons::weaponName, name);
}

// The op argument names the calling method, so the warning shows which request was refused.
bool WeaponsStoreController::inCatalogue(const std::string& name, const char* op) const {
    if (find(name)) return true;
    engine::Log::warning(std::string(op) + ": '" + name + "' is not a weapon of the store catalogue",
                         object().path());
    return false;
}

std::string WeaponsStoreController::GetWeaponStatus(std::string WeaponName) {
    // A catalogue weapon reads "NON" until it is bought and "Purchase" afterwards; an empty string
    // marks a name outside the catalogue.
    return find(WeaponName) ? engine::prefs().getString(WeaponName) : std::string();
}

void WeaponsStoreController::PurchaseWeapon(std::string weaponName) {
    // Records ownership only. The price is not charged here, so the caller handles the coins.
    if (inCatalogue(weaponName, "PurchaseWeapon")) engine::prefs().setString(weaponName, "Purchase");
}

void WeaponsStoreController::EquipWeapon(std::string WeaponName) {
    // Tests catalogue membership, not ownership; GetWeaponStatus tells whether the weapon was
    // bought. The single key means a new choice replaces the previous one.
    if (inCatalogue(WeaponName, "EquipWeapon")) engine::prefs().setString(keys::Equiped, WeaponName);
}

std::string WeaponsStoreController::GetEquipedWeapon() {
    return engine::prefs().getString(keys::Equiped);
}

int WeaponsStoreController::GetWeaponPrice(std::string WeaponName) {
    const Weapons* w = find(WeaponName);
    return w ? w->price : 0;
}

float WeaponsStoreController::GetWeaponDamagePrcnt(std::string WeaponName) {
    const Weapons* w = find(WeaponName);
    return w ? w->damagePrcnt : 0.0f;
}

void WeaponsStoreController::GiveGrenade(int quantity) {
    giveCounter(keys::totalGrenades, quantity);
}

void WeaponsStoreController::GiveArmor(int quantity) {
    giveCounter(keys::totalAmor, quantity);
}

int WeaponsStoreController::GetGrenadeCount() {
    return engine::prefs().getInt(keys::totalGrenades);
}

int WeaponsStoreController::GetArmorCount() {
    return engine::prefs().getInt(keys::totalAmor);
}

void WeaponsStoreController::consumeGrenade(int quantity) {
    consumeCounter(keys::totalGrenades, quantity);
}

void WeaponsStoreController::consumeArmor(int quantity) {
    consumeCounter(keys::totalAmor, quantity);
}

void WeaponsStoreController::SetInitialReference() {
    auto& p = engine::prefs();
    engine::PrefsTransaction seeding(p); // one commit for the whole catalogue
    // A stored status is kept, so purchases survive a restart and only weapons new to the
    // catalogue start as "NON".
    for (const Weapons& w : AllWeapons)
        if (find(w.weaponName) && !p.hasKey(w.weaponName)) p.setString(w.weaponName, "NON");
    // The marker limits the grant to the first run; without it, each start would put the starting
    // weapon back in the player's hands.
    if (!p.hasKey(keys::SetWeaponsRefs)) {
        // The starting weapon is granted even by a catalogue that does not list it.
        p.setString(kStartingWeapon, "Purchase");
        // Written straight to the store because EquipWeapon would refuse a name the catalogue does
        // not list.
        p.setString(keys::Equiped, kStartingWeapon);
        p.setString(keys::SetWeaponsRefs, "Set");
    }
}

void WeaponsStoreController::onCreate() {
    for (const Weapons& w : AllWeapons)
        if (keys::isFixed(w.weaponName))
            engine::Log::error("weapon name '" + w.weaponName + "' is a reserved preference key",
                               object().path());
    // A later copy goes without touching the store: its catalogue is not the game's.
    if (!registerService(*this, ObjCreated, m_first, g_instance)) return;
    SetInitialReference();
}

void WeaponsStoreController::onDestroy() {
    // Only the instance that registered has m_first set, so a discarded copy leaves ObjCreated
    // alone.
    unregisterService(*this, ObjCreated, m_first, g_instance);
}

void WeaponsStoreController::describe(engine::Describe<WeaponsStoreController>& d) {
    using W = WeaponsStoreController;
    d.field("AllWeapons", &W::AllWeapons)
        .op("GetWeaponStatus", &W::GetWeaponStatus)
        .op("PurchaseWeapon", &W::PurchaseWeapon)
        .op("EquipWeapon", &W::EquipWeapon)
        .op("GetEquipedWeapon", &W::GetEquipedWeapon)
        .op("GetWeaponPrice", &W::GetWeaponPrice)
        .op("GetWeaponDamagePrcnt", &W::GetWeaponDamagePrcnt)
        .op("GiveGrenade", &W::GiveGrenade)
        .op("GiveArmor", &W::GiveArmor)
        .op("GetGrenadeCount", &W::GetGrenadeCount)
        .op("GetArmorCount", &W::GetArmorCount)
        .op("consumeGrenade", &W::consumeGrenade)
        .op("consumeArmor", &W::consumeArmor);
}

FIELDOPS_COMPONENT(WeaponsStoreController);

} // namespace game
