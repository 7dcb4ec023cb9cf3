/*
 * Asks the ad adapter for interstitials at set moments and turns a finished rewarded video into
 * coins and a pop-up. The loading, pause and settings requests end in showInterstitial(), which
 * shows an ad only if one is loaded at that moment. CallToDisableInvokeFun() opens a timed window
 * that holds back the pause and settings ads, and DisableAdsForWhile() closes it. Messages to the
 * player share spawnPopUp(), which fills a fresh copy of the pop-up prefab.
 */
#include "game/ads/UltimatePluginManager.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "game/ads/AdsMediationScript.h"
#include "game/frontend/GenericPopUp.h"
#include "game/frontend/MainUIController.h"
#include "game/progression/MissionManager.h"
#include "game/progression/PersistentService.h"
#include "game/progression/StoreManager.h"

namespace game {

namespace {
engine::Ref<UltimatePluginManager> g_instance;
} // namespace

bool UltimatePluginManager::isCreated = false;

UltimatePluginManager* UltimatePluginManager::Instance() {
    return findService(g_instance);
}

// Every request needs the adapter; without one the ad step is skipped with an error.
void UltimatePluginManager::showInterstitial(const char* moment) {
    AdsMediationScript* ads = AdsMediationScript::Instance();
    if (!ads) {
        engine::Log::error(std::string("no ad network adapter; the ") + moment + " ad is skipped",
                           object().path());
        return;
    }
    // An ad that is not loaded yet is passed over without a log entry; the request is neither
    // queued nor repeated.
    if (ads->IsInterstitialLoaded()) ads->ShowAdInterstitial();
}

void UltimatePluginManager::LevelLoadingAd() {
    MissionManager* missions = MissionManager::Instance();
    // Without a MissionManager the ad still goes ahead; with one, SelectedLevel 0 returns here
    // while 1 goes on to the request.
    if (missions && missions->SelectedLevel == 0) return; // a mission's first level starts without an ad
    showInterstitial("level-loading");
}

void UltimatePluginManager::ShowMissionCompleteAd(int levelNo) {
    if (!adsOnMissions) {
        engine::Log::error("no ad placement table (adsOnMissions); the level-end ad is skipped",
                           object().path());
        return;
    }
    AdsOnMissionStatus(adsOnMissions->missionCompleteAds, levelNo);
}

void UltimatePluginManager::ShowMissionFailedAd(int levelNo) {
    if (!adsOnMissions) {
        engine::Log::error("no ad placement table (adsOnMissions); the level-end ad is skipped",
                           object().path());
        return;
    }
    AdsOnMissionStatus(adsOnMissions->missionFailedAds, levelNo);
}

// The placement table lists ad kinds per level, but no rule picks one: the adapter is consulted
// and no ad is requested.
void UltimatePluginManager::AdsOnMissionStatus(const std::vector<MissionAds>& missionAds, int levelNo) {
    AdsMediationScript* ads = AdsMediationScript::Instance();
    if (!ads) {
        engine::Log::error("no ad network adapter; the level-end ad is skipped", object().path());
        return;
    }
    // Rows hold the level as text, so the match is exact: levelNo 7 finds "7" but not "07", and
    // duplicate rows are each visited.
    const std::string level = std::to_string(levelNo);
    for (const MissionAds& row : missionAds)
        if (row.levelNo == level) {
            (void)ads->IsInterstitialLoaded();
            (void)ads->IsRewardedLoaded();
        }
}

void UltimatePluginManager::ShowPauseMenuAd() {
    // This ad and the settings one obey the flag; the level-loading ad ignores it.
    if (!disableSomeAds) showInterstitial("pause-menu");
}

void UltimatePluginManager::ShowSettingMenuAd() {
    if (!disableSomeAds) showInterstitial("settings-menu");
}

void UltimatePluginManager::CallToDisableInvokeFun(float delayT) {
    disableSomeAds = true;
    // A pending timer is dropped first, so the latest call sets the end. With a delay of 30 at
    // time 0 and again at time 20, ads return at 50; the old timer would have closed the window at
    // 30.
    cancelInvoke("DisableAdsForWhile");
    invoke("DisableAdsForWhile", delayT);
}

void UltimatePluginManager::DisableAdsForWhile() {
    disableSomeAds = false;
}

// The reward name is not used: the answer is simply whether a rewarded video is loaded.
bool UltimatePluginManager::isAnyRewardedVideoAvailable(std::string) {
    AdsMediationScript* ads = AdsMediationScript::Instance();
    if (!ads) {
        engine::Log::error("no ad network adapter; no rewarded video", object().path());
        return false;
    }
    return ads->IsRewardedLoaded();
}

void UltimatePluginManager::OnVideoComplete(std::string reward) {
    // Any other reward name ends here, with no payment, pop-up or log entry.
    if (reward != kFreeCashReward) return;
    // Looked up on first use and kept; if the reference is empty again later, the search is
    // repeated.
    if (!ref_MainUIController) ref_MainUIController = world().findFirst<MainUIController>();
    if (StoreManager* store = StoreManager::Instance())
        store->addCoins(kFreeCashAmount);
    else
        engine::Log::error("no StoreManager; the reward " + reward + " cannot be paid", object().path());
    // Outside the main menu there is no label to refresh.
    if (MainUIController* menu = ref_MainUIController.get()) menu->updateTotalCoinsText();
    // The amount is spelled out in this text, so a change to kFreeCashAmount has to be made here
    // too.
    spawnPopUp("REWARDED VIDEO COMPLETE", "CONGRATULATIONS YOU HAVE BEEN REWARDED WITH 200 CASH", "OK", "OK");
}

void UltimatePluginManager::spawnPopUp(const std::string& title, const std::string& msg,
                                       const std::string& button, const std::string& action) {
    engine::SceneObject* prefab = genericPopUpWithCanvas.get();
    // With no prefab assigned the message is dropped silently.
    if (!prefab) return;
    engine::SceneObject& copy = world().spawn(*prefab);
    if (auto* popUp = copy.getComponentInChildren<GenericPopUp>(true))
        popUp->SetPopUp(title, msg, button, action, false);
}

void UltimatePluginManager::OpenAdSkippedPopUp(std::string msg) {
    spawnPopUp("NO REWARD", msg, "CLOSE", "OK");
}

void UltimatePluginManager::GenericPopUpPopUp(std::string title, std::string msg) {
    spawnPopUp(title, msg, "OK", "OK");
}

void UltimatePluginManager::onCreate() {
    registerService(*this, isCreated, m_first, g_instance);
}

void UltimatePluginManager::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_instance);
}

void UltimatePluginManager::describe(engine::Describe<UltimatePluginManager>& d) {
    using U = UltimatePluginManager;
    d.field("adsOnMissions", &U::adsOnMissions)
        .field("ref_MainUIController", &U::ref_MainUIController)
        .field("disableSomeAds", &U::disableSomeAds)
        .field("genericPopUpWithCanvas", &U::genericPopUpWithCanvas)
        .op("LevelLoadingAd", &U::LevelLoadingAd)
        .op("ShowMissionCompleteAd", &U::ShowMissionCompleteAd)
        .op("ShowMissionFailedAd", &U::ShowMissionFailedAd)
        .op("ShowPauseMenuAd", &U::ShowPauseMenuAd)
        .op("ShowSettingMenuAd", &U::ShowSettingMenuAd)
        .op("CallToDisableInvokeFun", &U::CallToDisableInvokeFun)
        .op("DisableAdsForWhile", &U::DisableAdsForWhile)
        .op("isAnyRewardedVideoAvailable", &U::isAnyRewardedVideoAvailable)
        .op("OnVideoComplete", &U::OnVideoComplete)
        .op("OpenAdSkippedPopUp", &U::OpenAdSkippedPopUp)
        .op("GenericPopUpPopUp", &U::GenericPopUpPopUp);
}

FIELDOPS_COMPONENT(UltimatePluginManager);
FIELDOPS_ASSET(AdsOnMission);

} // namespace game
