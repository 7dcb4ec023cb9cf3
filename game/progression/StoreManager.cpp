/*
 * Keeps coins, experience and medical kits as integer counters in the preference store. The
 * component holds no amounts itself: each getter reads the store, and each change reads the
 * current value, computes in long long and writes the saturated result. onCreate grants the
 * starting coins once and then registers the service.
 */
#include "game/progression/StoreManager.h"

#include <algorithm>

#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/progression/PersistentService.h"
#include "game/progression/PrefKeys.h"

namespace game {

namespace {
engine::Ref<StoreManager> g_instance;
} // namespace

bool StoreManager::isCreated = false;

StoreManager* StoreManager::Instance() {
    return findService(g_instance);
}

void StoreManager::defualtCoins() {
    auto& p = engine::prefs();
    // The marker key decides, not the balance, so a player who has spent everything is not given
    // 150 again.
    if (p.hasKey(keys::SetInitialCurrency)) return;
    engine::PrefsTransaction seeding(p); // one commit
    p.setInt(keys::TotalCoins, 150);
    p.setString(keys::SetInitialCurrency, "Set");
}

int StoreManager::GetTotalCoins() {
    return engine::prefs().getInt(keys::TotalCoins);
}

void StoreManager::addCoins(int quantity) {
    // Widening before the addition avoids int overflow: 2147483647 plus 1 stays 2147483647.
    engine::prefs().setInt(keys::TotalCoins, keys::saturate((long long)GetTotalCoins() + quantity));
}

void StoreManager::consumeCoins(int quantity) {
    // A negative balance counts as 0 before the subtraction, but the result has no floor at 0: 20
    // less 50 stores -30. Callers compare the price with GetTotalCoins first if they need to
    // refuse.
    long long current = std::max(GetTotalCoins(), 0);
    engine::prefs().setInt(keys::TotalCoins, keys::saturate(current - quantity));
}

int StoreManager::GetTotalXP() {
    return engine::prefs().getInt(keys::TotalXP);
}

void StoreManager::AddXP(int Xp) {
    engine::prefs().setInt(keys::TotalXP, keys::saturate((long long)GetTotalXP() + Xp));
}

void StoreManager::GiveMediKit(int quantity) {
    engine::prefs().setInt(keys::mediKitPack, keys::saturate((long long)GetMediKit() + quantity));
}

int StoreManager::GetMediKit() {
    return engine::prefs().getInt(keys::mediKitPack);
}

void StoreManager::consumeMediKit(int quantity) {
    long long current = std::max(GetMediKit(), 0);
    engine::prefs().setInt(keys::mediKitPack, keys::saturate(current - quantity));
}

void StoreManager::onCreate() {
    // Runs before registration, so a later copy gets here too; the marker key makes that call do
    // nothing.
    defualtCoins();
    registerService(*this, isCreated, m_first, g_instance);
}

void StoreManager::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_instance);
}

void StoreManager::describe(engine::Describe<StoreManager>& d) {
    d.op("defualtCoins", &StoreManager::defualtCoins)
        .op("GetTotalCoins", &StoreManager::GetTotalCoins)
        .op("addCoins", &StoreManager::addCoins)
        .op("consumeCoins", &StoreManager::consumeCoins)
        .op("GetTotalXP", &StoreManager::GetTotalXP)
        .op("AddXP", &StoreManager::AddXP)
        .op("GiveMediKit", &StoreManager::GiveMediKit)
        .op("GetMediKit", &StoreManager::GetMediKit)
        .op("consumeMediKit", &StoreManager::consumeMediKit);
}

FIELDOPS_COMPONENT(StoreManager);

} // namespace game
