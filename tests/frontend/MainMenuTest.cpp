// The main menu: screens and the back stack, loading a level once, and the mission selection.
#include "FrontendFixture.h"

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/ads/AdsMediationScript.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/frontend/MainMenuTutorial.h"
#include "game/frontend/MainUIController.h"
#include "game/frontend/MissionSelectionUI.h"
#include "game/frontend/SoundController.h"
#include "game/progression/MissionManager.h"

using namespace engine;
using namespace game;
using frontend_test::FrontendTest;

namespace {

// The order is the code that shownScreen() returns: 0 for the main menu, 1 for mission selection,
// 2 for weapon selection. Reordering the list changes what the numbers in the tests mean.
const char* const kScreens[] = {"Canvas/MainMenuScreen", "Canvas/MissionSelectionScreen",
                                "Canvas/WeaponSelectionScreen"};
// A prefix for the first mission's buttons; level() completes it with a number.
const char* const kLevels = "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level";

struct MenuTest : FrontendTest {
    // Looked up afresh on each call, because loading the menu scene again replaces the controller
    // and a kept pointer would dangle.
    MainUIController* menu() { return world->findFirst<MainUIController>(); }
    // The one screen shown, or -1 when none or several are.
    int shownScreen() {
        // Counting besides remembering the index tells a single shown screen from two shown at
        // once; both faults come out as -1.
        int shown = -1, count = 0;
        for (int i = 0; i < 3; ++i)
            if (active(kScreens[i])) shown = i, ++count;
        return count == 1 ? shown : -1;
    }
    // Indices start at 0 and object names at 1, so level(0) is Level1.
    std::string level(int i) { return kLevels + std::to_string(i + 1); }
    // Mission panel state of one level button.
    bool interactable(int i) { return at(level(i)).getComponent<Button>()->interactable; }
    float alpha(int i) { return at(level(i)).getComponent<CanvasGroup>()->alpha; }
    // The lock counts as shown only while its whole parent chain is active, so the mission screen
    // must be open and its first panel chosen.
    bool locked(int i) { return active(level(i) + "/Lock"); }
    std::string frame(int i) { return at(level(i) + "/Frame").getComponent<Image>()->sprite.path; }
};

using Stack = std::vector<std::string>;

} // namespace

TEST_F(MenuTest, TheBackStackFollowsTheScreensVisited) {
    launchToMenu();
    struct Case {
        std::vector<std::string> steps; // screen names, or "Back"
        Stack stack;
        int shown;
        bool quitPanel = false;
    };
    // Back on the main menu keeps the stack and asks about quitting. In the last case
    // MissionSelection is visited twice but listed once, at its first place, so the top of the
    // stack need not be the screen shown.
    const Case cases[] = {
        {{"MissionSelection", "Back"}, {"MainMenu"}, 0},
        {{"Back"}, {"MainMenu"}, 0, true},
        {{"WeaponSelection", "MissionSelection"}, {"MainMenu", "WeaponSelection", "MissionSelection"}, 1},
        {{"WeaponSelection", "MissionSelection", "Back"}, {"MainMenu", "WeaponSelection"}, 2},
        {{"WeaponSelection", "MissionSelection", "Back", "Back"}, {"MainMenu"}, 0},
        {{"MissionSelection", "WeaponSelection", "MissionSelection"},
         {"MainMenu", "MissionSelection", "WeaponSelection"},
         1},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The cases share one menu, so each must undo the last: the quit panel is closed, LastMenu
        // is emptied so that opening the main menu is not ignored as already shown, and opening it
        // cuts the stack back to that one entry.
        menu()->NoBtnPressed();
        menu()->LastMenu.clear();
        menu()->OpenMenu("MainMenu");
        for (const std::string& s : c.steps) {
            trace += s + " ";
            if (s == "Back")
                menu()->BackButtonPressed();
            else
                menu()->OpenMenu(s);
        }
        // Names the steps taken in the failure message of the checks that follow.
        SCOPED_TRACE(trace);
        EXPECT_EQ(menu()->LastVisitScreens, c.stack);
        EXPECT_EQ(shownScreen(), c.shown);
        EXPECT_EQ(active("Canvas/ExitPanel"), c.quitPanel);
    }
}

TEST_F(MenuTest, TheMenuOpensOnTheScreenTheLevelAskedFor) {
    launchToMenu();
    // MissionManager outlives the scene change, so a level can leave the wanted screen here for
    // the menu to read as it starts. MainMenu still goes onto the stack first, which gives the
    // back button somewhere to lead.
    MissionManager::Instance()->CurrentMenu = "MissionSelection";
    ASSERT_TRUE(world->loadSceneNow("MainMenuUI"));
    world->step(2);
    EXPECT_EQ(shownScreen(), 1);
    EXPECT_EQ(menu()->LastVisitScreens, (Stack{"MainMenu", "MissionSelection"}));
    ASSERT_TRUE(click("Canvas/MissionSelectionScreen/BackButton"));
    EXPECT_EQ(shownScreen(), 0);
    EXPECT_EQ(menu()->LastVisitScreens, (Stack{"MainMenu"}));
}

TEST_F(MenuTest, OpeningTheScreenAlreadyShownDoesNothingNotEvenAClick) {
    launchToMenu();
    SoundController* sound = SoundController::Instance();
    ASSERT_NE(sound, nullptr);
    // A clip of 480 samples at 48000 Hz, a hundredth of a second long, is made on the spot; its
    // name is what the event count below matches.
    sound->buttonClickClip =
        AudioClipRef(AudioClip::fromSamples("click", 48000, 1, std::vector<float>(480, 0.5f)));
    // Sounds from the launch would otherwise be counted with those of the menu calls.
    audio->clearEvents();
    menu()->OpenMenu("MainMenu");
    world->step();
    // Counted without a clip name, so no one-shot sound of any kind may have played.
    EXPECT_EQ(eventsOf(AudioEventKind::OneShot), 0u);
    menu()->OpenMenu("MissionSelection");
    world->step();
    EXPECT_EQ(eventsOf(AudioEventKind::OneShot, "click"), 1u);
}

TEST_F(MenuTest, LevelButtonsFollowTheUnlockIndex) {
    launchToMenu();
    // With no progress saved the unlock index is 0, which opens the first level alone.
    ASSERT_TRUE(click("Canvas/MainMenuScreen/PlayButton"));
    EXPECT_EQ(shownScreen(), 1);
    EXPECT_EQ(frame(0), "sprites/ui/frame_selected.png");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(interactable(i), i == 0);
        EXPECT_FLOAT_EQ(alpha(i), i == 0 ? 1.0f : 0.7f);
        EXPECT_EQ(locked(i), i != 0);
        EXPECT_EQ(active(level(i) + "/Objective"), i == 0);
        // Locked levels carry their objective too, for when they open.
        EXPECT_EQ(at(level(i) + "/Objective").getComponent<Text>()->text,
                  MissionManager::Instance()->GetCurrentObjective("MissionN1", i));
    }
    // A locked button refuses the click and starts nothing.
    EXPECT_FALSE(click(level(2)));
    EXPECT_FALSE(menu()->isInLoading);

    // The stored number is the index of the highest open level, so 4 opens all five and 2 opens
    // three. The screen is already up when it is written, so choosing a tab has to read the
    // preferences again.
    prefs().setInt("MissionN1", 4);
    prefs().setInt("MissionN2", 2);
    // Choosing the other mission highlights its highest unlocked level.
    ASSERT_TRUE(click("Canvas/MissionSelectionScreen/MissionN2Tab"));
    EXPECT_FALSE(active("Canvas/MissionSelectionScreen/MissionN1Panel"));
    EXPECT_TRUE(active("Canvas/MissionSelectionScreen/MissionN2Panel"));
    // SelectedLevel is an index, so 2 is the button named Level3, whose frame is checked next.
    EXPECT_EQ(MissionManager::Instance()->SelectedLevel, 2);
    std::string n2 = "Canvas/MissionSelectionScreen/MissionN2Panel/Grid/Level";
    EXPECT_EQ(at(n2 + "3/Frame").getComponent<Image>()->sprite.path, "sprites/ui/frame_selected.png");
    EXPECT_EQ(at(n2 + "1/Frame").getComponent<Image>()->sprite.path, "sprites/ui/frame.png");
    ASSERT_TRUE(click("Canvas/MissionSelectionScreen/MissionN1Tab"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(interactable(i)) << i;
    EXPECT_EQ(frame(4), "sprites/ui/frame_selected.png");
}

TEST_F(MenuTest, AMissionOrLevelOutsideTheCatalogueIsRefused) {
    launchToMenu();
    auto* selection = world->findFirst<MissionSelectionUI>();
    // The search can come back empty while the mission screen is closed; opening it and searching
    // again covers that.
    if (!selection) {
        menu()->OpenMenu("MissionSelection");
        selection = world->findFirst<MissionSelectionUI>();
    }
    ASSERT_NE(selection, nullptr);
    // The saved choice must stay as it was, since storing an unknown name would leave the menu
    // without a mission to show.
    selection->SelectedMission("NoSuchMission");
    EXPECT_EQ(prefs().getString("CurSelectedMission"), "MissionN1");
    // With 9 stored, index 5 passes as unlocked, so only the limit of the catalogue can refuse it.
    // The five levels have indices 0 to 4, which makes 5 the first one past the end.
    prefs().setInt("MissionN1", 9); // progress stored past the catalogue
    selection->LevelSelectionPressed(5);
    selection->LevelSelectionPressed(-1);
    EXPECT_FALSE(menu()->isInLoading);

    // A saved mission that left the catalogue selects the first one when the menu starts.
    prefs().setString("CurSelectedMission", "RetiredMission");
    // The menu checks the saved name as it starts, so the scene has to be loaded again for the
    // replacement to happen.
    ASSERT_TRUE(world->loadSceneNow("MainMenuUI"));
    world->step(2);
    EXPECT_EQ(prefs().getString("CurSelectedMission"), "MissionN1");
}

TEST_F(MenuTest, StartingALevelLoadsItOnceWithAnAdOnlyAfterTheFirstLevel) {
    launchToMenu();
    auto network = std::make_unique<SimulatedAdNetwork>();
    // The plain pointer is taken before ownership moves to the mediation object, and stays usable
    // for as long as that object keeps the network.
    SimulatedAdNetwork* ads = network.get();
    AdsMediationScript::Instance()->setNetwork(std::move(network));
    // Gives the second level a scene to load, holding one object by which its arrival can be
    // recognised.
    world->registerScene("MissionN1_Level2", [](World& w, Scene&) {
        w.createObject("Level");
        return true;
    });
    prefs().setInt("MissionN1", 1);
    menu()->OpenMenu("MissionSelection");
    world->step();

    // Level 1 of the mission: no interstitial.
    auto* selection = world->findFirst<MissionSelectionUI>();
    // Asks for the loading ad directly with the first level selected, so the rule is tested
    // without starting a load.
    MissionManager::Instance()->SelectedLevel = 0;
    UltimatePluginManager::Instance()->LevelLoadingAd();
    EXPECT_EQ(ads->interstitialsShown, 0);

    // level(1) is the second level, open because the stored index is 1. One click must set the
    // loading flag, show the ad and raise the loading panel, all before the scene changes.
    ASSERT_TRUE(click(level(1)));
    EXPECT_TRUE(menu()->isInLoading);
    EXPECT_EQ(ads->interstitialsShown, 1);
    EXPECT_TRUE(active("Canvas/LoadingPanel"));
    // A second start, and a selection while loading, change nothing.
    menu()->OpenMenu("StartGame");
    // While loading, a selection must not alter the level or mission, or the game would arrive in
    // one level with another recorded as chosen.
    selection->LevelSelectionPressed(0);
    selection->SelectedMission("MissionN2");
    EXPECT_EQ(MissionManager::Instance()->SelectedLevel, 1);
    EXPECT_EQ(prefs().getString("CurSelectedMission"), "MissionN1");
    EXPECT_EQ(ads->interstitialsShown, 1);
    ASSERT_TRUE(stepUntil([&] { return inScene("MissionN1_Level2"); }, 5));
    EXPECT_NE(world->findByName("Level"), nullptr);
}

TEST_F(MenuTest, ALevelWithoutAScenePutsTheLoadingScreenAway) {
    launchToMenu();
    // MissionN1_Level1 is not in this data folder's scenes unless the level scenes have landed.
    MissionManager& m = *MissionManager::Instance();
    // Alters the mission list in memory, so the first level points to a scene that cannot be
    // loaded.
    m.TotalMissions.front().SceneName.front() = "NoSuchScene";
    // A time scale of 0, as a paused game would leave behind, could hold up a load that waits on
    // game time. Starting a level has to set it back to 1 and warn.
    world->time().setTimeScale(0);
    menu()->OpenMenu("MissionSelection");
    ASSERT_TRUE(click(level(0)));
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "TimeScaleShouldNotBeZero"));
    world->runFor(2);
    EXPECT_TRUE(log.contains(LogLevel::Error, "\"NoSuchScene\" does not exist"));
    // After the failed load both the panel and the flag must be cleared; a flag left set would
    // refuse further starts.
    EXPECT_FALSE(active("Canvas/LoadingPanel"));
    EXPECT_FALSE(menu()->isInLoading);
    EXPECT_TRUE(inScene("MainMenuUI"));
}

TEST_F(MenuTest, TheStepThroughShowsOneButtonAtATimeOnlyForAPlayerWithoutAWeapon) {
    launchToMenu();
    EXPECT_TRUE(active("Canvas/MainMenuScreen/PlayButton")); // the shipped game: never shown
    EXPECT_TRUE(active("Canvas/MainMenuScreen/WeaponsButton"));
    // Start-up is what decides on the step-through, so the scene is loaded again after the
    // preference is changed.
    prefs().setString("_Equiped", "NON");
    ASSERT_TRUE(world->loadSceneNow("MainMenuUI"));
    world->step(2);
    // The buttons begin hidden, and the first step's button appears within the quarter second that
    // follows.
    EXPECT_FALSE(active("Canvas/MainMenuScreen/PlayButton"));
    world->runFor(0.25f);
    EXPECT_TRUE(active("Canvas/MainMenuScreen/PlayButton"));
    EXPECT_FALSE(active("Canvas/MainMenuScreen/WeaponsButton"));
    auto* tutorial = world->findFirst<MainMenuTutorial>();
    // From step 0 the four calls go to 1, then 2, and stay at 2, the last index.
    for (int i = 0; i < 4; ++i) // past the last step it stays on the last
        tutorial->NextStep();
    world->runFor(0.25f);
    EXPECT_EQ(tutorial->currentStep, 2);
    EXPECT_TRUE(active("Canvas/MainMenuScreen/FreeCashButton"));
    EXPECT_FALSE(active("Canvas/MainMenuScreen/PlayButton"));
}

TEST_F(MenuTest, AHeldButtonSinksAndSpringsBackWhenReleased) {
    launchToMenu();
    world->runFor(0.5f);
    UISystem& ui = world->system<UISystem>();
    // The button's centre is computed from the layout, so that has to be up to date before the
    // pointer is placed.
    ui.layout();
    SceneObject& play = at("Canvas/MainMenuScreen/PlayButton");
    Vector2 centre = play.getComponent<RectTransform>()->canvasCenter();
    // The pointer is held down across several frames, unlike click(), so the press animation has
    // time to shrink the button to 0.94 of its size.
    ui.setPointer(0, centre, true);
    world->runFor(0.2f);
    EXPECT_NEAR(play.transform().localScale().x, 0.94f, 1e-3f);
    ui.setPointer(0, centre, false);
    world->runFor(0.4f);
    EXPECT_NEAR(play.transform().localScale().x, 1.0f, 1e-3f);
    // Press and release on the same spot still make a click, so the animation must not swallow it.
    EXPECT_EQ(shownScreen(), 1); // and the press was a click
}
