// Sensors, orientation and text entry: latched per frame like keys, neutral without a device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/InputDevice.h"
#include "engine/input/SdlInputBackend.h"

using namespace engine;

TEST(Platform, NothingReportedReadsNeutral) {
    InputDevice d;
    d.beginFrame();
    EXPECT_EQ(d.acceleration(), Vector3());
    EXPECT_EQ(d.accelerationEventCount(), 0);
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
    d.addAccelerationEvent({0, -1, 0}, 0.01f);
    d.addAccelerationEvent({0.5f, -1, 0}, 0.02f);
    d.addAccelerationEvent({NAN, 0, 0}, 0.01f); // refused
    d.addTextInput("h");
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
    EXPECT_TRUE(d.imeIsSelected());
    // The next frame: the events and typed text were this frame's; the reading holds.
    d.setComposition("");
    d.beginFrame();
    EXPECT_EQ(d.accelerationEventCount(), 0);
    EXPECT_TRUE(d.inputString().empty());
    EXPECT_EQ(d.acceleration(), Vector3(0.5f, -1, 0));
    EXPECT_FALSE(d.imeIsSelected());
}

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
    SDL_strlcpy(e.text.text, "ab", sizeof e.text.text);
    EXPECT_TRUE(backend.handleEvent(&e, d));
    e = {};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, "ni", sizeof e.edit.text);
    EXPECT_TRUE(backend.handleEvent(&e, d));
    e = {};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
    e.display.data1 = SDL_ORIENTATION_PORTRAIT_FLIPPED;
    backend.handleEvent(&e, d);
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 1;
    backend.handleEvent(&e, d);
    d.beginFrame();
    EXPECT_EQ(d.inputString(), "ab");
    EXPECT_EQ(d.compositionString(), "ni");
    EXPECT_EQ(d.deviceOrientation(), DeviceOrientation::PortraitUpsideDown);
    EXPECT_TRUE(d.touchSupported());
}
