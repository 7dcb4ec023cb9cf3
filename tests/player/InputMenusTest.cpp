// Cloning a controller configuration for more players, the in-game menu canvas and the loading
// menu.
#include "PlayerFixture.h"
#include "engine/data/Resources.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Text.h"
#include "game/input/CanvasManager.h"
#include "game/input/CloneControllerConfiguration.h"
#include "game/input/MenuManager.h"

using namespace playertest;
using game::InputManager;

namespace {

struct Cloning : PlayerWorld {
    void clone(int clones) {
        SceneObject& o = world->createObject("Cloner");
        // The object stays inactive until both fields are set, so the component cannot start with
        // its default values.
        o.setActive(false);
        auto& c = o.addComponent<game::CloneControllerConfiguration>();
        c._inputConfiguration = "Default";
        c._numberOfClones = clones;
        o.setActive(true);
        frames(1);
    }
    int code(const char* name) const {
        auto axis = InputManager::GetAxisConfiguration("Default", name);
        // An axis that does not exist gives -1, so callers can check for a missing clone without
        // another lookup.
        return axis ? int(axis->positive) : -1;
    }
};

} // namespace

TEST_F(Cloning, EachFirstControllerEntryGetsTheSameButtonOfTheNextControllers) {
    // The three entries after this one must not be cloned: Space is not a controller button,
    // Duck_P1 already has joystick 1, and Wave lacks the _P1 ending.
    InputManager::CreateButton("Default", "Shoot_P1", KeyCode(350), KeyCode(352));
    InputManager::CreateButton("Default", "Kick_P1", KeyCode::Space);
    InputManager::CreateButton("Default", "Duck_P1", KeyCode(351))->joystick = 1;
    InputManager::CreateButton("Default", "Wave", KeyCode(353));
    const size_t before = InputManager::GetInputConfiguration("Default")->axes.size();
    clone(3);
    // Every controller has 20 codes, so player n gets the first player's code plus 20 * (n - 1).
    // For Shoot_P3 that is 350 + 40 = 390 and 352 + 40 = 392. The joystick number is one less than
    // the player number.
    for (auto [name, code, alt, joystick] :
         {std::tuple{"Shoot_P2", 370, 372, 1}, std::tuple{"Shoot_P3", 390, 392, 2},
          std::tuple{"Shoot_P4", 410, 412, 3}}) {
        auto axis = InputManager::GetAxisConfiguration("Default", name);
        ASSERT_TRUE(axis) << name;
        EXPECT_EQ(int(axis->positive), code);
        EXPECT_EQ(int(axis->altPositive), alt);
        EXPECT_EQ(axis->negative, KeyCode::None); // no key stays no key
        EXPECT_EQ(axis->joystick, joystick);
        EXPECT_EQ(axis->_remoteButtonState, game::ButtonState::Released);
    }
    // Asking for three clones adds exactly three axes, all from Shoot_P1. This also shows that
    // nothing in the loaded configuration was cloned along the way.
    EXPECT_EQ(InputManager::GetInputConfiguration("Default")->axes.size(), before + 3);
    EXPECT_TRUE(log.contains(
        engine::LogLevel::Error,
        "Cannot clone axis Kick_P1 of configuration Default because some key codes are invalid"));
    EXPECT_TRUE(log.contains(engine::LogLevel::Error,
                             "Cannot clone axis Duck_P1 of configuration Default because "
                             "joystick is 1 instead of 0"));
    EXPECT_FALSE(InputManager::GetAxisConfiguration("Default", "Wave_P2"));
    EXPECT_FALSE(InputManager::GetAxisConfiguration("Default", "Kick_P2"));
    // The clone answers its controller's button for its player's configuration.
    device().setControllerButton(2, 0, true);
    frames(1);
    EXPECT_TRUE(InputManager::GetButton("Shoot_P3"));
    EXPECT_FALSE(InputManager::GetButton("Shoot_P2"));
}

TEST_F(Cloning, ClonesStopAtTheLastControllerWithButtonCodes) {
    InputManager::CreateButton("Default", "Start_P1", KeyCode(369)); // button 19
    // Nine clones would reach player 10. Player 8 gets 369 + 7 * 20 = 509, the last one possible,
    // and player 9 already has no codes to move to.
    clone(9);
    EXPECT_EQ(code("Start_P8"), 509);
    EXPECT_EQ(code("Start_P9"), -1);
    EXPECT_EQ(code("Start_P10"), -1);
    EXPECT_TRUE(log.contains(engine::LogLevel::Error,
                             "Cannot clone axis Start_P1 of configuration Default for "
                             "player 9 because controller 9 has no button codes"));
}

TEST_F(Cloning, AMissingConfigurationIsAWarning) {
    SceneObject& o = world->createObject("Cloner");
    // The name is set after the component has joined an active object, so the warning can only
    // name 'Nope' if the component reads the field later than the add.
    o.addComponent<game::CloneControllerConfiguration>()._inputConfiguration = "Nope";
    frames(1);
    EXPECT_TRUE(
        log.contains(engine::LogLevel::Warning, "An input configuration named 'Nope' does not exist"));
}

namespace {

struct Menu : PlayerWorld {
    game::FPController* fp = nullptr;
    game::CanvasManager* canvas = nullptr;
    TestHealth* health = nullptr;
    SceneObject *menu = nullptr, *hud = nullptr;
    void build() {
        ground();
        fp = &player();
        health = &fp->object().addComponent<TestHealth>();
        menu = &world->createObject("Menu");
        // The menu starts hidden and the HUD shown, which is the state a second press has to bring
        // back.
        menu->setActive(false);
        hud = &world->createObject("HUD");
        SceneObject& o = world->createObject("Canvases");
        canvas = &o.addComponent<game::CanvasManager>();
        canvas->playerController = fp;
        canvas->menuCanvas = &menu->transform();
        canvas->hudCanvas = &hud->transform();
        canvas->pauseGame = true;
        frames(2);
    }
    // One frame down and one frame up make a complete press, so two calls in a row are two presses
    // and not one long one.
    void pressMenu() {
        key(KeyCode::Escape, true);
        frames(1);
        key(KeyCode::Escape, false);
        frames(1);
    }
};

} // namespace

TEST_F(Menu, TheMenuButtonPausesFreesTheCursorAndTwoPressesRestoreEverything) {
    build();
    pressMenu();
    EXPECT_TRUE(menu->activeSelf());
    EXPECT_FALSE(hud->activeSelf());
    EXPECT_TRUE(fp->lockMovement);
    EXPECT_FALSE(device().cursorLocked());
    EXPECT_TRUE(device().cursorVisible());
    // With pauseGame set the scale is exactly 0, so scaled time stands still while the menu is
    // open and the menu button cannot depend on it.
    EXPECT_EQ(world->time().timeScale(), 0);
    pressMenu(); // read while paused
    EXPECT_FALSE(menu->activeSelf());
    EXPECT_TRUE(hud->activeSelf());
    EXPECT_FALSE(fp->lockMovement);
    EXPECT_TRUE(device().cursorLocked());
    EXPECT_EQ(world->time().timeScale(), 1);
}

TEST_F(Menu, ADeadPlayersLockIsLeftAsItWas) {
    build();
    health->health = 0;
    // The lock is put on before the menu opens, as for a player who has died. Closing the menu
    // unlocks a living player, so this test fails if the health is not looked at. Time has to
    // resume either way.
    fp->LockMovement(true);
    pressMenu();
    pressMenu();
    EXPECT_TRUE(fp->lockMovement);
    EXPECT_EQ(world->time().timeScale(), 1);
}

namespace {

struct Loading : PlayerWorld {
    game::MenuManager* manager = nullptr;
    engine::Text *progress = nullptr, *done = nullptr;
    void build() {
        engine::Resources::install(*world);
        // The scene's only content is the "Arrived" object, so looking for that object tells
        // whether the scene has really been entered and not just loaded.
        world->registerScene("Next", [](engine::World& w, engine::Scene&) {
            w.createObject("Arrived");
            return true;
        });
        SceneObject& o = world->createObject("MenuManager");
        manager = &o.addComponent<game::MenuManager>();
        progress = &world->createObject("Progress").addComponent<engine::Text>();
        done = &world->createObject("Done").addComponent<engine::Text>();
        SceneObject& bar = world->createObject("Bar");
        // Starts hidden so the test can see that LoadScene shows it.
        bar.setActive(false);
        manager->loadingBar = &bar.transform();
        manager->progress = progress;
        manager->loadingText = done;
        manager->compliteLoadingText = "Ready";
        manager->levelName = "Next";
        frames(1);
    }
};

} // namespace

TEST_F(Loading, TheReadoutRunsOnRealTimeReachesAHundredAndWaitsForTheKey) {
    build();
    world->time().setTimeScale(0); // a paused game must not hang the load
    manager->LoadScene();
    EXPECT_TRUE(world->findByPath("Bar")->activeSelf());
    frames(10);
    // Ten frames are 0.2 seconds, or about 20 at 100 per second. Asking for more than 10 allows
    // for a few frames before the count begins.
    EXPECT_GT(manager->GetLoadingProgress(), 10); // loaded at once: the fast phase
    frames(60);                                   // 100 per second
    // After 70 frames the count would be near 140, so this checks that it stops at exactly 100. At
    // that point the progress text is emptied and the finished text takes its place.
    EXPECT_FLOAT_EQ(manager->GetLoadingProgress(), 100);
    EXPECT_EQ(progress->text, "");
    EXPECT_EQ(done->text, "Ready");
    frames(30);
    EXPECT_FALSE(world->findByPath("Arrived")); // waits for the key
    key(KeyCode::Space, true);
    // The change of scene is not expected in the same frame as the key press, so it gets three.
    frames(3);
    EXPECT_TRUE(world->findByPath("Arrived"));
}

TEST_F(Loading, PagesByActionAndNothingForOthers) {
    build();
    std::vector<std::string> opened;
    // The opener only records the addresses and reports success, so no browser is started.
    engine::AppServices::setUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    engine::AppServices::setHeadless(false);
    manager->documentationPage = "https://example.org/docs";
    manager->storePage = "https://example.org/store";
    for (const char* action : {"Documentation", "Twitter", "Forum", "Other", ""})
        manager->OpenWeb(action);
    // The opener and the headless flag are static and outlive this test. The opener also refers to
    // the local list, so it has to be removed before the test returns.
    engine::AppServices::setUrlOpener(nullptr);
    engine::AppServices::setHeadless(true);
    // Five requests open three pages, the documentation page twice and then the store page. The
    // unknown and the empty action add nothing to the list.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/docs", "https://example.org/docs",
                                                "https://example.org/store"}));
}
