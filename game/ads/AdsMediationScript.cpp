/*
 * Passes requests to load and show ads to the attached network adapter, and turns a completed
 * rewarded video into a payment by the ads hub. On creation the component registers itself as a
 * service, copies the identifiers from the settings and then attaches an adapter. A rewarded
 * request is stored first, shown if a video is ready, and paid from the callback of that show.
 */
#include "game/ads/AdsMediationScript.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "game/ads/ServiceSettings.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/progression/PersistentService.h"

namespace game {

namespace {
engine::Ref<AdsMediationScript> g_instance;
} // namespace

bool AdsMediationScript::isCreated = false;

AdsMediationScript* AdsMediationScript::Instance() {
    return findService(g_instance);
}

// Takes ownership of the adapter and initializes it with the identifiers held at that moment, so
// they must be filled in before the call. Null is replaced by a NoNetworkAdAdapter, because
// network() dereferences m_network without a test.
void AdsMediationScript::setNetwork(std::unique_ptr<engine::AdNetworkAdapter> network) {
    if (!network) network = std::make_unique<engine::NoNetworkAdAdapter>();
    m_network = std::move(network);
    engine::AdNetworkSettings s;
    s.gameId = gameId;
    s.interstitialUnitId = androidInterstitialAdUnitId;
    s.rewardedUnitId = androidRewardedAdUnitId;
    s.testMode = ServiceSettings::get().ads.testMode;
    m_network->initialize(s, {});
}

void AdsMediationScript::LoaddInterstitial() {
    if (m_network) m_network->loadInterstitial();
}

void AdsMediationScript::ShowAdInterstitial() {
    if (m_network) m_network->showInterstitial({});
}

bool AdsMediationScript::IsInterstitialLoaded() {
    return m_network && m_network->isInterstitialReady();
}

void AdsMediationScript::InterstitialAdLoaded() {
    engine::Log::info("Ad loaded");
}

void AdsMediationScript::LoadAdRewarded() {
    if (m_network) m_network->loadRewarded();
}

void AdsMediationScript::ShowAdRewarded(std::string reward) {
    // Stored before the show because the callback reads it, and an adapter may call back inside
    // showRewarded, as the simulated one does. If no video is ready, the reward stays stored and
    // nothing is paid.
    rewardType = std::move(reward);
    if (!m_network || !m_network->isRewardedReady()) return;
    // The callback holds a Ref instead of this, so a result that arrives after the component is
    // destroyed finds null and is dropped.
    engine::Ref<AdsMediationScript> self(this);
    m_network->showRewarded([self](engine::AdResult result) {
        AdsMediationScript* me = self.get();
        if (!me || result != engine::AdResult::Completed || me->rewardType.empty()) return;
        // Cleared before paying, so one video pays once whatever the hub does next.
        std::string paid = std::exchange(me->rewardType, {});
        if (UltimatePluginManager* hub = UltimatePluginManager::Instance()) hub->OnVideoComplete(paid);
    });
}

bool AdsMediationScript::IsRewardedLoaded() {
    return m_network && m_network->isRewardedReady();
}

void AdsMediationScript::onCreate() {
    // When registration returns false the setup is skipped and m_network stays null unless
    // setNetwork is called, which is why the operations test it first.
    if (!registerService(*this, isCreated, m_first, g_instance)) return;
    const ServiceSettings& s = ServiceSettings::get();
    gameId = s.ads.gameId;
    androidInterstitialAdUnitId = s.ads.interstitialUnitId;
    androidRewardedAdUnitId = s.ads.rewardedUnitId;
    iosInterstitialAdUnitId = s.iosInterstitialUnitId;
    iosRewardedAdUnitId = s.iosRewardedUnitId;
    if (s.simulateRewardedVideo)
        setNetwork(std::make_unique<SimulatedAdNetwork>());
    else
        setNetwork(nullptr);
}

void AdsMediationScript::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_instance);
}

void AdsMediationScript::describe(engine::Describe<AdsMediationScript>& d) {
    using A = AdsMediationScript;
    d.field("rewardType", &A::rewardType)
        .op("InitializationComplete", &A::InitializationComplete)
        .op("InitializationFailed", &A::InitializationFailed)
        .op("SetupAdInterstitial", &A::SetupAdInterstitial)
        .op("LoaddInterstitial", &A::LoaddInterstitial)
        .op("ShowAdInterstitial", &A::ShowAdInterstitial)
        .op("IsInterstitialLoaded", &A::IsInterstitialLoaded)
        .op("InterstitialAdLoaded", &A::InterstitialAdLoaded)
        .op("SetupAdRewarded", &A::SetupAdRewarded)
        .op("LoadAdRewarded", &A::LoadAdRewarded)
        .op("ShowAdRewarded", &A::ShowAdRewarded)
        .op("IsRewardedLoaded", &A::IsRewardedLoaded);
}

FIELDOPS_COMPONENT(AdsMediationScript);

} // namespace game
