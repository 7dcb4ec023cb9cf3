#pragma once
// House ads: other games advertised with a picture and a link from game data, without an ad
// network. A banner shows a weighted pick and rotates every 10 s of real time; the controller can
// spawn a full-screen display of a pick. Only http and https links are ever opened.
#include <string>
#include <vector>

#include "engine/data/Asset.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Assets.h"

namespace engine {
class Image;
class Button;
} // namespace engine

namespace game {

// One advertised game (a data asset).
struct CustomAdsData {
    engine::SpriteRef gameSourceImage;
    std::string urlGameLink;
    int priorityToShow = 100;

    template <class D>
    static void describe(D& d) {
        d.field("gameSourceImage", &CustomAdsData::gameSourceImage)
            .field("urlGameLink", &CustomAdsData::urlGameLink)
            .field("priorityToShow", &CustomAdsData::priorityToShow);
    }
};

// A weighted pick: r uniform in [0, total), the first record at which r minus the weights so far
// falls to 0 or below. A total of 0 or less picks the first; an empty list picks nothing (-1).
// Records that are absent (no asset) weigh nothing and are never picked.
int pickWeighted(const std::vector<engine::Asset<CustomAdsData>>& ads);
// The same over plain weights (a negative weight counts as 0).
int pickWeighted(const std::vector<int>& weights);

class CustomAdsURL final : public engine::Component {
public:
    std::string url;
    engine::Ref<engine::Image> graphicImage;

    void OpenURL();
    void Close();
    void UpdateGraphicImage(const engine::SpriteRef& image);

    static void describe(engine::Describe<CustomAdsURL>& d);
};

class CustomAdsController final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> adsDisplayPrefab;
    std::vector<engine::Asset<CustomAdsData>> adsData;

    static bool isCreated;
    static CustomAdsController* Instance();

    void ShowCustomBannerAdIfNoAds();
    void ShowAd();

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<CustomAdsController>& d);

private:
    bool m_first = false;
};

class CustomBannerAds final : public engine::Component {
public:
    std::vector<engine::Asset<CustomAdsData>> selectedBannerAds;

    void ShowAd();
    void DisableBannerAds();
    void OpenURL(std::string url);
    // The link the banner opens now; empty before a pick.
    const std::string& currentLink() const { return m_link; }

    void onCreate() override;
    void onEnable() override;

    static void describe(engine::Describe<CustomBannerAds>& d);

private:
    engine::Routine rotate();
    std::string m_link;
};

// A menu control that opens the house-ad display through the persistent controller.
class HouseAdButton final : public engine::Component {
public:
    void ShowHouseAd();

    static void describe(engine::Describe<HouseAdButton>& d) {
        d.op("ShowHouseAd", &HouseAdButton::ShowHouseAd);
    }
};

} // namespace game
