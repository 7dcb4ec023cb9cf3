#pragma once
// A model with a device and a hand-driven clock: one frame = latch the device, update the model.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "game/input/InputModel.h"

namespace inputtest {

struct ModelFixture : ::testing::Test {
    engine::InputDevice device;
    game::InputClock clock;
    game::InputModel model;
    engine::LogCapture log;

    ModelFixture() {
        engine::Log::setEchoToStderr(false);
        model.attach(&device, [this] { return clock; });
    }
    void frame(float dt = 0.1f) {
        clock.realtimeSinceStartup += dt;
        clock.time += dt;
        clock.deltaTime = dt;
        device.beginFrame();
        model.Update();
    }
    // A configuration list with one configuration, made current for player one.
    std::shared_ptr<game::InputConfiguration> single(const char* name = "Keys") {
        auto c = std::make_shared<game::InputConfiguration>(name);
        model._inputConfigurations = {c};
        model.Awake();
        return c;
    }
};

} // namespace inputtest
