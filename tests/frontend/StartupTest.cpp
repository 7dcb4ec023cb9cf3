// Start-up: consent on the first launch, loading on every launch, the services spawned once.
#include "FrontendFixture.h"

#include "engine/ui/Slider.h"
#include "game/frontend/StarterScriptConsent.h"
#include "game/progression/StoreManager.h"

using namespace engine;
using namespace game;
using frontend_test::FrontendTest;

namespace {

// Looks only at the roots of the persistent scene, whose objects outlive scene loads. A result of
// 2 would mean that the services were spawned again.
size_t serviceSets(World& w) {
    size_t n = 0;
    for (SceneObject* root : w.persistentScene().rootObjects())
        n += root->name() == "PersistentServices";
    return n;
}

// Counts lines, not occurrences, as the log holds one event per line. If the file does not exist,
// the first read fails and the result is 0.
size_t splashEvents(const frontend_test::fs::path& save) {
    std::ifstream in(save / "analytics.jsonl");
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        n += line.find("\"Splash:Loading\"") != std::string::npos;
    return n;
}

} // namespace

TEST_F(FrontendTest, FirstLaunchAsksForConsentAndLoadsNothingUntilAccepted) {
    ASSERT_TRUE(world->loadSceneNow("Startup"));
    EXPECT_EQ(prefs().getString("PrivacyPolicy"), "consentRequired");
    world->step();
    EXPECT_TRUE(active("Canvas/ConsentPanel"));
    EXPECT_FALSE(active("Canvas/LoadingPanel"));
    // Ten seconds is well beyond the roughly five that loading takes, so a load started without
    // consent would have left the scene by now.
    world->runFor(10);
    EXPECT_TRUE(inScene("Startup"));
    EXPECT_EQ(StoreManager::Instance(), nullptr);

    ASSERT_TRUE(click("Canvas/ConsentPanel/Box/ReadButton"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ServiceSettings::get().privacyPolicyUrl);
    EXPECT_TRUE(opened[0].starts_with("https://"));

    // A second tap while the first is being handled changes nothing: one spawn, one event, one load.
    auto* starter = world->findFirst<StarterScriptConsent>();
    ASSERT_TRUE(click("Canvas/ConsentPanel/Box/AcceptButton"));
    // Calls the handler directly, because the first tap hides the panel and a second click might
    // no longer reach the button.
    starter->AcceptBtnClicked();
    EXPECT_EQ(prefs().getString("PrivacyPolicy"), "Consented");
    EXPECT_TRUE(active("Canvas/LoadingPanel"));
    EXPECT_FALSE(active("Canvas/ConsentPanel"));
    float bar = at("Canvas/LoadingPanel/LoadingBar").getComponent<Slider>()->value();
    EXPECT_GE(bar, 0.1f);
    EXPECT_LE(bar, 0.2f);

    ASSERT_TRUE(stepUntil([&] { return inScene("MainMenuUI"); }));
    EXPECT_EQ(serviceSets(*world), 1u);
    EXPECT_NE(StoreManager::Instance(), nullptr);
    world->step();
    EXPECT_EQ(splashEvents(save), 1u);
}

TEST_F(FrontendTest, LaterLaunchesGoStraightToLoadingAndTheBarNeverGoesBack) {
    launchToMenu();
    // The first launch has stored the consent; a new world over the same preferences then stands
    // for the next start of the game.
    newWorld();
    ASSERT_TRUE(world->loadSceneNow("Startup"));
    world->step();
    EXPECT_FALSE(active("Canvas/ConsentPanel"));
    EXPECT_TRUE(active("Canvas/LoadingPanel"));
    Slider* bar = at("Canvas/LoadingPanel/LoadingBar").getComponent<Slider>();
    float last = bar->value(), low = 1;
    int frames = 0;
    // The limit of 600 frames ends the loop if the menu never arrives, and the check after it then
    // reports the failure.
    while (!inScene("MainMenuUI") && frames++ < 600) {
        world->step();
        // The bar belongs to the start-up scene, so the loop must end before the pointer is read
        // again once that scene is gone.
        if (!inScene("Startup")) break;
        // Below 0.25 the bar may still move either way; from there on it may only stay or rise,
        // give or take rounding. After 0.2 any value from 0 passes, after 0.4 nothing under 0.4
        // does.
        EXPECT_GE(bar->value() + 1e-6f, last < 0.25f ? 0.0f : last);
        if (bar->value() >= 0.25f) low = std::min(low, bar->value());
        last = bar->value();
    }
    EXPECT_TRUE(inScene("MainMenuUI"));
    EXPECT_GE(low, 0.25f); // once in the middle band, never below it
    // About 5.2 s of the loading routine, then the load.
    EXPECT_GT(frames, 300);
    // At 60 frames a second, 5.2 s is 312 frames, which leaves up to 27 more for the load itself.
    EXPECT_LT(frames, 340);
}

TEST_F(FrontendTest, AStartUpSceneWithoutAConsentPanelLoadsAtOnceAndAsksNothing) {
    SceneObject& o = world->createObject("Starter");
    o.addComponent<StarterScriptConsent>();
    world->step();
    EXPECT_EQ(prefs().getString("PrivacyPolicy"), "consentRequired");
    ASSERT_TRUE(stepUntil([&] { return inScene("MainMenuUI"); }));
    // Loading without a panel must not count as agreement: the stored answer still says that
    // consent is required.
    EXPECT_EQ(prefs().getString("PrivacyPolicy"), "consentRequired");
    EXPECT_FALSE(AppServices::debugLogEnabled());
    EXPECT_TRUE(AppServices::keepScreenAwake());
}

TEST_F(FrontendTest, TheServicesSeedAFirstLaunchInOneCommit) {
    // The file-backed store has to be in place before the scene loads, so that everything the
    // launch writes goes through it.
    setPrefs(PreferenceStore::openFile(save / "prefs.db"));
    ASSERT_TRUE(world->loadSceneNow("Startup"));
    world->step();
    ASSERT_TRUE(click("Canvas/ConsentPanel/Box/AcceptButton"));
    // Taken after the tap, so that whatever accepting commits is not counted with the seeding.
    const auto accepted = prefs().commits();
    ASSERT_TRUE(stepUntil([&] { return StoreManager::Instance() != nullptr; }));
    // More than ten entries in one commit shows that the first values are written as a batch.
    // Saving them one at a time would raise the difference.
    EXPECT_EQ(prefs().commits() - accepted, 1u);
    EXPECT_GT(prefs().entries().size(), 10u);
}
