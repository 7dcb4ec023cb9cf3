#pragma once
// A test over the game's shipped data: quiet log, an in-memory preference store, the data folder of
// the source tree; the test makes its world (a scene loaded alone or a whole level) itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"

struct ShippedDataFixture : ::testing::Test {
    engine::LogCapture log;
    std::unique_ptr<engine::TestWorld> world;

    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        engine::setPrefs(engine::PreferenceStore::inMemory());
        engine::setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
    }
    void TearDown() override {
        world.reset();
        engine::setPrefs(nullptr);
        engine::Log::setEchoToStderr(true);
    }
};
