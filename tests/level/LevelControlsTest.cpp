// The shipped first level as a phone player meets it: a tap on the briefing's start button starts
// the level and takes no touch control under it, the touch controls stay out of the way of every panel,
// the "Menu" input (Escape, a phone's back key) works the one pause button, and the touch pickup
// button shows only while a weapon is in reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "game/level/InGameController.h"
#include "game/level/InGameUIController.h"
#include "tests/level/ShippedDataFixture.h"

using namespace engine;

namespace {

constexpr Vector2 kScreen{1280, 720};

struct LevelControls : ShippedDataFixture {
    void SetUp() override {
        ShippedDataFixture::SetUp();
        world = std::make_unique<TestWorld>(1.0f / 60.0f);
        world->makeCurrent();
        Resources::install(*world);
        device().setScreenSize(kScreen);
        world->system<UISystem>().setScreenSize(kScreen);
        ASSERT_TRUE(world->loadSceneNow("MissionN1_Level1"));
    }
    InputDevice& device() { return world->system<InputSystem>().device(); }
    SceneObject& at(const std::string& path) {
        SceneObject* o = world->findByPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    bool controlsShown() { return at("Player/TouchControls/TouchControls").activeInHierarchy(); }
    void stepUntil(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i)
            world->step();
    }
    bool anyControlHeld() {
        for (const TouchPanel& panel : device().touchControls().panels()) {
            for (const TouchButton& b : panel.buttons)
                if (b.held()) return true;
            for (const TouchStick& s : panel.sticks)
                if (s.pointer != -1) return true;
            for (const TouchLookArea& l : panel.lookAreas)
                if (l.pointer != -1) return true;
        }
        return false;
    }
    void press(KeyCode key) {
        device().setKey(key, true);
        world->step();
        device().setKey(key, false);
        world->step();
    }
};

} // namespace

TEST_F(LevelControls, ATapOnTheStartButtonStartsTheLevelAndTakesNoTouchControlUnderIt) {
    SceneObject& start = at("InGameUI/ObjectivePanel/StartButton");
    stepUntil([&] { return start.activeInHierarchy(); });
    ASSERT_TRUE(start.activeInHierarchy());
    world->step(2);
    EXPECT_FALSE(controlsShown());

    // A point of the start button that a touch control's area covers too (the look area at least).
    Rect button = start.getComponent<RectTransform>()->canvasRect();
    std::string under;
    Vector2 tap;
    auto consider = [&](const std::string& name, const ScreenRect& a) {
        Rect area(a.x * kScreen.x, a.y * kScreen.y, a.width * kScreen.x, a.height * kScreen.y);
        Rect both =
            Rect::fromMinMax({std::max(area.xMin(), button.xMin()), std::max(area.yMin(), button.yMin())},
                             {std::min(area.xMax(), button.xMax()), std::min(area.yMax(), button.yMax())});
        if (under.empty() && both.width > 4 && both.height > 4) {
            under = name;
            tap = both.center();
        }
    };
    for (const TouchPanel& panel : device().touchControls().panels()) {
        for (const TouchButton& b : panel.buttons)
            consider(b.name, b.area);
        for (const TouchStick& s : panel.sticks)
            consider(s.name, s.area);
        for (const TouchLookArea& l : panel.lookAreas)
            consider(l.name, l.area);
    }
    ASSERT_FALSE(under.empty()) << "no touch control lies under the start button";

    device().touchDown(0, tap);
    world->step();
    EXPECT_FALSE(anyControlHeld()) << under;
    device().touchUp(0, tap);
    world->step(2);
    EXPECT_FALSE(at("InGameUI/ObjectivePanel").activeInHierarchy()) << "the tap reached the start button";
    EXPECT_TRUE(controlsShown());

    // In play the same spot is the touch control's again.
    device().touchDown(1, tap);
    world->step();
    EXPECT_TRUE(anyControlHeld()) << under;
    device().touchUp(1, tap);
    world->step();
}

TEST_F(LevelControls, TheMenuInputOpensAndClosesTheOnePauseAndTheControlsHideUnderIt) {
    stepUntil([&] { return at("InGameUI/ObjectivePanel/StartButton").activeInHierarchy(); });
    world->findFirst<game::InGameController>()->StartGame();
    world->step(2);
    ASSERT_TRUE(controlsShown());
    // One pause button on screen: the interface's. The touch layout has none of its own.
    EXPECT_EQ(device().touchControls().button("Menu"), nullptr);
    EXPECT_EQ(world->findByPath("Player/PlayerUI/Menu"), nullptr);

    game::InGameUIController* ui = game::InGameUIController::_instance();
    ASSERT_NE(ui, nullptr);
    press(KeyCode::Escape);
    ASSERT_TRUE(ui->currentPanel);
    EXPECT_EQ(world->time().timeScale(), 0.0f);
    EXPECT_FALSE(controlsShown());
    EXPECT_FALSE(device().cursorLocked()) << "the pause panel's buttons want a pointer";

    press(KeyCode::Escape);
    EXPECT_FALSE(ui->currentPanel);
    EXPECT_EQ(world->time().timeScale(), 1.0f);
    EXPECT_TRUE(controlsShown());
    EXPECT_TRUE(device().cursorLocked());

    // The pause button and the panel's own resume do the same.
    ASSERT_TRUE(world->system<UISystem>().click(at("InGameUI/HUD/PauseButton")));
    world->step();
    ASSERT_TRUE(ui->currentPanel);
    EXPECT_FALSE(controlsShown());
    SceneObject* resume = nullptr;
    world->visitActive([&](SceneObject& o) {
        if (o.name() == "ResumeButton") resume = &o;
        return !resume;
    });
    ASSERT_NE(resume, nullptr);
    ASSERT_TRUE(world->system<UISystem>().click(*resume));
    world->step(2);
    EXPECT_FALSE(ui->currentPanel);
    EXPECT_TRUE(controlsShown());
    EXPECT_EQ(world->time().timeScale(), 1.0f);
}

TEST_F(LevelControls, TheTouchPickupButtonShowsOnlyWithAWeaponInReach) {
    stepUntil([&] { return at("InGameUI/ObjectivePanel/StartButton").activeInHierarchy(); });
    world->findFirst<game::InGameController>()->StartGame();
    world->step(5);
    const TouchPanel* pickup = device().touchControls().panel("Pickup");
    ASSERT_NE(pickup, nullptr);
    EXPECT_FALSE(pickup->visible);

    // Standing on the level's shotgun, the prompt and the button come up together.
    Vector3 weapon = at("Shotgun Pickup").transform().position();
    SceneObject& player = at("Player");
    player.transform().setPosition({weapon.x + 0.8f, player.transform().position().y, weapon.z});
    stepUntil([&] { return pickup->visible; }, 60);
    EXPECT_TRUE(pickup->visible);
    EXPECT_TRUE(at("Player/PlayerUI/PlayerHUD/WeaponHUD/PickupPanel").activeInHierarchy());
    EXPECT_TRUE(at("Player/TouchControls/TouchControls/Pickup").activeInHierarchy());
}
