/*
 * Checks ad settings parsed from JSON and the adapter used when there is no ad network. Settings
 * go from fromJson() into initialize(), after which loading has no effect on readiness and showing
 * reports NotReady through the callback. Both tests also require that configured values stay out
 * of log records, the summary or error texts.
 */
#include "engine/services/AdNetwork.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace engine;

TEST(AdNetwork, NoNetworkIsNeverReadyAndNeverLogsIdentifiers) {
    Log::setEchoToStderr(false);
    std::string error;
    auto settings = AdNetworkSettings::fromJson(
        nlohmann::json::parse(R"({"gameId":"G-1234567","interstitialUnitId":"Unit-Inter-99",
                                   "rewardedUnitId":"Unit-Rew-42","testMode":true})"),
        &error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->gameId, "G-1234567");

    LogCapture log;
    NoNetworkAdAdapter ads;
    bool initOk = false;
    // The callback runs before initialize() returns, so the flag can be read on the next line.
    ads.initialize(*settings, [&](bool ok) { initOk = ok; });
    EXPECT_TRUE(initOk);
    // Loading is accepted but makes nothing ready.
    ads.loadInterstitial();
    ads.loadRewarded();
    EXPECT_FALSE(ads.isInterstitialReady());
    EXPECT_FALSE(ads.isRewardedReady());
    std::vector<AdResult> results;
    ads.showInterstitial([&](AdResult r) { results.push_back(r); });
    ads.showRewarded([&](AdResult r) { results.push_back(r); });
    // Each show call answers exactly once and immediately, so a caller waiting for the result is
    // not left hanging.
    EXPECT_EQ(results, (std::vector<AdResult>{AdResult::NotReady, AdResult::NotReady}));
    // Both the message and its context are searched, since an identifier could end up in either.
    for (auto& r : log.records())
        for (const char* secret : {"G-1234567", "Unit-Inter-99", "Unit-Rew-42"}) {
            EXPECT_EQ(r.text.find(secret), std::string::npos) << r.text;
            EXPECT_EQ(r.context.find(secret), std::string::npos) << r.context;
        }
    EXPECT_EQ(settings->summary().find("G-1234567"), std::string::npos);
    Log::setEchoToStderr(true);
}

TEST(AdNetwork, SettingsRefuseWrongTypesAndUnknownKeysWithoutEchoingValues) {
    struct Case {
        const char* json;
        const char* reason;
    };
    // Keys are case-sensitive: gameID is refused as unknown, although gameId is valid. The error
    // may name the key and the expected type but never the value given.
    const Case cases[] = {
        {R"([])", "must be an object"},
        {R"({"gameId":12345})", "'gameId' must be a string"},
        {R"({"testMode":"yes"})", "'testMode' must be true or false"},
        {R"({"gameID":"secret-value"})", "unknown ad network setting 'gameID'"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(AdNetworkSettings::fromJson(nlohmann::json::parse(c.json), &error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("secret-value"), std::string::npos) << error;
        EXPECT_EQ(error.find("12345"), std::string::npos) << error;
    }
    // Each setting is optional, so an empty object is accepted, and the error pointer may be null.
    auto empty = AdNetworkSettings::fromJson(nlohmann::json::object(), nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->gameId.empty()); // nothing built in
}
