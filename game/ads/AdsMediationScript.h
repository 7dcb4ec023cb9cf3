#pragma once
// The persistent seam between the ads hub and an ad network. No network is attached: nothing is
// ever ready unless the settings ask for the simulated network of tests and demos, whose rewarded
// videos always complete. Identifiers come from the settings and are never logged or saved.
#include <memory>
#include <string>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/services/AdNetwork.h"

namespace game {

class AdsMediationScript final : public engine::Component {
public:
    // From the settings; kept out of scene data and state dumps.
    std::string gameId;
    std::string androidInterstitialAdUnitId;
    std::string androidRewardedAdUnitId;
    std::string iosInterstitialAdUnitId;
    std::string iosRewardedAdUnitId;
    // Reward of the last rewarded request ("FreeCash200").
    std::string rewardType;

    static bool isCreated;
    static AdsMediationScript* Instance();

    void InitializationComplete() {}
    void InitializationFailed() {}
    void SetupAdInterstitial() {}
    void LoaddInterstitial();
    void ShowAdInterstitial();
    bool IsInterstitialLoaded();
    void InterstitialAdLoaded();
    void SetupAdRewarded() {}
    void LoadAdRewarded();
    // Stores the reward; with a network whose video is ready, shows it, and a completed video pays
    // the reward through the ads hub once.
    void ShowAdRewarded(std::string reward);
    bool IsRewardedLoaded();

    // The network behind the operations (tests may put their own).
    engine::AdNetworkAdapter& network() { return *m_network; }
    void setNetwork(std::unique_ptr<engine::AdNetworkAdapter> network);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<AdsMediationScript>& d);

private:
    std::unique_ptr<engine::AdNetworkAdapter> m_network;
    bool m_first = false;
};

// The pretend network: both kinds are always ready and every show completes at once.
class SimulatedAdNetwork final : public engine::AdNetworkAdapter {
public:
    std::string_view networkName() const override { return "simulated"; }
    void initialize(const engine::AdNetworkSettings&, InitCallback done) override {
        if (done) done(true);
    }
    void loadInterstitial() override {}
    bool isInterstitialReady() const override { return true; }
    void showInterstitial(ShowCallback done) override {
        ++interstitialsShown;
        if (done) done(engine::AdResult::Completed);
    }
    void loadRewarded() override {}
    bool isRewardedReady() const override { return true; }
    void showRewarded(ShowCallback done) override {
        ++rewardedShown;
        if (done) done(engine::AdResult::Completed);
    }
    int interstitialsShown = 0;
    int rewardedShown = 0;
};

} // namespace game
