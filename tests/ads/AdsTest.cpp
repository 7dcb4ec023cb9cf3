// The ads hub and adapter, house ads, analytics and the service settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Json.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/services/AnalyticsSink.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ads/AdsMediationScript.h"
#include "game/ads/CustomAds.h"
#include "game/ads/GAManager.h"
#include "game/ads/ServiceSettings.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/frontend/GenericPopUp.h"
#include "game/progression/MissionManager.h"
#include "game/progression/StoreManager.h"

using namespace engine;
using namespace game;
namespace fs = std::filesystem;

namespace {

// Gives each test its own world, in-memory preferences, a fixed random seed and a save folder
// named after the test and the process, so parallel runs do not share files. Tests that need the
// game's singletons call services() first; the others work on the bare world.
struct AdsTest : ::testing::Test {
    fs::path save =
        fs::temp_directory_path() /
        ("fieldops-ads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid()));
    std::unique_ptr<TestWorld> world = std::make_unique<TestWorld>();
    std::vector<std::string> opened;
    LogCapture log;

    void SetUp() override {
        fs::create_directories(save);
        setPersistentDataFolder(save);
        setPrefs(PreferenceStore::inMemory());
        setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        rng().seed(11);
        AppServices::reset();
        // Addresses are recorded instead of opened, and the true result tells the caller that
        // opening succeeded.
        AppServices::setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        Log::setEchoToStderr(false);
        ServiceSettings::reset();
        Resources::install(*world);
    }
    void TearDown() override {
        // The world goes first, while the preferences, settings and services its components may
        // use are still in place. The folder is removed last, after the analytics sink that writes
        // into it has been shut down.
        world.reset();
        AnalyticsSink::shared().shutdown();
        ServiceSettings::reset();
        AppServices::reset();
        setPrefs(nullptr);
        setPersistentDataFolder({});
        Log::setEchoToStderr(true);
        fs::remove_all(save);
    }
    // The shipped services, as the start-up loading spawns them.
    void services() {
        world->spawn(*world->findSystem<Resources>()->loadTemplate("PersistentServices"));
        world->step();
    }
    // Dereferences the singleton unchecked, so services() must have run before.
    UltimatePluginManager& hub() { return *UltimatePluginManager::Instance(); }
    int cash() { return StoreManager::Instance()->GetTotalCoins(); }
    std::vector<std::string> analyticsLines() {
        std::ifstream in(save / "analytics.jsonl");
        std::vector<std::string> lines;
        // A file that does not exist yet gives an empty list, since the first read already fails.
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

} // namespace

TEST_F(AdsTest, WithoutANetworkNothingIsReadyAndARewardedRequestOnlyRemembersItsReward) {
    services();
    AdsMediationScript& ads = *AdsMediationScript::Instance();
    EXPECT_FALSE(ads.IsInterstitialLoaded());
    EXPECT_FALSE(ads.IsRewardedLoaded());
    EXPECT_FALSE(hub().isAnyRewardedVideoAvailable("FreeCash200"));
    int before = cash();
    ads.ShowAdRewarded("FreeCash200");
    world->step();
    EXPECT_EQ(ads.rewardType, "FreeCash200");
    // Remembering the reward must not pay it: the balance moves only when a video completes.
    EXPECT_EQ(cash(), before);
    ads.InterstitialAdLoaded();
    EXPECT_TRUE(log.contains("Ad loaded"));
    // The identifiers come from the settings and never reach the log.
    EXPECT_EQ(ads.androidInterstitialAdUnitId, "Android_Interstitial");
    EXPECT_EQ(ads.iosRewardedAdUnitId, "iOS_Rewarded");
    // Goes through every captured record, so an identifier logged at any point since the services
    // were spawned fails the test.
    for (auto& r : log.records()) {
        EXPECT_EQ(r.text.find("Android_Interstitial"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("iOS_Rewarded"), std::string::npos) << r.text;
    }
}

TEST_F(AdsTest, ACompletedVideoPaysTwoHundredOncePerVideo) {
    services();
    int before = cash();
    hub().OnVideoComplete("FreeCash200");
    EXPECT_EQ(cash(), before + 200);
    // A completion under an unknown reward name leaves the balance as it was.
    hub().OnVideoComplete("SomethingElse");
    EXPECT_EQ(cash(), before + 200);
    world->step();
    auto popUps = world->findAll<GenericPopUp>();
    ASSERT_EQ(popUps.size(), 1u); // outside the main menu: paid, the pop-up brings its own canvas
    EXPECT_EQ(popUps[0]->popUpTitleText->text, "REWARDED VIDEO COMPLETE");

    // The simulated network of tests and demos completes a video through the free-cash pop-up.
    auto network = std::make_unique<SimulatedAdNetwork>();
    // Ownership moves to the adapter on the next line; this plain pointer is kept for reading the
    // counters and is good only while the adapter holds the network.
    SimulatedAdNetwork* sim = network.get();
    AdsMediationScript::Instance()->setNetwork(std::move(network));
    SceneObject& offer =
        world->spawn(*world->findSystem<Resources>()->loadTemplate("PrefabUI/GenericPopUpWithCanvas"));
    GenericPopUp* p = offer.getComponent<GenericPopUp>();
    p->SetPopUp("Free Cash", "WATCH VIDEO AD TO GET 200 FREE CASH", "WATCH ADS", "WatchVideo", true);
    p->PopUpAction();
    p->PopUpAction(); // a second tap on a closing pop-up does nothing
    world->step();
    EXPECT_EQ(sim->rewardedShown, 1);
    // 200 came from the direct completion above and 200 from the one video watched here; a second
    // payment for the double tap would make it 600.
    EXPECT_EQ(cash(), before + 400);
    // The remembered reward is emptied once paid, so a later completion cannot find it again.
    EXPECT_EQ(AdsMediationScript::Instance()->rewardType, "");
}

TEST_F(AdsTest, PauseAdsStaySuppressedUntilTheLastRequestedDelayEnds) {
    services();
    auto network = std::make_unique<SimulatedAdNetwork>();
    SimulatedAdNetwork* sim = network.get();
    AdsMediationScript::Instance()->setNetwork(std::move(network));
    // The later request replaces the earlier one, even though it is shorter. Asked for 30 seconds
    // at 0 and for 5 seconds at 10, the suppression ends at 15: it still holds at 14.9 and is gone
    // at 15.1.
    hub().CallToDisableInvokeFun(30);
    world->runFor(10);
    hub().CallToDisableInvokeFun(5);
    world->runFor(4.9f);
    hub().ShowPauseMenuAd();
    hub().ShowSettingMenuAd();
    EXPECT_TRUE(hub().disableSomeAds);
    EXPECT_EQ(sim->interstitialsShown, 0);
    world->runFor(0.2f);
    EXPECT_FALSE(hub().disableSomeAds);
    // The same call that was ignored above now gets through, which shows that the delay was what
    // held it back.
    hub().ShowPauseMenuAd();
    EXPECT_EQ(sim->interstitialsShown, 1);
}

TEST_F(AdsTest, LevelLoadingAdsSkipTheFirstLevelAndAMissingPieceSkipsTheStep) {
    services();
    auto network = std::make_unique<SimulatedAdNetwork>();
    SimulatedAdNetwork* sim = network.get();
    AdsMediationScript::Instance()->setNetwork(std::move(network));
    // Level index 0 is the first level and loads without an ad; index 1 is the lowest that
    // requests one.
    MissionManager::Instance()->SelectedLevel = 0;
    hub().LevelLoadingAd();
    EXPECT_EQ(sim->interstitialsShown, 0);
    MissionManager::Instance()->SelectedLevel = 1;
    hub().LevelLoadingAd();
    EXPECT_EQ(sim->interstitialsShown, 1);
    hub().ShowMissionCompleteAd(1); // consults, requests nothing
    hub().ShowMissionFailedAd(2);
    EXPECT_EQ(sim->interstitialsShown, 1);

    // With the placement table emptied, the mission ad logs an error and returns instead of
    // failing.
    hub().adsOnMissions = {};
    hub().ShowMissionCompleteAd(1);
    EXPECT_TRUE(log.contains(LogLevel::Error, "no ad placement table"));
    world->destroy(AdsMediationScript::Instance()->object());
    // The step lets the destruction take effect, so the calls below run with the hub alive and its
    // adapter gone.
    world->step();
    hub().LevelLoadingAd();
    EXPECT_FALSE(hub().isAnyRewardedVideoAvailable("FreeCash200"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "no ad network adapter"));
}

TEST_F(AdsTest, WeightedPicksFollowTheWeightsWithAFixedSeed) {
    // Tallies how often each index is picked; an index that was never picked reads as 0 from the
    // map.
    auto count = [&](const std::vector<int>& weights, int picks) {
        std::map<int, int> n;
        for (int i = 0; i < picks; ++i)
            ++n[pickWeighted(weights)];
        return n;
    };
    auto even = count({100, 100}, 1000);
    // About 500 each are expected, with a standard deviation near 16, so the bound of 400 leaves
    // room for chance but catches a lopsided pick.
    EXPECT_GT(even[0], 400);
    EXPECT_GT(even[1], 400);
    // Weights 0 and 50: the first only when r is 0 (one time in fifty).
    auto skewed = count({0, 50}, 5000);
    // 5000 picks at one in fifty give about 100, with a standard deviation near 10; both bounds
    // lie about five or more deviations away.
    EXPECT_GT(skewed[0], 50);
    EXPECT_LT(skewed[0], 160);
    EXPECT_EQ(count({0, 0}, 10)[0], 10); // nothing weighs: the first
    rng().seed(5);
    auto negative = count({-5, 3}, 300);
    // Seeding again makes both runs draw the same numbers, so the tallies can be compared exactly
    // and not just roughly.
    rng().seed(5);
    EXPECT_EQ(negative, count({0, 3}, 300)); // a negative weight weighs nothing
    // With no weights there is no index to return, so -1 stands for no pick and callers must check
    // for it before indexing.
    EXPECT_EQ(pickWeighted(std::vector<int>{}), -1);
    rng().seed(3);
    int a = pickWeighted({10, 20, 30});
    rng().seed(3);
    EXPECT_EQ(pickWeighted({10, 20, 30}), a);
}

TEST_F(AdsTest, ABannerOpensTheAdItShowsAndOnlyWebLinks) {
    // A data folder of its own: two records and a banner that rotates them.
    fs::path data = save / "data";
    // The folders must exist beforehand, because an output file stream does not create them and
    // would fail silently.
    fs::create_directories(data / "assets" / "ads");
    fs::create_directories(data / "scenes");
    for (const char* name : {"a", "b"})
        std::ofstream(data / "assets" / "ads" / (std::string(name) + ".json"))
            << R"({"type": "CustomAdsData", "fields": {"urlGameLink": "https://games.example/)" << name
            << R"("}})";
    std::ofstream(data / "scenes" / "Banner.json") << R"({"objects": [{"name": "Canvas",
        "components": [{"type": "Canvas"}], "children": [{"name": "Banner", "components": [
          {"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"},
          {"type": "CustomBannerAds", "fields": {"selectedBannerAds": ["ads/a", "ads/b"]}}]}]}]})";
    // Replaces the data folder chosen in SetUp, which sets it again for the next test, so nothing
    // has to be restored here.
    setDataDirectory(data);
    ASSERT_TRUE(world->loadSceneNow("Banner"));
    SceneObject& o = *world->findByPath("Canvas/Banner");
    auto& banner = *o.getComponent<CustomBannerAds>();
    Button& button = *o.getComponent<Button>();
    EXPECT_TRUE(o.getComponent<Image>()->enabled());
    std::set<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        world->runFor(10.05f); // each rotation replaces the click handler
        opened.clear();
        button.Press();
        // Exactly one address per press: if rotations added click handlers instead of replacing
        // them, later presses would open several. The assertion also guards the index on the next
        // line.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], banner.currentLink());
        seen.insert(opened[0]);
    }
    // Both records must have come up within the twelve rotations; a banner stuck on one ad would
    // leave a single entry.
    EXPECT_EQ(seen.size(), 2u);
    // A link that is not a plain web address is never opened.
    opened.clear();
    banner.OpenURL("javascript:alert(1)");
    banner.OpenURL("file:///etc/passwd");
    EXPECT_TRUE(opened.empty());
    banner.DisableBannerAds();
    EXPECT_FALSE(o.getComponent<Image>()->enabled());
}

TEST_F(AdsTest, TheHouseAdPanelShowsAPickAndClosesAfterOpeningIt) {
    services();
    CustomAdsController& ads = *CustomAdsController::Instance();
    ads.ShowAd();
    // Lets the panel come fully into the world before it is searched for.
    world->step();
    auto displays = world->findAll<CustomAdsURL>();
    // Stops the test here if the panel is missing or doubled, since the lines below use the first
    // entry unchecked.
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_TRUE(displays[0]->url.starts_with("https://"));
    EXPECT_TRUE(displays[0]->graphicImage->sprite.path.starts_with("sprites/ads/"));
    displays[0]->OpenURL();
    world->step();
    EXPECT_EQ(opened.size(), 1u);
    // Opening the ad also closes its panel, and one step is enough for it to be gone.
    EXPECT_TRUE(world->findAll<CustomAdsURL>().empty());
}

TEST_F(AdsTest, AnalyticsLinesAreExactAndEarlyEventsAreKept) {
    services();
    GAManager& ga = *GAManager::Instance();
    // Sent before the first run sets the sink up: queued.
    ga.LogEvent("Splash:Loading");
    world->step();
    ga.LogEvent("Gameplay:Mission1:Start:Level1");
    ga.LogProgressionEvent(1, "Mission1");
    ga.LogProgressionEvent(2, "Mission1");
    ga.LogProgressionEvent(3, "Mission1");
    ga.LogProgressionEvent(4, "Mission1");
    ga.GAProgressionLevelCompleted("Mission1", "0");
    auto lines = analyticsLines();
    // Seven events were sent but six lines are expected: the progression call with status 4 is
    // dropped with a warning, which is checked at the end.
    ASSERT_EQ(lines.size(), 6u);
    // Each line: a sequence number, the time and the event as named; nothing else.
    auto event = [](const std::string& line) {
        // The number and time vary between runs, so they are checked by type and then removed.
        // What remains is compared whole, so an additional field in a line would fail the test.
        Json j = Json::parse(line);
        EXPECT_TRUE(j["seq"].is_number_integer());
        EXPECT_TRUE(j["time"].is_number());
        j.erase("seq");
        j.erase("time");
        return j;
    };
    EXPECT_EQ(event(lines[0]), Json::parse(R"({"type": "design", "event": "Splash:Loading"})"));
    EXPECT_EQ(event(lines[1]),
              Json::parse(R"({"type": "design", "event": "Gameplay:Mission1:Start:Level1"})"));
    EXPECT_EQ(event(lines[2]),
              Json::parse(R"({"type": "progression", "status": "start", "progression": ["Mission1"]})"));
    // Statuses 1, 2 and 3 are written as start, complete and fail.
    EXPECT_EQ(event(lines[3])["status"], "complete");
    EXPECT_EQ(event(lines[4])["status"], "fail");
    EXPECT_EQ(
        event(lines[5]),
        Json::parse(R"({"type": "progression", "status": "complete", "progression": ["Mission1", "0"]})"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "progression status 4"));
}

TEST_F(AdsTest, BrokenSettingsNameTheSettingNeverItsValue) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"[1]", "a JSON object"},
        {R"({"privacyPolicyUrl": 5})", "'privacyPolicyUrl' must be a string"},
        {R"({"ads": {"gameId": 5}})", "'gameId' must be a string"},
        {R"({"ads": {"secretUnit": "S3CRET"}})", "unknown ad network setting 'secretUnit'"},
        {R"({"analytics": {"secretKey": 12345}})", "'secretKey' must be a string"},
        {R"({"analytics": {"token": "S3CRET"}})", "unknown setting 'token' in 'analytics'"},
        {R"({"ads": {"simulateRewardedVideo": "yes"}})", "'simulateRewardedVideo' must be true or false"},
    };
    // Each case must be rejected with a message that contains its fragment. The checks for the two
    // planted values run on every case, so a message that quotes the offending value fails,
    // whether it was text or a number.
    for (const Case& c : cases) {
        ServiceSettings s;
        std::string error;
        EXPECT_FALSE(ServiceSettings::parse(c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("S3CRET"), std::string::npos) << error;
        EXPECT_EQ(error.find("12345"), std::string::npos) << error;
    }
    ServiceSettings s;
    std::string error;
    ASSERT_TRUE(ServiceSettings::parse(R"({"storePageUrl": "https://store.example/app?id={id}"})", s, error))
        << error;
    // Set after parsing on purpose of the check: the placeholder is filled in when storePage() is
    // called, not when the settings are read.
    AppServices::setApplicationIdentifier("org.fieldops.game");
    EXPECT_EQ(s.storePage(), "https://store.example/app?id=org.fieldops.game");
}
