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

void consumeCounter(std::string_view key, int quantity) {
    auto& p = engine::prefs();
    int current = p.getInt(key);
    p.setInt(key, current <= 0 ? 0 : keys::saturate((long long)current - quantity));
}

void giveCounter(std::string_view key, int quantity) {
    auto& p = engine::prefs();
    p.setInt(key, keys::saturate((long long)p.getInt(key) + quantity));
}
} // namespace

bool WeaponsStoreController::ObjCreated = false;

WeaponsStoreController* WeaponsStoreController::Instance() {
    return findService(g_instance);
}

const Weapons* WeaponsStoreController::find(const std::string& name) const {
    return lastNamed(AllWeapons, &Weapons::weaponName, name);
}

std::string WeaponsStoreController::GetWeaponStatus(std::string WeaponName) {
    return engine::prefs().getString(WeaponName);
}

void WeaponsStoreController::PurchaseWeapon(std::string weaponName) {
    engine::prefs().setString(weaponName, "Purchase");
}

void WeaponsStoreController::EquipWeapon(std::string WeaponName) {
    engine::prefs().setString(keys::Equiped, WeaponName);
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
    for (const Weapons& w : AllWeapons)
        if (!p.hasKey(w.weaponName)) p.setString(w.weaponName, "NON");
    if (!p.hasKey(keys::SetWeaponsRefs)) {
        PurchaseWeapon(kStartingWeapon);
        EquipWeapon(kStartingWeapon);
        p.setString(keys::SetWeaponsRefs, "Set");
    }
}

void WeaponsStoreController::onCreate() {
    for (const Weapons& w : AllWeapons)
        if (keys::isFixed(w.weaponName))
            engine::Log::error("weapon name '" + w.weaponName + "' is a reserved preference key",
                               object().path());
    registerService(*this, ObjCreated, m_first, g_instance);
    SetInitialReference();
}

void WeaponsStoreController::onDestroy() {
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
