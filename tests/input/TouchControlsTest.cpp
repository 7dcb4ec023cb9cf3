/*
 * Checks the touch controls in two halves: how fingers and mouse clicks fed to an InputDevice come
 * out as axes, keys and look movement, and how a JSON layout is read, defaulted or refused. The
 * device tests share one fixture with two panels built in code; they feed pointer events, call
 * beginFrame and then read the result, so an event and its assertion are separated by a
 * beginFrame. The layout tests parse small strings in place or load the shipped layout file, and
 * match error texts by fragment.
 */
#include <gtest/gtest.h>

#include "engine/input/InputDevice.h"
#include "engine/input/TouchLayout.h"

using namespace engine;

namespace {

// A 1000 x 500 screen with a stick on the left, a look area on the right and a fire button over it.
struct TouchFixture : ::testing::Test {
    InputDevice d;
    // gtest builds a new fixture object for each test and runs this first, so fingers held, keys
    // down and panels hidden by one test do not carry over into the next.
    void SetUp() override {
        // Areas are fractions of this size with y growing upwards, so each test point can be
        // worked out from it: Fire's {0.8, 0, 0.2, 0.2} covers x 800 to 1000 and y 0 to 100, and
        // PadA covers x 600 to 700 and y 400 to 500.
        d.setScreenSize({1000, 500});
        TouchPanel move;
        move.name = "Move";
        TouchStick stick;
        stick.name = "Stick";
        stick.area = {0, 0, 0.4f, 1};
        stick.radius = 0.2f; // 100 px of travel
        // A share of the full tilt: with 100 px of travel, drags shorter than 10 px read as
        // centred.
        stick.deadZone = 0.1f;
        stick.axisX = "joy_0_axis_0";
        stick.axisY = "joy_0_axis_1";
        stick.scaleY = -1; // the controller convention: down is positive
        stick.keyUp = KeyCode::W;
        stick.keyRight = KeyCode::D;
        move.sticks.push_back(stick);
        TouchLookArea look;
        look.name = "Look";
        // Spans x 500 to 1000 over the full height, so both buttons of the second panel lie on top
        // of it. The tests of who gets a press depend on that overlap.
        look.area = {0.5f, 0, 0.5f, 1};
        look.sensitivity = 2;
        move.lookAreas.push_back(look);
        d.touchControls().addPanel(move);
        // The buttons sit in a panel of their own so that a test can hide them while the stick and
        // the look area stay in use.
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

// Takes one finger through tilt, overshoot, dead zone and lift. The same drag drives two outputs,
// the analogue axes and the W and D keys, and both are checked at each stage where they change.
TEST_F(TouchFixture, StickEmulatesAxesAndKeys) {
    d.touchDown(0, {200, 250});
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f); // centred where the press began
    d.touchMove(0, {260, 330});                 // 60 right, 80 up: magnitude 1
    d.beginFrame();
    EXPECT_NEAR(d.getAxis("joy_0_axis_0"), 0.6f, 1e-5f);
    // 80 px up is a tilt of 0.8, and scaleY of -1 turns it into -0.8. W still goes down, so the
    // keys follow the direction of the drag and not the sign of the scaled axis.
    EXPECT_NEAR(d.getAxis("joy_0_axis_1"), -0.8f, 1e-5f);
    EXPECT_TRUE(d.getKeyDown(KeyCode::W));
    EXPECT_TRUE(d.getKey(KeyCode::D));
    // x 600 is beyond the stick's area, which ends at 400, and inside the look area. The stick
    // must keep the finger it caught: 400 px over 100 px of travel is 4, cut to 1.
    d.touchMove(0, {600, 250}); // far past the travel: clamped to 1
    d.beginFrame();
    EXPECT_NEAR(d.getAxis("joy_0_axis_0"), 1.0f, 1e-5f);
    // The finger is level with its starting point again, so the upward part is 0 and W is released
    // while the stick is still held to the right.
    EXPECT_TRUE(d.getKeyUp(KeyCode::W));
    // 5 px of 100 is 0.05, under the dead zone of 0.1. The axis must be exactly 0 there, hence
    // EXPECT_EQ and not a tolerance.
    d.touchMove(0, {205, 250}); // inside the dead zone
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f);
    d.touchUp(0, {205, 250});
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_0_axis_0"), 0.0f);
    // D went down with the tilt to the right and must not outlast the finger, or the player would
    // walk on with nobody touching the screen.
    EXPECT_FALSE(d.getKey(KeyCode::D));
}

TEST_F(TouchFixture, LookAreaAddsMouseMovement) {
    // This point is in the look area but clear of both buttons: Fire starts at x 800 and PadA at y
    // 400.
    d.touchDown(3, {700, 250});
    d.beginFrame();
    d.touchMove(3, {720, 240});
    d.beginFrame();
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_0"), 4.0f); // 20 px * 2 * 0.1
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_1"), -2.0f);
    // The finger is still down but has not moved since the last frame. Look is a per-frame
    // difference, so a resting finger has to give 0 or the view would keep turning.
    d.beginFrame();
    EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f);
}

TEST_F(TouchFixture, ButtonHoldsItsKeyAndControllerButtonsTheirAnyCode) {
    d.touchDown(1, {900, 50}); // over the look area too: buttons lie on top
    d.touchDown(2, {650, 450});
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::Mouse0));
    // PadA's key is button 0 of controller 0. Pressing it must satisfy code that asks for that one
    // controller as well as code that asks for the same button on any controller.
    EXPECT_TRUE(d.getKey(KeyCode::Joystick1Button0));
    EXPECT_TRUE(d.getKey(KeyCode::JoystickButton0));
    EXPECT_TRUE(d.touchControls().button("Fire")->held());
    d.touchMove(1, {950, 300}); // dragging off keeps the button until the finger lifts
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::Mouse0));
    // The finger is now over open look area, 50 px further right. Had the look area taken it over,
    // the axis would read 50 * 2 * 0.1 = 10.
    EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f);
    d.touchUp(1, {950, 300});
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::Mouse0));
}

TEST_F(TouchFixture, MouseClickWorksTheControlsAndIsHiddenFromMouse0) {
    // The position goes in before the button, since the place of the press decides which control
    // takes the click.
    d.setMousePosition({650, 450});
    d.setMouseButton(0, true);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::JoystickButton0));
    EXPECT_FALSE(d.getKey(KeyCode::Mouse0)); // the click belongs to the control
    d.setMouseButton(0, false);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::JoystickButton0));
    // Mouse0 was never reported as pressed, so its release has to be hidden too; otherwise the
    // game would see a key go up that had not gone down.
    EXPECT_FALSE(d.getKeyUp(KeyCode::Mouse0));
    // A click outside every control is a plain click, and so is one over a look area: the mouse
    // looks by itself, so its click still fires.
    for (Vector2 at : {Vector2(450, 250), Vector2(650, 250)}) {
        // x 450 falls in the gap between the stick, which ends at 400, and the look area, which
        // starts at 500. x 650 at this height is look area alone, as PadA begins at y 400.
        d.setMousePosition(at);
        d.setMouseButton(0, true);
        d.beginFrame();
        EXPECT_TRUE(d.getKeyDown(KeyCode::Mouse0)) << at.x;
        d.setMousePosition({at.x + 20, at.y});
        d.beginFrame();
        EXPECT_TRUE(d.getKey(KeyCode::Mouse0)) << at.x;
        EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f) << at.x; // no look added by the drag
        // Releasing here lets the second pass start with the button up, which its getKeyDown check
        // needs.
        d.setMouseButton(0, false);
        d.beginFrame();
    }
    // Dragging the stick with the mouse.
    d.setMousePosition({200, 250});
    d.setMouseButton(0, true);
    d.beginFrame();
    // 100 px upwards is the stick's whole travel, so the mouse reaches full tilt and W goes down
    // as it would under a finger.
    d.setMousePosition({200, 350});
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::W));
}

TEST_F(TouchFixture, HiddenPanelReleasesAndIgnoresPresses) {
    d.touchDown(1, {900, 50});
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::Mouse0));
    // The return value tells whether a panel of that name was found: true here, false for the
    // unknown name at the end of the test.
    EXPECT_TRUE(d.touchControls().setPanelVisible("Actions", false));
    d.beginFrame();
    // The finger has not been lifted yet. Hiding the panel must release the key by itself, or it
    // would stay down with no visible button to let it go.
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

    // One refused layout and a fragment its message must contain. The NUL row passes its length,
    // 14 + 1 + 13 = 28, because a plain C string would end at the NUL and leave a valid layout.
    // 1e999 is too large for a double, while 1e300 fits a double but not a float, so they test two
    // separate range checks.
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
    // The controls still hold the shipped layout loaded at the top, so the Fire lookup shows that
    // a load replaces nothing until it has succeeded.
    EXPECT_FALSE(loadTouchLayout("/nonexistent/layout.json", controls, &error));
    EXPECT_NE(controls.button("Fire"), nullptr); // a failed load keeps the controls
}

// A tap lands on one button only, and every button can be reached on any screen: the shipped
// buttons (those of hidden panels too, which show over the rest) lie inside the screen and apart.
TEST(TouchLayout, ShippedButtonsLieOnScreenAndApart) {
    TouchControls controls;
    std::string error;
    ASSERT_TRUE(loadTouchLayout(FIELDOPS_SOURCE_DIR "/data/input/touch_controls.json", controls, &error))
        << error;
    // These pointers refer to buttons inside the loaded layout, so the controls must not be
    // reloaded while the list is in use.
    std::vector<const TouchButton*> buttons;
    for (const TouchPanel& panel : controls.panels())
        for (const TouchButton& b : panel.buttons)
            buttons.push_back(&b);
    // Without a lower bound the checks below would pass on an empty list and prove nothing.
    ASSERT_GE(buttons.size(), 10u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const ScreenRect& a = buttons[i]->area;
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= 1 && a.y + a.height <= 1) << buttons[i]->name;
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            const ScreenRect& b = buttons[j]->area;
            // Two rectangles are apart if one ends before the other starts on either axis. Shared
            // edges are allowed: x 0.25 with width 0.25 beside x 0.5 counts as apart.
            bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << buttons[i]->name << " covers " << buttons[j]->name;
        }
    }
}

TEST(TouchLayout, LookFieldsAreReadWithTheirDefaults) {
    const char* json = R"({"panels": [{"name": "P",
        "sticks": [{"name": "S", "area": [0, 0, 0.4, 1], "color": [0.5, 1, 0], "label": "MOVE"}],
        "lookAreas": [{"name": "L", "area": [0.4, 0, 0.6, 1], "icon": "sprites/touch/look.png"}],
        "buttons": [{"name": "Plain", "area": [0, 0, 0.1, 0.1]},
                    {"name": "Fire", "area": [0.8, 0, 0.1, 0.2], "key": "Mouse0", "icon": "sprites/touch/fire.png",
                     "label": "FEUER \u00dcBER", "color": "#FF000080", "shape": "rounded"},
                    {"name": "Jump", "area": [0.9, 0, 0.1, 0.2], "color": [0.2, 0.4, 0.6, 0.5], "shape": "circle"}]}]})";
    std::vector<TouchPanel> panels;
    std::string why;
    ASSERT_TRUE(parseTouchLayout(json, panels, &why)) << why;
    const TouchPanel& p = panels[0];
    EXPECT_EQ(p.sticks[0].style.label, "MOVE");
    EXPECT_EQ(p.sticks[0].style.color, Color(0.5f, 1, 0, 1));
    EXPECT_EQ(p.lookAreas[0].style.icon, "sprites/touch/look.png");
    const TouchStyle& plain = p.buttons[0].style;
    // Plain gives a name and an area alone, which makes it the check for the defaults: no icon, no
    // label, white, and a circle.
    EXPECT_TRUE(plain.icon.empty() && plain.label.empty());
    EXPECT_EQ(plain.color, Color::white());
    EXPECT_EQ(plain.shape, TouchStyle::Shape::Circle);
    const TouchStyle& fire = p.buttons[1].style;
    EXPECT_EQ(p.buttons[1].key, KeyCode::Mouse0); // the old fields keep their meaning
    EXPECT_EQ(fire.icon, "sprites/touch/fire.png");
    // The literal is split because a hex escape takes in every hex digit that follows, and the B
    // and E of BER are hex digits.
    EXPECT_EQ(fire.label, "FEUER \xC3\x9C"
                          "BER"); // 10 characters in 11 bytes
    // The last two digits are the alpha: hex 80 is 128, about 0.502 of 255. Colours given without
    // alpha, such as the stick's, come out with 1.
    EXPECT_EQ(fire.color, Color(1, 0, 0, 128 / 255.0f));
    EXPECT_EQ(fire.shape, TouchStyle::Shape::Rounded);
    EXPECT_EQ(p.buttons[2].style.color, Color(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_EQ(p.buttons[2].style.shape, TouchStyle::Shape::Circle);

    // Every shipped button has an icon, and every icon is a file.
    TouchControls shipped;
    ASSERT_TRUE(loadTouchLayout(FIELDOPS_SOURCE_DIR "/data/input/touch_controls.json", shipped, &why)) << why;
    for (const TouchPanel& panel : shipped.panels())
        for (const TouchButton& b : panel.buttons)
            EXPECT_FALSE(b.style.icon.empty()) << b.name;
    EXPECT_EQ(missingTouchIcons(shipped.panels(), FIELDOPS_SOURCE_DIR "/data/assets"),
              std::vector<std::string>{});
    // The parsed layout names two icons, look.png and fire.png, and only the first is reported.
    // Controls without an icon are not counted as missing one.
    std::vector<std::string> missing = missingTouchIcons(panels, FIELDOPS_SOURCE_DIR "/data/assets");
    ASSERT_EQ(missing.size(), 1u); // look.png is not drawn by the tool
    // rfind with position 0 can match only at the start, so this is a prefix test; the message may
    // go on after it.
    EXPECT_EQ(missing[0].rfind("layout.panels[0].lookAreas[0].icon: no sprite 'sprites/touch/look.png'", 0),
              0u)
        << missing[0];
}

TEST(TouchLayout, BadLookFieldsAreRefusedWithThePlace) {
    // Puts the field under test into an otherwise complete button, so a refusal can come only from
    // that field.
    auto button = [](const std::string& fields) {
        return R"({"panels": [{"name": "A", "buttons": [{"name": "B", "area": [0, 0, 1, 1], )" + fields +
               "}]}]}";
    };
    // The fragments include the place, such as buttons[0].icon, so the author of a layout can find
    // the entry. The label of 9 + 1 + 7 = 17 characters is one over the limit, and \n in the raw
    // string becomes a line break only when the JSON is read. Shape belongs to buttons alone, so
    // sticks and look areas refuse it as unknown.
    struct Case {
        std::string json;
        const char* reason;
    } cases[] = {
        {button(R"("icon": 3)"), "buttons[0].icon: expected a string"},
        {button(R"("icon": "../secrets.png")"), "not a sprite path inside the assets folder"},
        {button(R"("icon": "/etc/passwd")"), "not a sprite path inside the assets folder"},
        {button(R"("icon": "")"), "not a sprite path inside the assets folder"},
        {button(R"("label": "")"), "buttons[0].label: empty"},
        {button(R"("label": "TWO\nLINES")"), "a control character"},
        {button(R"("label": "SEVENTEEN LETTERS")"), "longer than 16 characters"},
        {button(R"("color": "#FF00")"), "expected a colour \"#RRGGBB\""},
        {button(R"("color": "#GG0000")"), "expected a colour \"#RRGGBB\""},
        {button(R"("color": [1, 0])"), "expected a colour [r, g, b]"},
        {button(R"("color": [1, 0, 2])"), "buttons[0].color: a colour channel runs from 0 to 1"},
        {button(R"("color": [1, 0, -0.5, 1])"), "from 0 to 1"},
        {button(R"("color": {"r": 1})"), "expected a colour"},
        {button(R"("shape": "triangle")"), "buttons[0].shape: expected \"circle\" or \"rounded\""},
        {button(R"("shape": true)"), "expected a string"},
        {button(R"("colour": "#FFFFFF")"), "unknown field 'colour'"},
        {R"({"panels": [{"name": "A", "sticks": [{"name": "S", "area": [0,0,1,1], "shape": "rounded"}]}]})",
         "sticks[0]: unknown field 'shape'"},
        {R"({"panels": [{"name": "A", "lookAreas": [{"name": "L", "area": [0,0,1,1], "shape": "circle"}]}]})",
         "lookAreas[0]: unknown field 'shape'"},
        {R"({"panels": [{"name": "A", "lookAreas": [{"name": "L", "area": [0,0,1,1], "label": 7}]}]})",
         "lookAreas[0].label: expected a string"},
    };
    for (const Case& c : cases) {
        std::vector<TouchPanel> panels;
        std::string why;
        EXPECT_FALSE(parseTouchLayout(c.json, panels, &why)) << c.json;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.json << " -> " << why;
        // A refused layout must hand back nothing, not even the panels read before the bad field.
        EXPECT_TRUE(panels.empty()) << c.json;
    }
}
