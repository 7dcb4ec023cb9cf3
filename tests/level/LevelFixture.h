#pragma once
// A world with the game's data, an in-memory preference store and small builders for level
// controllers, level content and the persistent services the level flow talks to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/level/BaseUI.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"
#include "game/progression/GameStatsManager.h"
#include "game/progression/MissionManager.h"
#include "game/progression/StoreManager.h"
#include "game/progression/WeaponsStoreController.h"

struct LevelFixture : ::testing::Test {
    engine::TestWorld world;
    engine::LogCapture log;
    int finishLoads = 0, menuLoads = 0, levelLoads = 0;

    void SetUp() override {
        engine::setPrefs(engine::PreferenceStore::inMemory());
        engine::setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        world.makeCurrent();
        engine::Resources::install(world);
        game::GameStatsManager::reset();
        game::BaseUI::rewardDue = false;
        // Scenes the level leaves for, counted instead of built from files.
        world.registerScene("FinishScene",
                            [this](engine::World&, engine::Scene&) { return ++finishLoads, true; });
        world.registerScene("MainMenuUI",
                            [this](engine::World&, engine::Scene&) { return ++menuLoads, true; });
        world.registerScene("Mission_L1",
                            [this](engine::World&, engine::Scene&) { return ++levelLoads, true; });
        world.registerScene("Mission_L2",
                            [this](engine::World&, engine::Scene&) { return ++levelLoads, true; });
    }
    void TearDown() override { engine::setPrefs(nullptr); }

    // A component whose fields are set before it is created, as a loaded file would have them.
    template <class T>
    T& make(const std::string& name, const std::function<void(T&)>& configure = {},
            engine::Transform* parent = nullptr) {
        engine::SceneObject& o = world.createObject(name, parent);
        o.setActive(false);
        T& c = o.addComponent<T>();
        if (configure) configure(c);
        o.setActive(true);
        return c;
    }

    // Level content: a manager with one root per wave, each with `sizes[i]` plain children.
    game::_LevelManager& content(const std::vector<int>& sizes, const std::vector<int>& next,
                                 const std::function<void(game::_LevelManager&)>& configure = {}) {
        return make<game::_LevelManager>("LevelContent", [&](game::_LevelManager& m) {
            for (size_t i = 0; i < sizes.size(); ++i) {
                engine::SceneObject& root = world.createObject("Wave" + std::to_string(i), &m.transform());
                for (int j = 0; j < sizes[i]; ++j)
                    world.createObject("Enemy" + std::to_string(j), &root.transform());
                m.currentLevel.Enemies.push_back(&root);
            }
            m.currentLevel.nextWave = next;
            if (configure) configure(m);
        });
    }

    // A level controller over hand-placed content, run to its first frame (objective panel open).
    game::InGameController& controller(game::_LevelManager* levelContent,
                                       const std::function<void(game::InGameController&)>& configure = {}) {
        game::InGameController& c =
            make<game::InGameController>("GameController", [&](game::InGameController& g) {
                if (levelContent) g.currentLevelObj = &levelContent->object();
                // The game's own content templates (resources/Level01 ...) stay out of these levels.
                g.levelResourceFolder = "NoLevelContentHere";
                if (configure) configure(g);
            });
        world.step();
        return c;
    }

    // The mission catalogue with one mission, selected, at the given unlocked level.
    game::MissionManager& missions(int unlocked = 0, std::vector<int> rewards = {300, 400}) {
        engine::prefs().setString("CurSelectedMission", "Mission");
        engine::prefs().setInt("Mission", unlocked);
        return make<game::MissionManager>("MissionManager", [&](game::MissionManager& m) {
            game::Mission mission;
            mission.MissionName = "Mission";
            for (size_t i = 0; i < rewards.size(); ++i) {
                mission.SceneName.push_back("Mission_L" + std::to_string(i + 1));
                mission.reward.push_back(rewards[i]);
                mission.MSG.push_back("OBJECTIVE " + std::to_string(i + 1));
                mission.Timer.push_back(60);
            }
            m.TotalMissions = {mission};
        });
    }

    void runFor(float seconds) { world.runFor(seconds); }
};
