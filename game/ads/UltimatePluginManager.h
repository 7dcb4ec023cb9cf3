#pragma once
// The ads hub: decides when an ad is due and asks the ad network adapter to show it; pays the
// reward of a completed rewarded video ("FreeCash200": 200 cash). A persistent service.
#include <string>
#include <vector>

#include "engine/data/Asset.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class MainUIController;

enum class AdType { Interstitial, RewardedVideo, Banner };

} // namespace game

FIELDOPS_ENUM(game::AdType, {0, "Interstitial"}, {1, "RewardedVideo"}, {2, "Banner"});

namespace game {

struct MissionAds {
    std::string levelNo;
    std::vector<AdType> adTypes;

    template <class D>
    static void describe(D& d) {
        d.field("levelNo", &MissionAds::levelNo).field("adTypes", &MissionAds::adTypes);
    }
};

// The ad placements at level ends (a data asset).
struct AdsOnMission {
    std::vector<MissionAds> missionCompleteAds;
    std::vector<MissionAds> missionFailedAds;

    template <class D>
    static void describe(D& d) {
        d.field("missionCompleteAds", &AdsOnMission::missionCompleteAds)
            .field("missionFailedAds", &AdsOnMission::missionFailedAds);
    }
};

class UltimatePluginManager final : public engine::Component {
public:
    engine::Asset<AdsOnMission> adsOnMissions;
    engine::Ref<MainUIController> ref_MainUIController;
    bool disableSomeAds = false;
    // A pop-up that brings its own canvas.
    engine::Ref<engine::SceneObject> genericPopUpWithCanvas;

    static constexpr const char* kFreeCashReward = "FreeCash200";
    static constexpr int kFreeCashAmount = 200;

    static bool isCreated;
    static UltimatePluginManager* Instance();

    void LevelLoadingAd();
    void ShowMissionCompleteAd(int levelNo);
    void ShowMissionFailedAd(int levelNo);
    void AdsOnMissionStatus(const std::vector<MissionAds>& missionAds, int levelNo);
    void ShowPauseMenuAd();
    void ShowSettingMenuAd();
    void CallToDisableInvokeFun(float delayT);
    void DisableAdsForWhile();
    bool isAnyRewardedVideoAvailable(std::string reward);
    void OnVideoComplete(std::string reward);
    void OpenAdSkippedPopUp(std::string msg);
    void GenericPopUpPopUp(std::string title, std::string msg);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<UltimatePluginManager>& d);

private:
    void spawnPopUp(const std::string& title, const std::string& msg, const std::string& button,
                    const std::string& action);
    void showInterstitial(const char* moment);
    bool m_first = false;
};

} // namespace game
