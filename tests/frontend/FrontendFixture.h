#pragma once
// A world with the shipped data, preferences in memory, a save folder of the test's own, recorded
// sound and captured web pages: the front end as a player meets it, without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/services/AnalyticsSink.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Button.h"
#include "engine/ui/UISystem.h"
#include "game/ads/ServiceSettings.h"

namespace frontend_test {

namespace fs = std::filesystem;

class FrontendTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        save = fs::temp_directory_path() /
               ("fieldops-frontend-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(save);
        fs::create_directories(save);
        engine::setPersistentDataFolder(save);
        engine::setPrefs(engine::PreferenceStore::inMemory());
        engine::setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        engine::rng().seed(7);
        engine::AppServices::reset();
        engine::AppServices::setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        engine::Log::setEchoToStderr(false);
        game::ServiceSettings::reset();
        newWorld();
    }
    void TearDown() override {
        world.reset();
        engine::AnalyticsSink::shared().shutdown();
        game::ServiceSettings::reset();
        engine::AppServices::reset();
        engine::setPrefs(nullptr);
        engine::setPersistentDataFolder({});
        engine::Log::setEchoToStderr(true);
        std::error_code ec;
        fs::remove_all(save, ec);
    }

    // A fresh launch: a new world on the same saved preferences.
    void newWorld() {
        world.reset();
        world = std::make_unique<engine::TestWorld>();
        engine::Resources::install(*world);
        auto device = std::make_unique<engine::RecordingAudioDevice>();
        audio = device.get();
        world->system<engine::AudioSystem>().setDevice(std::move(device));
    }

    engine::SceneObject& at(const std::string& path) {
        engine::SceneObject* o = world->findByPath(path);
        if (!o) ADD_FAILURE() << "no object at " << path;
        return o ? *o : world->createObject("missing");
    }
    bool active(const std::string& path) {
        engine::SceneObject* o = world->findByPath(path);
        return o && o->activeInHierarchy();
    }
    // A click as a player makes it, through the UI's hit testing; false when refused.
    bool click(const std::string& path) {
        world->system<engine::UISystem>().layout();
        engine::SceneObject* o = world->findByPath(path);
        if (!o) {
            ADD_FAILURE() << "no object at " << path;
            return false;
        }
        bool ok = world->system<engine::UISystem>().click(*o);
        world->step();
        return ok;
    }
    // Steps until the condition holds; false after `seconds` of game time.
    template <class F>
    bool stepUntil(F condition, float seconds = 10) {
        int frames = int(seconds * 60) + 1;
        for (int i = 0; i < frames; ++i) {
            if (condition()) return true;
            world->step();
        }
        return condition();
    }
    bool inScene(const char* name) { return world->activeScene().name() == name; }

    // From the start-up scene to an interactive main menu, consenting first when asked.
    void launchToMenu() {
        ASSERT_TRUE(world->loadSceneNow("Startup"));
        world->step(2);
        if (active("Canvas/ConsentPanel")) {
            ASSERT_TRUE(click("Canvas/ConsentPanel/Box/AcceptButton"));
        }
        ASSERT_TRUE(stepUntil([&] { return inScene("MainMenuUI"); }));
        world->step(2);
    }

    size_t eventsOf(engine::AudioEventKind kind, const std::string& clipSuffix = {}) {
        size_t n = 0;
        for (auto& e : audio->events())
            if (e.kind == kind && (clipSuffix.empty() || e.clip.ends_with(clipSuffix))) ++n;
        return n;
    }

    fs::path save;
    std::unique_ptr<engine::TestWorld> world;
    engine::RecordingAudioDevice* audio = nullptr;
    std::vector<std::string> opened;
    engine::LogCapture log;
};

} // namespace frontend_test
