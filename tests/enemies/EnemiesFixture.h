#pragma once
// A world with physics and a counting level (a level controller holding a level manager, neither
// running), and helpers to build enemies in code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../data/TempData.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Resources.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"

namespace enemiestest {

struct EnemiesFixture : ::testing::Test {
    TempData data;
    std::unique_ptr<engine::TestWorld> world;
    engine::LogCapture log;
    game::_LevelManager* manager = nullptr;

    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        engine::rng().seed(7);
        world = std::make_unique<engine::TestWorld>(1.0f / 50.0f);
        world->makeCurrent();
        engine::Resources::install(*world);
    }
    void TearDown() override {
        world.reset();
        engine::Log::setEchoToStderr(true);
    }

    // A level that counts kills: special kills come off totalSpecialTask.
    void countingLevel() {
        engine::SceneObject& o = world->createObject("Level");
        o.setActive(false);
        auto& controller = o.addComponent<game::InGameController>();
        controller.setEnabled(false);
        manager = &o.addComponent<game::_LevelManager>();
        manager->setEnabled(false);
        o.setActive(true);
        manager->hasInit = true;
        manager->totalEnemiesLeft = 100;
        manager->currentLevel.isSpecialTask = true;
        manager->currentLevel.totalSpecialTask = 100;
        controller._levelManager = engine::Ref<game::_LevelManager>(manager);
    }
    int kills() const { return manager ? manager->totalEnemeisKilled : 0; }
    int specialKills() const { return manager ? 100 - manager->currentLevel.totalSpecialTask : 0; }

    // An inactive object (activate it once its components are set up).
    engine::SceneObject& make(const std::string& name, engine::Vector3 position = {},
                              engine::SceneObject* parent = nullptr) {
        engine::SceneObject& o = world->createObject(name);
        o.setActive(false);
        if (parent) o.transform().setParent(&parent->transform(), false);
        o.transform().setLocalPosition(position);
        return o;
    }
    engine::BoxCollider& box(engine::SceneObject& o, engine::Vector3 size) {
        auto& c = o.addComponent<engine::BoxCollider>();
        c.size = size;
        return c;
    }
    // A wall of the given size standing at a position.
    engine::SceneObject& wall(engine::Vector3 position, engine::Vector3 size) {
        engine::SceneObject& o = make("Wall", position);
        box(o, size);
        o.setActive(true);
        return o;
    }
    // The player: a capsule-sized box tagged "Player" on layer 8.
    engine::SceneObject& player(engine::Vector3 position) {
        engine::SceneObject& o = make("Player", position);
        o.setTag("Player");
        o.setLayer(8);
        box(o, {0.6f, 1.8f, 0.6f});
        o.setActive(true);
        return o;
    }
    void step(int frames = 1) { world->step(frames); }
    void runFor(float seconds) { world->runFor(seconds); }
    bool logged(const std::string& text) const {
        for (const auto& r : log.records())
            if (r.text == text) return true;
        return false;
    }
};

} // namespace enemiestest
