/*
 * Reads ad settings strictly from JSON and provides the adapter that stands in when no ad network
 * is attached. That adapter only records that it was initialized and logs which identifiers are
 * set. Its callbacks run before the call returns, so a caller must be ready to be re-entered from
 * inside initialize or a show call.
 */
#include "engine/services/AdNetwork.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

namespace engine {

std::string_view toString(AdResult result) {
    switch (result) {
    case AdResult::Completed:
        return "completed";
    case AdResult::Skipped:
        return "skipped";
    case AdResult::Failed:
        return "failed";
    case AdResult::NotReady:
        return "not ready";
    }
    return "failed";
}

std::optional<AdNetworkSettings> AdNetworkSettings::fromJson(const nlohmann::json& json, std::string* error) {
    // Yields nullopt so that a failing check can store its reason and leave in one return
    // statement; with a null error pointer the reason is dropped.
    auto setError = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!json.is_object()) return setError("ad network settings must be an object");
    // Filled as a local copy, so a failure on a later key never hands out half-read settings. An
    // empty object passes and gives the defaults.
    AdNetworkSettings s;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        // Null here means the key is not one of the three string settings, which leaves testMode
        // or an unknown key.
        std::string* target = key == "gameId"               ? &s.gameId
                              : key == "interstitialUnitId" ? &s.interstitialUnitId
                              : key == "rewardedUnitId"     ? &s.rewardedUnitId
                                                            : nullptr;
        if (target) {
            if (!it->is_string()) return setError("ad network setting '" + key + "' must be a string");
            *target = it->get<std::string>();
        } else if (key == "testMode") {
            if (!it->is_boolean()) return setError("ad network setting 'testMode' must be true or false");
            s.testMode = it->get<bool>();
        } else {
            return setError("unknown ad network setting '" + key + "'");
        }
    }
    return s;
}

std::string AdNetworkSettings::summary() const {
    // An identifier given as an empty string counts as unset, the same as one left out.
    auto has = [](const std::string& v) { return v.empty() ? "unset" : "set"; };
    return std::string("game id ") + has(gameId) + ", interstitial unit " + has(interstitialUnitId) +
           ", rewarded unit " + has(rewardedUnitId) + (testMode ? ", test mode" : "");
}

void NoNetworkAdAdapter::initialize(const AdNetworkSettings& settings, InitCallback done) {
    m_initialized = true;
    Log::info("Ads: no network attached (" + settings.summary() + ")");
    // Reports success although nothing is attached; callers learn that no ad can play from the
    // show calls.
    if (done) done(true);
}

void NoNetworkAdAdapter::showInterstitial(ShowCallback done) {
    if (done) done(AdResult::NotReady);
}

void NoNetworkAdAdapter::showRewarded(ShowCallback done) {
    if (done) done(AdResult::NotReady);
}

} // namespace engine
