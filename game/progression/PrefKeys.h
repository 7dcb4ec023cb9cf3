#pragma once
// The fixed preference keys. Missions and store weapons add one key each, named after them; those
// names must not equal any of these.
#include <array>
#include <string_view>

namespace game::keys {

inline constexpr std::string_view TotalCoins = "TotalCoins";
inline constexpr std::string_view SetInitialCurrency = "SetInitialCurrency";
inline constexpr std::string_view TotalXP = "TotalXP";
inline constexpr std::string_view mediKitPack = "mediKitPack";
inline constexpr std::string_view CurSelectedMission = "CurSelectedMission";
inline constexpr std::string_view Equiped = "_Equiped";
inline constexpr std::string_view SetWeaponsRefs = "SetWeaponsRefs";
inline constexpr std::string_view totalGrenades = "totalGrenades";
inline constexpr std::string_view totalAmor = "totalAmor";
inline constexpr std::string_view PrivacyPolicy = "PrivacyPolicy";
inline constexpr std::string_view Sensitivity = "Sensitivity";
inline constexpr std::string_view AimAssistOn = "AimAssistOn";
inline constexpr std::string_view isAutoFireOn = "isAutoFireOn";
inline constexpr std::string_view isCutScenePlayed = "isCutScenePlayed";
inline constexpr std::string_view music = "music";
inline constexpr std::string_view sound = "sound";

inline constexpr std::array<std::string_view, 16> fixed = {
    TotalCoins,     SetInitialCurrency, TotalXP,   mediKitPack,   CurSelectedMission, Equiped,
    SetWeaponsRefs, totalGrenades,      totalAmor, PrivacyPolicy, Sensitivity,        AimAssistOn,
    isAutoFireOn,   isCutScenePlayed,   music,     sound};

inline bool isFixed(std::string_view key) {
    for (auto k : fixed)
        if (k == key) return true;
    return false;
}

// Counters saturate at the int range instead of overflowing.
inline int saturate(long long v) {
    constexpr long long lo = -2147483648LL, hi = 2147483647LL;
    return int(v < lo ? lo : (v > hi ? hi : v));
}

} // namespace game::keys
