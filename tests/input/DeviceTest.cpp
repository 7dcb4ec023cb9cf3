/*
 * Checks key names, axis names and the per-frame behaviour of the input device, then two ways of
 * feeding it: injection by name and SDL window events. Most device tests follow one pattern: feed
 * changes through setters, call beginFrame() to latch them, then read the state. Changes fed
 * between two latches belong to the later frame, so the place of each beginFrame() call decides
 * what a reader may see. Every test builds its own device, so no input state passes from one test
 * to another.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/InputDevice.h"
#include "engine/input/InputInjection.h"
#include "engine/input/SdlInputBackend.h"

using namespace engine;

namespace {

struct Edges {
    bool held, down, up;
};
// Checks the three key queries together, since a wrong edge can hide behind a correct held state.
// The where text tells apart the several calls a test makes for the same key.
void expectEdges(const InputDevice& d, KeyCode k, Edges e, const char* where) {
    EXPECT_EQ(d.getKey(k), e.held) << where;
    EXPECT_EQ(d.getKeyDown(k), e.down) << where;
    EXPECT_EQ(d.getKeyUp(k), e.up) << where;
}

} // namespace

TEST(KeyCodes, NamesRoundTripAndStayInRange) {
    int count = 0;
    for (KeyCode k : allKeyCodes()) {
        // The range check comes first and is fatal because codes serve as positions in tables of
        // kKeyCodeCount entries.
        ASSERT_GE(int(k), 0);
        ASSERT_LT(int(k), kKeyCodeCount);
        std::string_view name = keyName(k);
        ASSERT_FALSE(name.empty());
        // Where two names share a code, as LeftApple and LeftCommand do at 310, keyName gives one
        // of them; the round trip needs only that this name leads back to the code.
        EXPECT_EQ(keyFromName(name), k) << name;
        ++count;
    }
    EXPECT_EQ(allKeyCodes().front(), KeyCode::None);
    EXPECT_TRUE(std::is_sorted(allKeyCodes().begin(), allKeyCodes().end()));
    EXPECT_EQ(count, int(allKeyCodes().size()));
    EXPECT_FALSE(isKeyCode(510));
    EXPECT_FALSE(isKeyCode(-1));
    EXPECT_FALSE(isKeyCode(1)); // between named codes
    EXPECT_TRUE(keyName(KeyCode(600)).empty());
}

// Lookup ignores case and accepts aliases such as "enter" for Return. Joystick names count
// controllers from 1 and buttons from 0, with 20 codes per controller: Joystick2Button3 is 350 + 1
// * 20 + 3 = 373.
TEST(KeyCodes, NumberingAndLookupTable) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"None", 0},
                 {"space", 32},
                 {"SPACE", 32},
                 {"a", 97},
                 {"Alpha1", 49},
                 {"Return", 13},
                 {"enter", 13},
                 {"Esc", 27},
                 {"UpArrow", 273},
                 {"F12", 293},
                 {"LeftShift", 304},
                 {"leftctrl", 306},
                 {"LeftApple", 310},
                 {"LeftCommand", 310},
                 {"Mouse0", 323},
                 {"Mouse6", 329},
                 {"JoystickButton0", 330},
                 {"JoystickButton19", 349},
                 {"Joystick1Button0", 350},
                 {"joystick2button3", 373},
                 {"Joystick8Button19", 509}};
    for (const Case& c : cases) {
        auto k = keyFromName(c.name);
        ASSERT_TRUE(k.has_value()) << c.name;
        EXPECT_EQ(int(*k), c.code) << c.name;
    }
    // Near misses: one past the last controller, button and mouse button, plus a leading space,
    // which is not trimmed.
    for (const char* bad : {"", "Spacebar", "Joystick9Button0", "JoystickButton20", "Mouse7", " space"})
        EXPECT_FALSE(keyFromName(bad).has_value()) << bad;
    // Here controllers count from 0, so index 1 is the one named Joystick2, and index 8 is already
    // past the last with codes of its own. Out-of-range arguments give None.
    EXPECT_EQ(controllerButton(1, 3), KeyCode(373));
    EXPECT_EQ(controllerButton(8, 0), KeyCode::None);
    EXPECT_EQ(anyControllerButton(20), KeyCode::None);
}

TEST(RawAxes, NamesAndIds) {
    EXPECT_EQ(rawAxisId("mouse_axis_0"), 0);
    EXPECT_EQ(rawAxisId("mouse_axis_2"), 2);
    // The mouse axes take ids 0 to 2, so joystick ids start at 3.
    EXPECT_EQ(rawAxisId("joy_0_axis_0"), 3);
    EXPECT_EQ(rawAxisId("joy_10_axis_27"), kRawAxisCount - 1);
    // A name must match in full: missing digits, a sign, trailing characters and out-of-range
    // numbers all give -1.
    for (const char* bad : {"mouse_axis_3", "joy_11_axis_0", "joy_0_axis_28", "joy__axis_1", "joy_-1_axis_0",
                            "mouse_axis_", "Mouse X", "joy_1_axis_1x", ""})
        EXPECT_EQ(rawAxisId(bad), -1) << bad;
    for (int id = 0; id < kRawAxisCount; ++id)
        ASSERT_EQ(rawAxisId(rawAxisName(id)), id);
}

TEST(Device, EveryReaderSeesTheSameEdgesForTheWholeFrame) {
    InputDevice d;
    d.setKey(KeyCode::Space, true);
    // setKey only queues the change. The latch turns it into a held state plus a down edge, and
    // reading does not use the edge up.
    d.beginFrame();
    expectEdges(d, KeyCode::Space, {true, true, false}, "pressed");
    expectEdges(d, KeyCode::Space, {true, true, false}, "second reader, same frame");
    d.beginFrame();
    expectEdges(d, KeyCode::Space, {true, false, false}, "held");
    d.setKey(KeyCode::Space, false);
    expectEdges(d, KeyCode::Space, {true, false, false}, "release not visible before the latch");
    d.beginFrame();
    expectEdges(d, KeyCode::Space, {false, false, true}, "released");
    d.beginFrame();
    expectEdges(d, KeyCode::Space, {false, false, false}, "idle");
}

TEST(Device, TapInsideOneFrameIsSeenForOneFrame) {
    InputDevice d;
    // Both changes arrive before one latch. Keeping just the final state would lose the tap, so
    // the press is shown for this frame and the release is put off to the next.
    d.setKey(KeyCode::R, true);
    d.setKey(KeyCode::R, false);
    d.beginFrame();
    expectEdges(d, KeyCode::R, {true, true, false}, "tap frame");
    d.beginFrame();
    expectEdges(d, KeyCode::R, {false, false, true}, "after tap");
}

TEST(Device, ControllerButtonSetsItsOwnAndTheAnyControllerCode) {
    InputDevice d;
    // Controller 1's button 3 drives two codes: its own, 350 + 20 + 3 = 373, and the shared one,
    // 330 + 3 = 333.
    d.setControllerButton(1, 3, true);
    d.beginFrame();
    expectEdges(d, KeyCode(373), {true, true, false}, "own code");
    expectEdges(d, KeyCode(333), {true, true, false}, "any-controller code");
    EXPECT_FALSE(d.getKey(KeyCode(353))); // controller 0's button 3
    // The shared code changes hands within one frame. It must stay held without a new down or up
    // edge, as at least one controller still has the button down.
    d.setControllerButton(0, 3, true);    // a second controller holds the same button
    d.setControllerButton(1, 3, false);
    d.beginFrame();
    expectEdges(d, KeyCode(333), {true, false, false}, "still held by the other controller");
    d.setControllerButton(0, 3, false);
    d.beginFrame();
    expectEdges(d, KeyCode(333), {false, false, true}, "all released");
    // Controllers past the eighth have no own codes but still drive the any-controller code.
    d.setControllerButton(9, 0, true);
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::JoystickButton0));
    // Codes past 509 never arise and are ignored.
    d.setKey(KeyCode(510), true);
    d.setKey(KeyCode(-3), true);
    d.beginFrame();
    EXPECT_FALSE(d.getKey(KeyCode(510)));
}

TEST(Device, AxesAndMouse) {
    InputDevice d;
    // Movements between latches add up before scaling: x is 30 + 10 = 40 pixels, giving 4.0, and y
    // is -10 + 0, giving -1.0. The wheel amount is not scaled.
    d.addMouseMovement({30, -10});
    d.addMouseMovement({10, 0});
    d.addMouseWheel(2);
    d.setAxis("joy_1_axis_4", 0.5f);
    d.setAxis("joy_0_axis_0", 7.0f); // clamped
    d.setMousePosition({100, 50});
    d.beginFrame();
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_0"), 4.0f); // 40 px * 0.1
    EXPECT_FLOAT_EQ(d.getAxisRaw("mouse_axis_1"), -1.0f);
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_2"), 2.0f);
    EXPECT_FLOAT_EQ(d.getAxis("joy_1_axis_4"), 0.5f);
    EXPECT_FLOAT_EQ(d.getAxis("joy_0_axis_0"), 1.0f);
    // An unknown axis name reads as zero instead of failing.
    EXPECT_EQ(d.getAxis("no_such_axis"), 0.0f);
    EXPECT_EQ(d.mousePosition().x, 100);
    d.beginFrame(); // mouse movement is per frame, controller axes hold
    EXPECT_EQ(d.getAxis("mouse_axis_0"), 0.0f);
    EXPECT_FLOAT_EQ(d.getAxis("joy_1_axis_4"), 0.5f);
    // Controller axes hold their last value across frames, so a controller that goes away has to
    // be released or its stick would stay deflected.
    d.releaseController(1);
    d.beginFrame();
    EXPECT_EQ(d.getAxis("joy_1_axis_4"), 0.0f);
}

TEST(Device, TouchPhases) {
    InputDevice d;
    d.touchDown(4, {10, 10});
    d.beginFrame();
    ASSERT_EQ(d.touchCount(), 1);
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(d.getTouch(0).fingerId, 4);
    // With no new event, the finger stays in the list and its phase moves from Began to
    // Stationary.
    d.beginFrame();
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Stationary);
    d.touchMove(4, {15, 12});
    d.beginFrame();
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Moved);
    // The delta is measured from the previous position: 15 - 10 = 5.
    EXPECT_EQ(d.getTouch(0).deltaPosition.x, 5);
    d.touchUp(4, {15, 12});
    d.beginFrame();
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Ended);
    // A lifted finger is reported as Ended for one frame, then leaves the list at the next latch.
    d.beginFrame();
    EXPECT_EQ(d.touchCount(), 0);
    EXPECT_EQ(d.getTouch(3).fingerId, -1); // out of range: a neutral touch
    // Down and up within one frame: Began, then Ended the next frame.
    d.touchDown(1, {1, 1});
    d.touchUp(1, {1, 1});
    d.beginFrame();
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Began);
    d.beginFrame();
    EXPECT_EQ(d.getTouch(0).phase, TouchPhase::Ended);
}

TEST(Device, ResetInputAxesSilencesHeldKeysUntilReleased) {
    InputDevice d;
    d.setKey(KeyCode::W, true);
    d.beginFrame();
    // The reset acts at once, without a latch, and produces no up edge. The key stays silent while
    // physically held; a latched release ends that, after which a press counts as new.
    d.resetInputAxes();
    EXPECT_FALSE(d.getKey(KeyCode::W));
    d.beginFrame();
    expectEdges(d, KeyCode::W, {false, false, false}, "still held, silenced");
    d.setKey(KeyCode::W, false);
    d.beginFrame();
    d.setKey(KeyCode::W, true);
    d.beginFrame();
    expectEdges(d, KeyCode::W, {true, true, false}, "pressed again");
}

TEST(Device, AnyKey) {
    InputDevice d;
    d.beginFrame();
    EXPECT_FALSE(d.anyKey());
    d.setControllerButton(0, 5, true);
    d.beginFrame();
    EXPECT_TRUE(d.anyKey());
    EXPECT_TRUE(d.anyKeyDown());
    // The second latch has no new input: the button is still held, but its down edge has passed.
    d.beginFrame();
    EXPECT_TRUE(d.anyKey());
    EXPECT_FALSE(d.anyKeyDown());
}

TEST(Injection, ByNameWithErrors) {
    InputDevice d;
    std::string error;
    EXPECT_TRUE(injectKey(d, "leftshift", true, &error));
    EXPECT_TRUE(injectAxis(d, "joy_0_axis_1", -0.5f, &error));
    // Each refused call returns false and leaves the device alone. The NaN is aimed at an axis
    // already set, so the -0.5 read below also shows that it did not overwrite the value.
    EXPECT_FALSE(injectKey(d, "NoSuchKey", true, &error));
    EXPECT_NE(error.find("NoSuchKey"), std::string::npos);
    EXPECT_FALSE(injectKey(d, "None", true, &error));
    EXPECT_FALSE(injectAxis(d, "joy_99_axis_1", 1, &error));
    EXPECT_FALSE(injectAxis(d, "joy_0_axis_1", std::nanf(""), &error));
    d.beginFrame();
    EXPECT_TRUE(d.getKey(KeyCode::LeftShift));
    EXPECT_FLOAT_EQ(d.getAxis("joy_0_axis_1"), -0.5f);
}

TEST(SdlBackend, TranslatesWindowEvents) {
    SdlInputBackend backend;
    ASSERT_TRUE(backend.ok());
    InputDevice d;
    // SDL measures y downwards from the top while the device measures upwards from the bottom, so
    // the backend needs the screen height to convert.
    d.setScreenSize({800, 600});
    EXPECT_EQ(SdlInputBackend::translateKey(SDLK_a), KeyCode::A);
    EXPECT_EQ(SdlInputBackend::translateKey(SDLK_LSHIFT), KeyCode::LeftShift);
    EXPECT_EQ(SdlInputBackend::translateKey(SDLK_F5), KeyCode::F5);
    EXPECT_EQ(SdlInputBackend::translateKey(SDLK_KP_ENTER), KeyCode::KeypadEnter);
    EXPECT_EQ(SdlInputBackend::translateKey(SDLK_AUDIONEXT), KeyCode::None);

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_SPACE;
    EXPECT_TRUE(backend.handleEvent(&e, d));
    // SDL_Event is a union, so it is cleared before each new kind of event to keep stale fields
    // from being read as something else.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 100;
    e.button.y = 100;
    backend.handleEvent(&e, d);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 110;
    e.motion.y = 90;
    e.motion.xrel = 10;
    e.motion.yrel = -10;
    backend.handleEvent(&e, d);
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 77;
    e.tfinger.x = 0.25f;
    e.tfinger.y = 0.25f;
    backend.handleEvent(&e, d);
    d.beginFrame();
    EXPECT_TRUE(d.getKeyDown(KeyCode::Space));
    // SDL numbers the right button 3; the device calls it mouse button 1.
    EXPECT_TRUE(d.getMouseButtonDown(1));
    // The last motion wins over the click's position: 600 - 90 = 510. The relative y of -10 means
    // upwards in SDL, so it becomes 10 * 0.1 = 1.0 on the axis.
    EXPECT_FLOAT_EQ(d.mousePosition().y, 510);        // bottom-left origin
    EXPECT_FLOAT_EQ(d.getAxis("mouse_axis_1"), 1.0f); // up is positive
    ASSERT_EQ(d.touchCount(), 1);
    // Finger positions arrive as fractions of the window: 0.25 * 800 = 200 across, and 600 - 0.25
    // * 600 = 450 up.
    EXPECT_FLOAT_EQ(d.getTouch(0).position.x, 200);
    EXPECT_FLOAT_EQ(d.getTouch(0).position.y, 450);

    // Focus loss lets go of everything.
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    backend.handleEvent(&e, d);
    // Letting go also passes through the latch, so readers get an ordinary up edge for the key.
    d.beginFrame();
    EXPECT_TRUE(d.getKeyUp(KeyCode::Space));
    EXPECT_FALSE(d.getMouseButton(1));
    EXPECT_FALSE(backend.handleEvent(nullptr, d));
}
