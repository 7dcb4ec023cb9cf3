// A tape of device input fed back into another device gives the same frames, through JSON too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/input/InputDevice.h"
#include "engine/input/InputRecording.h"

using namespace engine;

namespace {

// What a reader can see of one latched frame.
std::string frameText(const InputDevice& d) {
    // Builds one line of text so that two devices can be compared with a single equality and a
    // mismatch is readable. Idle keys and zero axes are left out. Numbers go through
    // std::to_string, so differences beyond six decimals do not show.
    std::string s;
    // Each active code is followed by h, d or u for held, down and up; a key tapped within the
    // frame appears as "32hd".
    for (int c = 0; c < kKeyCodeCount; ++c)
        if (d.getKey(KeyCode(c)) || d.getKeyDown(KeyCode(c)) || d.getKeyUp(KeyCode(c)))
            s += std::to_string(c) + (d.getKey(KeyCode(c)) ? "h" : "") +
                 (d.getKeyDown(KeyCode(c)) ? "d" : "") + (d.getKeyUp(KeyCode(c)) ? "u" : "") + " ";
    for (int a = 0; a < kRawAxisCount; ++a)
        if (d.axisRaw(a) != 0) s += "a" + std::to_string(a) + "=" + std::to_string(d.axisRaw(a)) + " ";
    for (const Touch& t : d.touches())
        s += "t" + std::to_string(t.fingerId) + ":" + std::to_string(int(t.phase)) + "@" +
             std::to_string(t.position.x) + "," + std::to_string(t.position.y) + " ";
    s += "m" + std::to_string(d.mousePosition().x) + "," + std::to_string(d.mousePosition().y);
    s += " s" + std::to_string(d.screenSize().x) + " o" + std::to_string(int(d.deviceOrientation()));
    s += " text:" + d.inputString() + " acc" + std::to_string(d.accelerationEventCount());
    s += " gyro" + std::to_string(d.gyro().rotationRate.y) + (d.mousePresent() ? " mouse" : "");
    return s;
}

} // namespace

TEST(InputRecording, ATapeReplaysTheSameFramesThroughItsJson) {
    // Between the latches of five frames, what a window's event pump feeds.
    std::vector<std::function<void(InputDevice&)>> frames = {
        [](InputDevice& d) {
            d.setScreenSize({1920, 1080});
            d.setKey(KeyCode::W, true);
            d.setMousePosition({100.25f, 200.5f});
            // Values such as 0.1f have no exact binary form, so they test whether floats keep
            // their value through the JSON text.
            d.addMouseMovement({0.1f, -3.7f});
            d.touchDown(3, {50, 60});
        },
        [](InputDevice& d) {
            // A tap inside one frame, a controller button by its own code and by index.
            d.setKey(KeyCode::Space, true);
            d.setKey(KeyCode::Space, false);
            // 350 + 2 is button 2 of controller 0 by its own code, whereas the next line names
            // controller 1, button 4, by index.
            d.setKey(KeyCode(350 + 2), true);
            d.setControllerButton(1, 4, true);
            d.setAxis(joystickAxisId(0, 2), 0.333f);
            d.touchMove(3, {55.5f, 61});
            // The text holds a character outside ASCII, so the encoding has to survive the round
            // trip too.
            d.addTextInput("é!");
            d.addMouseWheel(1);
        },
        [](InputDevice& d) {
            // Controller 1's button is still down from the previous frame; releasing the whole
            // controller has to be taped as well, or the replay would keep it held.
            d.releaseController(1);
            d.setAxis(mouseAxisId(0), 7.125f);
            d.touchUp(3, {56, 62});
            d.setDeviceOrientation(DeviceOrientation::LandscapeLeft);
            d.addAccelerationEvent({0, -1, 0.25f}, 0.016f);
            GyroReading g;
            g.enabled = true;
            g.rotationRate = {0, 0.75f, 0};
            d.setGyro(g);
            d.setMousePresent(false);
        },
        [](InputDevice& d) {
            d.addMouseMovement({NAN, 2}); // a bad reading is taped as it came, and refused alike
            d.releaseAll();
        },
        [](InputDevice&) {},
    };

    InputDevice live;
    std::vector<InputEvent> tape;
    // The device appends to this vector through the pointer it is given, so the vector must stay
    // alive and in place until recording is stopped.
    live.recordInto(&tape);
    std::vector<std::vector<InputEvent>> perFrame;
    std::vector<std::string> seen;
    for (auto& feed : frames) {
        feed(live);
        // The events are taken before the latch, so each list holds what was fed for that frame.
        // Moving leaves the vector in an unspecified state; clear() makes it empty again at the
        // same address, where the device goes on recording.
        perFrame.push_back(std::move(tape));
        tape.clear();
        live.beginFrame();
        seen.push_back(frameText(live));
    }
    live.recordInto(nullptr);
    // A change made after recording stops must leave the tape untouched.
    live.setKey(KeyCode::A, true);
    EXPECT_TRUE(tape.empty()) << "recording stopped";

    InputDevice replayed;
    for (size_t f = 0; f < frames.size(); ++f) {
        for (const InputEvent& e : perFrame[f]) {
            InputEvent back;
            std::string error;
            // Every event goes out to JSON text and back before it is applied, so the text form
            // has to carry all that matters, the NAN movement included.
            ASSERT_TRUE(inputEventFromJson(Json::parse(inputEventToJson(e).dump()), back, error)) << error;
            applyInputEvent(replayed, back);
        }
        // The replay latches at the same points as the live run; shifting an event across a latch
        // would change its edges and touch phases.
        replayed.beginFrame();
        EXPECT_EQ(frameText(replayed), seen[f]) << "frame " << f + 1;
    }
    // Guards the comparison itself: if frameText gave the same text for every frame, the replay
    // checks would pass without proving anything.
    EXPECT_NE(seen[0], seen[1]);
}

TEST(InputRecording, EventsOutOfShapeAreRefusedWithTheReason) {
    // An event is an array of its kind followed by its values. Counts and positions in the
    // messages leave out the kind, so ["key", 32, 1] has two values and "W" is value 1. The number
    // 1e300 is valid JSON but too large for a float.
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"({"key": 32})", "starts with its kind"},
        {R"([])", "starts with its kind"},
        {R"(["jump", 1])", "unknown input event \"jump\""},
        {R"(["key", 32])", "has 2 values"},
        {R"(["key", 32, 1, 0])", "has 2 values"},
        {R"(["key", "W", 1])", "value 1 is not a whole number"},
        {R"(["mouse_move", 1, "far"])", "value 2 is not a number"},
        {R"(["axis", 0, 1e300])", "value 2 is not a number"},
        {R"(["text", 5])", "value 1 is not a string"},
        {R"(["orientation", 99])", "names no orientation"},
        {R"(["gyro", 1, 0, 0])", "has 18 values"},
    };
    for (const Case& c : cases) {
        InputEvent e;
        std::string error;
        EXPECT_FALSE(inputEventFromJson(Json::parse(c.json), e, error)) << c.json;
        // Looks for a part of the message, so the wording around the reason may change without
        // breaking the case.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    }
}
