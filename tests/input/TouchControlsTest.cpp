#include <gtest/gtest.h>

#include "engine/input/InputDevice.h"
#include "engine/input/TouchLayout.h"

using namespace engine;

namespace {

// A 1000 x 500 screen with a stick on the left, a look area on the right and a fire button over it.
struct TouchFixture : ::testing::Test {
    InputDevice d;
    void SetUp() override {
        d.setScreenSize({1000, 500});
        TouchPanel move;
        move.name = "Move";
        TouchStick stick;
        stick.name = "Stick";
        stick.area = {0, 0, 0.4f, 1};
        stick.radius = 0.2f; // 100 px of travel
        stick.deadZone = 0.1f;
        stick.axisX = "joy_0_axis_0";
        stick.axisY = "joy_0_axis_1";
        stick.scaleY = -1; // the controller convention: down is positive
        stick.keyUp = KeyCode::W;
        stick.keyRight = KeyCode::D;
        move.sticks.push_back(stick);
        TouchLookArea look;
        look.name = "Look";
        look.area = {0.5f, 0, 0.5f, 1};
        look.sensitivity = 2;
        move.lookAreas.push_back(look);
        d.touchControls().addPanel(move);
        TouchPanel actions;
        actions.name = "Actions";
        TouchButton fire;
        fire.name = "Fire";
        fire.area = {0.8f, 0, 0.2f, 0.2f};
        fire.key = KeyCode::Mouse0;
        actions.buttons.push_back(fire);
        TouchButton pad;
        pad.name = "PadA";
        pad.area = {0.6f, 0.8f, 0.1f, 0.2f};
        pad.key = controllerButton(0, 0);
        actions.buttons.push_back(pad);
        d.touchControls().addPanel(actions);
    }
};

} // namespace

TEST_F(TouchFixture, StickEmulatesAxesAndKeys) {
    d.touchDown(0, {200, 250});
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f); // centred where the press began
    d.touchMove(0, {260, 330});                 // 60 right, 80 up: magnitude 1
    d.beginFrame();
    EXPECT_NEAR(d.getAxis("joy_0_axis_0"), 0.6f, 1e-5f);
    EXPECT_NEAR(d.getAxis("joy_0_axis_1"), -0.8f, 1e-5f);
    EXPECT_TRUE(d.getKeyDown(KeyCode::W));
    EXPECT_TRUE(d.getKey(KeyCode::D));
    d.touchMove(0, {600, 250}); // far past the travel: clamped to 1
    d.beginFrame();
    EXPECT_NEAR(d.getAxis("joy_0_axis_0"), 1.0f, 1e-5f);
    EXPECT_TRUE(d.getKeyUp(KeyCode::W));
    d.touchMove(0, {205, 250}); // inside the dead zone
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f);
    d.touchUp(0, {205, 250});
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f);
    EXPECT_FALSE(d.getKey(KeyCode::D));
}

TEST_F(TouchFixture, LookAreaAddsMouseMovement) {
    d.touchDown(3, {700, 250});
    d.beginFrame();
    d.touchMove(3, {720, 240});
    d.beginFrame();
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_0"), 4.0f); // 20 px * 2 * 0.1
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_1"), -2.0f);
    d.beginFrame();
    EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f);
}

TEST_F(TouchFixture, ButtonHoldsItsKeyAndControllerButtonsTheirAnyCode) {
    d.touchDown(1, {900, 50}); // over the look area too: buttons lie on top
    d.touchDown(2, {650, 450});
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::Mouse0));
    EXPECT_TRUE(d.getKey(KeyCode::Joystick1Button0));
    EXPECT_TRUE(d.getKey(KeyCode::JoystickButton0));
    EXPECT_TRUE(d.touchControls().button("Fire")->held());
    d.touchMove(1, {950, 300}); // dragging off keeps the button until the finger lifts
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::Mouse0));
    EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f);
    d.touchUp(1, {950, 300});
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::Mouse0));
}

TEST_F(TouchFixture, MouseClickWorksTheControlsAndIsHiddenFromMouse0) {
    d.setMousePosition({650, 450});
    d.setMouseButton(0, true);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::JoystickButton0));
    EXPECT_FALSE(d.getKey(KeyCode::Mouse0)); // the click belongs to the control
    d.setMouseButton(0, false);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::JoystickButton0));
    EXPECT_FALSE(d.getKeyUp(KeyCode::Mouse0));
    // A click outside every control is a plain click.
    d.setMousePosition({450, 250});
    d.setMouseButton(0, true);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::Mouse0));
    d.setMouseButton(0, false);
    d.beginFrame();
    // Dragging the stick with the mouse.
    d.setMousePosition({200, 250});
    d.setMouseButton(0, true);
    d.beginFrame();
    d.setMousePosition({200, 350});
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::W));
}

TEST_F(TouchFixture, HiddenPanelReleasesAndIgnoresPresses) {
    d.touchDown(1, {900, 50});
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::Mouse0));
    EXPECT_TRUE(d.touchControls().setPanelVisible("Actions", false));
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::Mouse0));
    d.touchUp(1, {900, 50});
    d.touchDown(2, {900, 50}); // now it lands on the look area below
    d.beginFrame();
    EXPECT_FALSE(d.getKey(KeyCode::Mouse0));
    EXPECT_FALSE(d.touchControls().setPanelVisible("NoSuchPanel", true));
}

TEST(TouchLayout, DefaultLayoutLoadsAndBadLayoutsAreRefused) {
    TouchControls controls;
    std::string error;
    ASSERT_TRUE(loadTouchLayout(FIELDOPS_SOURCE_DIR "/data/input/touch_controls.json", controls, &error))
        << error;
    ASSERT_NE(controls.button("Fire"), nullptr);
    EXPECT_EQ(controls.button("Fire")->key, KeyCode::Mouse0);
    ASSERT_NE(controls.stick("Move"), nullptr);

    struct Case {
        std::string json;
        const char* reason;
    } cases[] = {
        {"{", "not valid JSON"},
        {std::string("{\"panels\": []}\0{\"panels\": 3}", 28), "a NUL byte"},
        {R"({"panels": [{"name": "A", "buttons": [{"name": "B", "area": [0, 0, 1e999, 1]}]}]})",
         "layout: /panels/0/buttons/0/area/2: the number 1e999"},
        {R"({"panels": [], "panels": []})", "appears twice"},
        {R"({"panels": 3})", "expected a list"},
        {R"({"panels": [{"name": "A", "buttons": [{"name": "B", "area": [0,0,1,1], "key": "Nope"}]}]})",
         "unknown key name"},
        {R"({"panels": [{"name": "A", "colour": 1}]})", "unknown field 'colour'"},
        {R"({"panels": [{"name": "A", "buttons": [{"name": "B", "area": [0,0,1]}]}]})",
         "[x, y, width, height]"},
        {R"({"panels": [{"name": "A", "sticks": [{"name": "S", "area": [0,0,1,1], "axisX": "joy_99_axis_0"}]}]})",
         "unknown axis name"},
        {R"({"panels": [{"name": "A"}, {"name": "A"}]})", "a second panel"},
        {R"({"panels": [{"name": "A", "sticks": [{"name": "S", "area": [0,0,1,1], "radius": 1e300}]}]})",
         "out of range"},
    };
    for (const Case& c : cases) {
        std::vector<TouchPanel> panels;
        std::string why;
        EXPECT_FALSE(parseTouchLayout(c.json, panels, &why)) << c.json;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.json << " -> " << why;
    }
    EXPECT_FALSE(loadTouchLayout("/nonexistent/layout.json", controls, &error));
    EXPECT_NE(controls.button("Fire"), nullptr); // a failed load keeps the controls
}
