/*
 * Shows house ads picked at random by weight, either on a banner or as a spawned display. The
 * controller picks a record, spawns a copy of its prefab and hands the record's image and link to
 * the CustomAdsURL found in that copy, which destroys its object after opening the link. A banner
 * puts its pick on the Image and Button of its own object, and a routine replaces the pick at a
 * fixed interval. Links from both go through openLink.
 */
#include "game/ads/CustomAds.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/scene/World.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "game/progression/PersistentService.h"

namespace game {

namespace {
engine::Ref<CustomAdsController> g_instance;
constexpr float kBannerRotationSeconds = 10;

// House-ad links come from data: only plain http and https addresses are opened (the engine's
// opener refuses anything else and never runs a shell).
void openLink(const std::string& url, const std::string& context) {
    // An empty link is skipped silently; a refused one is logged with the path of the object that
    // asked, not with the link itself.
    if (url.empty()) return;
    if (!engine::AppServices::openUrl(url)) engine::Log::warning("house ad link refused", context);
}
} // namespace

int pickWeighted(const std::vector<int>& weights) {
    if (weights.empty()) return -1;
    long long total = 0;
    for (int w : weights)
        total += std::max(w, 0);
    if (total <= 0) return 0;
    // The sum is 64-bit because several large int weights can exceed an int; it is capped here
    // because the generator is given a 32-bit bound.
    long long r = engine::rng().below(uint32_t(std::min<long long>(total, 0xFFFFFFFFLL)));
    for (size_t i = 0; i < weights.size(); ++i) {
        r -= std::max(weights[i], 0);
        if (r <= 0) return int(i);
    }
    return int(weights.size()) - 1; // not reached: r stays below the total
}

int pickWeighted(const std::vector<engine::Asset<CustomAdsData>>& ads) {
    std::vector<int> weights;
    weights.reserve(ads.size());
    // An absent record still gets an entry, of weight 0, so that the picked index fits both lists.
    // Two absent records give the weights {0, 0} and a pick of 0, which the final check turns into
    // -1.
    for (auto& a : ads)
        weights.push_back(a ? a->priorityToShow : 0);
    int pick = pickWeighted(weights);
    // An absent record (no asset) is never shown.
    return pick >= 0 && ads[size_t(pick)] ? pick : -1;
}

// ------------------------------------------------------------------ CustomAdsURL

void CustomAdsURL::OpenURL() {
    // The link is opened first because Close destroys the object whose path is passed along. The
    // display closes even if the link is empty or refused.
    openLink(url, object().path());
    Close();
}

void CustomAdsURL::Close() {
    world().destroy(object());
}

void CustomAdsURL::UpdateGraphicImage(const engine::SpriteRef& image) {
    if (auto* img = graphicImage.get()) img->sprite = image;
}

void CustomAdsURL::describe(engine::Describe<CustomAdsURL>& d) {
    d.field("url", &CustomAdsURL::url)
        .field("graphicImage", &CustomAdsURL::graphicImage)
        .op("OpenURL", &CustomAdsURL::OpenURL)
        .op("Close", &CustomAdsURL::Close);
}

// ------------------------------------------------------------------ CustomAdsController

bool CustomAdsController::isCreated = false;

CustomAdsController* CustomAdsController::Instance() {
    return findService(g_instance);
}

void CustomAdsController::ShowCustomBannerAdIfNoAds() {
    ShowAd();
}

void CustomAdsController::ShowAd() {
    int pick = pickWeighted(adsData);
    engine::SceneObject* prefab = adsDisplayPrefab.get();
    // Tested before the record is dereferenced: a pick of -1 means there is nothing to show, and
    // without a prefab there is nothing to copy.
    if (pick < 0 || !prefab) return;
    const CustomAdsData& ad = *adsData[size_t(pick)];
    engine::SceneObject& copy = world().spawn(*prefab);
    if (auto* display = copy.getComponentInChildren<CustomAdsURL>(true)) {
        display->UpdateGraphicImage(ad.gameSourceImage);
        display->url = ad.urlGameLink;
    }
}

void CustomAdsController::onCreate() {
    registerService(*this, isCreated, m_first, g_instance);
}

void CustomAdsController::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_instance);
}

void CustomAdsController::describe(engine::Describe<CustomAdsController>& d) {
    d.field("adsDisplayPrefab", &CustomAdsController::adsDisplayPrefab)
        .field("adsData", &CustomAdsController::adsData)
        .op("ShowCustomBannerAdIfNoAds", &CustomAdsController::ShowCustomBannerAdIfNoAds)
        .op("ShowAd", &CustomAdsController::ShowAd);
}

// ------------------------------------------------------------------ CustomBannerAds

void CustomBannerAds::ShowAd() {
    int pick = pickWeighted(selectedBannerAds);
    // Without a pick the banner keeps its present image, link and listener.
    if (pick < 0) return;
    const CustomAdsData& ad = *selectedBannerAds[size_t(pick)];
    m_link = ad.urlGameLink;
    if (auto* img = getComponent<engine::Image>()) {
        img->sprite = ad.gameSourceImage;
        img->setEnabled(true);
    }
    if (auto* button = getComponent<engine::Button>()) {
        // The button is emptied before the new listener is added; otherwise the listeners would
        // pile up with each rotation and one press would open several links.
        button->onClick.bound.clear();
        button->onClick.removeAllListeners();
        // Copied by value into the listener, so a later press needs neither the record nor this
        // component.
        std::string url = ad.urlGameLink, context = object().path();
        button->onClick.addListener([url, context] { openLink(url, context); });
    }
}

void CustomBannerAds::DisableBannerAds() {
    // The routine has to stop as well, since its next ShowAd would enable the image again.
    // Enabling the component later restarts the rotation.
    stopRoutine("rotate");
    if (auto* img = getComponent<engine::Image>()) img->setEnabled(false);
}

void CustomBannerAds::OpenURL(std::string url) {
    openLink(url, object().path());
}

void CustomBannerAds::onCreate() {
    // Hidden first, so a banner with nothing to pick stays invisible; ShowAd enables the image
    // once it has a sprite for it.
    if (auto* img = getComponent<engine::Image>()) img->setEnabled(false);
    ShowAd();
}

void CustomBannerAds::onEnable() {
    // Stopping a routine of the same name first keeps a single rotation running however often the
    // component is enabled.
    stopRoutine("rotate");
    startRoutine(rotate(), "rotate");
}

engine::Routine CustomBannerAds::rotate() {
    while (true) {
        // Waits before showing, because onCreate has already made the first pick: if the component
        // is enabled at 0 s, the next picks come at about 10 s and 20 s.
        co_await engine::waitRealtime(kBannerRotationSeconds);
        ShowAd();
    }
}

void CustomBannerAds::describe(engine::Describe<CustomBannerAds>& d) {
    d.field("selectedBannerAds", &CustomBannerAds::selectedBannerAds)
        .op("ShowAd", &CustomBannerAds::ShowAd)
        .op("DisableBannerAds", &CustomBannerAds::DisableBannerAds)
        .op("OpenURL", &CustomBannerAds::OpenURL);
}

void HouseAdButton::ShowHouseAd() {
    // Looked up at each press instead of being stored, so a press does nothing while no controller
    // is registered.
    if (CustomAdsController* ads = CustomAdsController::Instance()) ads->ShowAd();
}

FIELDOPS_COMPONENT(CustomAdsURL);
FIELDOPS_COMPONENT(HouseAdButton);
FIELDOPS_COMPONENT(CustomAdsController);
FIELDOPS_COMPONENT(CustomBannerAds);
FIELDOPS_ASSET(CustomAdsData);

} // namespace game
