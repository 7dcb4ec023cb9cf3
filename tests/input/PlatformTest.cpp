// Sensors, orientation and text entry: latched per frame like keys, neutral without a device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/input/InputDevice.h"
#include "engine/input/SdlInputBackend.h"

using namespace engine;

TEST(Platform, NothingReportedReadsNeutral) {
    InputDevice d;
    d.beginFrame();
    EXPECT_EQ(d.acceleration(), Vector3());
    EXPECT_EQ(d.accelerationEventCount(), 0);
    // Asking for an event when there are none gives a neutral one, so a caller need not check the
    // count first.
    EXPECT_EQ(d.getAccelerationEvent(0).deltaTime, 0.0f);
    EXPECT_FALSE(d.compass().enabled);
    EXPECT_FALSE(d.gyro().enabled);
    EXPECT_EQ(d.location().status, LocationServiceStatus::Stopped);
    EXPECT_EQ(d.deviceOrientation(), DeviceOrientation::Unknown);
    EXPECT_TRUE(d.inputString().empty());
    EXPECT_FALSE(d.imeIsSelected());
    EXPECT_FALSE(d.touchSupported()); // until a backend finds a touch screen
}

TEST(Platform, ReadingsAreLatchedOncePerFrame) {
    InputDevice d;
    // Two good readings and one with NaN are queued. The bad one must neither count as an event
    // nor replace the last good reading, which is why the latch yields two events and
    // acceleration() gives the second.
    d.addAccelerationEvent({0, -1, 0}, 0.01f);
    d.addAccelerationEvent({0.5f, -1, 0}, 0.02f);
    d.addAccelerationEvent({NAN, 0, 0}, 0.01f); // refused
    d.addTextInput("h");
    // These two bytes are one accented letter in UTF-8. Typed text is appended in order of
    // arrival, giving "h" followed by that letter.
    d.addTextInput("\xc3\xa9");
    d.setComposition("ka");
    EXPECT_EQ(d.accelerationEventCount(), 0); // nothing is seen before the latch
    d.beginFrame();
    ASSERT_EQ(d.accelerationEventCount(), 2);
    EXPECT_EQ(d.getAccelerationEvent(1).acceleration, Vector3(0.5f, -1, 0));
    EXPECT_FLOAT_EQ(d.getAccelerationEvent(1).deltaTime, 0.02f);
    EXPECT_EQ(d.acceleration(), Vector3(0.5f, -1, 0));
    EXPECT_EQ(d.inputString(), "h\xc3\xa9");
    EXPECT_EQ(d.compositionString(), "ka");
    // In this test the flag follows the composition text: true while "ka" is being composed, false
    // once an empty composition has been latched.
    EXPECT_TRUE(d.imeIsSelected());
    // The next frame: the events and typed text were this frame's; the reading holds.
    d.setComposition("");
    d.beginFrame();
    EXPECT_EQ(d.accelerationEventCount(), 0);
    EXPECT_TRUE(d.inputString().empty());
    EXPECT_EQ(d.acceleration(), Vector3(0.5f, -1, 0));
    EXPECT_FALSE(d.imeIsSelected());
}

// Readings are turned about the z axis to match the screen, so z stays 3 in every case. Upside
// down negates x and y; LandscapeLeft maps (x, y) to (-y, x), so (1, 2) becomes (-2, 1), and
// LandscapeRight maps it to (y, -x), giving (2, -1). FaceUp says nothing about the screen's turn
// and leaves the reading as it is.
TEST(Platform, SensorsFollowTheScreenUnlessCompensationIsOff) {
    struct Case {
        DeviceOrientation orientation;
        Vector3 seen;
    } cases[] = {
        {DeviceOrientation::Portrait, {1, 2, 3}},       {DeviceOrientation::PortraitUpsideDown, {-1, -2, 3}},
        {DeviceOrientation::LandscapeLeft, {-2, 1, 3}}, {DeviceOrientation::LandscapeRight, {2, -1, 3}},
        {DeviceOrientation::FaceUp, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // A new device for each case keeps the previous orientation and readings out of this one.
        InputDevice d;
        d.setDeviceOrientation(c.orientation);
        d.addAccelerationEvent({1, 2, 3}, 0.01f);
        GyroReading g;
        g.enabled = true;
        g.rotationRate = {1, 2, 3};
        d.setGyro(g);
        d.beginFrame();
        EXPECT_EQ(d.acceleration(), c.seen) << int(c.orientation);
        EXPECT_EQ(d.getAccelerationEvent(0).acceleration, c.seen) << int(c.orientation);
        EXPECT_EQ(d.gyro().rotationRate, c.seen) << int(c.orientation);
        // Switching compensation off shows at once, with no further latch, and gives back the
        // reading as it was fed. The untouched values must therefore remain available after the
        // latch.
        d.setCompensateSensors(false);
        EXPECT_EQ(d.acceleration(), Vector3(1, 2, 3));
        EXPECT_EQ(d.gyro().rotationRate, Vector3(1, 2, 3));
    }
}

TEST(Platform, WithMultiTouchOffOnlyTheFirstFingerIsReported) {
    InputDevice d;
    d.touchDown(3, {10, 10});
    d.touchDown(5, {20, 20});
    d.beginFrame();
    EXPECT_EQ(d.touchCount(), 2);
    // Both fingers are still down; the setting is followed by a latch before the list is read
    // again. The finger that stays is 3, the first to touch.
    d.setMultiTouchEnabled(false);
    d.beginFrame();
    ASSERT_EQ(d.touchCount(), 1);
    EXPECT_EQ(d.getTouch(0).fingerId, 3);
}

TEST(SdlBackend, FeedsTextOrientationAndTouchSupport) {
    SdlInputBackend backend;
    ASSERT_TRUE(backend.ok());
    InputDevice d;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The text field is a fixed array inside the event, so the copy is bounded by its size and
    // always terminated.
    SDL_strlcpy(e.text.text, "ab", sizeof e.text.text);
    EXPECT_TRUE(backend.handleEvent(&e, d));
    e = {};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, "ni", sizeof e.edit.text);
    EXPECT_TRUE(backend.handleEvent(&e, d));
    e = {};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
    // For a display event of this kind, data1 carries the new orientation in SDL's own numbering,
    // which the backend translates to the device's.
    e.display.data1 = SDL_ORIENTATION_PORTRAIT_FLIPPED;
    backend.handleEvent(&e, d);
    e = {};
    // No touch screen is announced separately; the finger event alone is enough for
    // touchSupported() to become true.
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 1;
    backend.handleEvent(&e, d);
    d.beginFrame();
    EXPECT_EQ(d.inputString(), "ab");
    EXPECT_EQ(d.compositionString(), "ni");
    EXPECT_EQ(d.deviceOrientation(), DeviceOrientation::PortraitUpsideDown);
    EXPECT_TRUE(d.touchSupported());
}

// The desktop's sensor, read in each screen orientation, gives the screen's axes from the phone's:
// the poses of screen_turns.json, which the page's test feeds to the browser's events alike.
TEST(SdlBackend, SensorsReadOnTheScreensAxesInEveryOrientation) {
    std::ifstream in(FIELDOPS_SOURCE_DIR "/tests/input/screen_turns.json");
    // Stops here if the poses cannot be opened, before the parser is handed an unusable stream.
    ASSERT_TRUE(in);
    const nlohmann::json poses = nlohmann::json::parse(in);
    auto vec = [](const nlohmann::json& a) {
        return Vector3(a[0].get<float>(), a[1].get<float>(), a[2].get<float>());
    };
    // The readings are scaled by gravity and back in floating point, so they are compared by
    // distance with a small tolerance instead of exactly.
    auto near = [](Vector3 a, Vector3 b) { return (a - b).magnitude() < 1e-5f; };
    auto show = [](Vector3 v) { return nlohmann::json::array({v.x, v.y, v.z}).dump(); };
    // One expected result serves all turns: the phone's raw readings differ with the orientation,
    // but on the screen's axes they must come out the same.
    const Vector3 seen = vec(poses["seen"]), rateSeen = vec(poses["rateSeen"]);
    // Ties each orientation name in the poses to SDL's value, which is fed in, and the device's
    // value, which is expected back. SDL's plain landscape corresponds to LandscapeLeft and its
    // flipped form to LandscapeRight.
    const struct {
        const char* name;
        SDL_DisplayOrientation sdl;
        DeviceOrientation orientation;
    } names[] = {
        {"Portrait", SDL_ORIENTATION_PORTRAIT, DeviceOrientation::Portrait},
        {"LandscapeLeft", SDL_ORIENTATION_LANDSCAPE, DeviceOrientation::LandscapeLeft},
        {"PortraitUpsideDown", SDL_ORIENTATION_PORTRAIT_FLIPPED, DeviceOrientation::PortraitUpsideDown},
        {"LandscapeRight", SDL_ORIENTATION_LANDSCAPE_FLIPPED, DeviceOrientation::LandscapeRight}};
    ASSERT_EQ(poses["turns"].size(), std::size(names));
    for (const auto& turn : poses["turns"]) {
        const std::string name = turn["orientation"];
        const auto* n =
            std::find_if(std::begin(names), std::end(names), [&](const auto& x) { return name == x.name; });
        // Fatal because n is dereferenced below; an unknown name would leave it pointing past the
        // end of the table.
        ASSERT_NE(n, std::end(names)) << name;
        SdlInputBackend backend;
        // Tells the backend which sensor ids to listen to: 7 for the accelerometer and 8 for the
        // gyroscope, matching the which field of the events below. The test thus needs no real
        // sensor.
        backend.readSensors(7, 8);
        InputDevice d;
        SDL_Event e{};
        e.type = SDL_DISPLAYEVENT;
        e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
        e.display.data1 = n->sdl;
        backend.handleEvent(&e, d);
        // The library's readings are in metres per second squared and radians per second.
        const Vector3 felt = vec(turn["felt"]) * SDL_STANDARD_GRAVITY, rate = vec(turn["rate"]);
        e = {};
        e.type = SDL_SENSORUPDATE;
        e.sensor.which = 7;
        e.sensor.data[0] = felt.x, e.sensor.data[1] = felt.y, e.sensor.data[2] = felt.z;
        EXPECT_TRUE(backend.handleEvent(&e, d));
        // The event is reused with its type still set; just the sensor id and the three values
        // change.
        e.sensor.which = 8;
        e.sensor.data[0] = rate.x, e.sensor.data[1] = rate.y, e.sensor.data[2] = rate.z;
        EXPECT_TRUE(backend.handleEvent(&e, d));
        d.beginFrame();
        EXPECT_EQ(d.deviceOrientation(), n->orientation) << name;
        // The gyroscope's update must not be counted as an acceleration event, so two sensor
        // updates leave a count of one. It is fatal since event 0 is read next.
        ASSERT_EQ(d.accelerationEventCount(), 1) << name;
        EXPECT_TRUE(near(d.getAccelerationEvent(0).acceleration, seen))
            << name << " " << show(d.getAccelerationEvent(0).acceleration);
        EXPECT_TRUE(near(d.acceleration(), seen)) << name;
        // The gravity checked below has to come from the accelerometer's event, as the gyroscope's
        // event carries nothing but rates. For a seen value of (0, -1, 0) it would be (0, 1, 0).
        const GyroReading g = d.gyro();
        EXPECT_TRUE(g.enabled);
        EXPECT_TRUE(near(g.rotationRate, rateSeen)) << name << " " << show(g.rotationRate);
        // Gravity points down, against what the accelerometer feels of it.
        EXPECT_TRUE(near(g.gravity, Vector3() - seen)) << name << " " << show(g.gravity);
    }
}
