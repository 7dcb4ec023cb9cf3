#pragma once
// The game's service settings: web addresses, ad-network identifiers and analytics keys. They live
// in <data>/settings/services.json, never in the code, and no identifier or key is ever written to
// the log (messages name the setting, never its value).
#include <string>

#include "engine/services/AdNetwork.h"

namespace game {

struct ServiceSettings {
    std::string privacyPolicyUrl;
    // The store page of this game; "{id}" stands for the application identifier.
    std::string storePageUrl;
    engine::AdNetworkSettings ads;
    std::string iosInterstitialUnitId;
    std::string iosRewardedUnitId;
    // A pretend network whose rewarded videos are always ready and always complete: for tests and
    // demos only, off unless the settings switch it on.
    bool simulateRewardedVideo = false;
    std::string analyticsGameKey;
    std::string analyticsSecretKey;

    // The store page with the application identifier filled in; empty when not configured.
    std::string storePage() const;

    // The settings of the current data folder, read once per folder. A missing or broken file gives
    // empty settings with one error naming the file and the setting at fault.
    static const ServiceSettings& get();
    // Parses a settings document; false with the reason.
    static bool parse(const std::string& text, ServiceSettings& out, std::string& error);
    // Tests: replaces what get() returns until reset.
    static void setOverride(const ServiceSettings& settings);
    static void reset();
};

} // namespace game
