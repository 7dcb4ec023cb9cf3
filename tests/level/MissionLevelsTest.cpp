// The first mission's five level scenes as shipped: the navigation mesh the enemies walk, built over
// each level, leads from the player's start to every enemy, spawner, cover point, patrol point and
// pickup; and the levels are fought by the real enemies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/enemies/AIBehaviour.h"
#include "game/enemies/AISpawnManager.h"
#include "game/level/TestTarget.h"
#include "game/level/_LevelManager.h"
#include "game/player/PlayerHealth.h"
#include "game/squad/SquadAgent.h"
#include "game/squad/SquadController.h"
#include "tests/level/ShippedDataFixture.h"

using namespace engine;

namespace {

// Components of a type on every object of the loaded scenes, active or not.
template <class T>
std::vector<T*> all(World& world) {
    std::vector<T*> out;
    world.visitAll([&](SceneObject& o) {
        o.getComponents(out);
        return true;
    });
    return out;
}

struct MissionLevels : ShippedDataFixture {
    // Errors of the level itself; a scene loaded alone has no input services, which is said apart.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& r : log.records())
            if (r.level == LogLevel::Error && r.text.find("InputController") == std::string::npos)
                out.push_back(r.text);
        return out;
    }

    // The level scene loaded as a player meets it: its content built and waiting for the start.
    bool load(const std::string& scene) {
        world.reset();
        world = std::make_unique<TestWorld>(1.0f / 60.0f);
        world->makeCurrent();
        Resources::install(*world);
        if (!world->loadSceneNow(scene)) return false;
        world->step(2);
        return world->findByPath("LevelContent") != nullptr;
    }

    // Every place of the level a soldier or the player must reach, with what it is, that the mesh
    // does not join to the player's start; empty when all are reachable.
    std::vector<std::string> unreachable(const std::string& scene) {
        std::vector<std::string> out;
        auto& nav = world->system<NavigationWorld>();
        if (!nav.buildFromScene()) return {scene + ": no navigation mesh could be built"};
        SceneObject* content = world->findByPath("LevelContent");
        auto* manager = content ? content->getComponent<game::_LevelManager>() : nullptr;
        Transform* start = manager ? manager->GetPlayerPos() : nullptr;
        if (!start) return {scene + ": no player start"};
        Vector3 from;
        if (!nav.space().samplePosition(start->position(), 1.5f, from))
            return {scene + ": the player start is off the navigation mesh"};

        std::vector<Vector3> corners;
        auto check = [&](const std::string& what, const Transform& t) {
            Vector3 p = t.position(), on;
            bool ok = nav.space().samplePosition(p, 1.5f, on) && std::hypot(on.x - p.x, on.z - p.z) < 1.0f &&
                      nav.space().calculatePath(from, on, corners) && !corners.empty() &&
                      Vector3::distance(corners.back(), on) < 0.3f;
            if (!ok)
                out.push_back(scene + ": " + what + " " + t.object().path() + " at (" + std::to_string(p.x) +
                              ", " + std::to_string(p.z) + ") cannot be reached from the player start");
        };
        for (auto& wave : manager->currentLevel.Enemies)
            if (SceneObject* w = wave.get())
                for (Transform* enemy : w->transform().children())
                    check(enemy->object().getComponent<game::AISpawnManager>() ? "spawner" : "enemy", *enemy);
        if (auto* squad = world->findFirst<game::SquadController>())
            for (auto& cover : squad->coverPoints)
                if (Transform* c = cover.get()) check("cover point", *c);
        for (auto* agent : all<game::SquadAgent>(*world))
            for (auto& point : agent->patrolPoints)
                if (Transform* p = point.get()) check("patrol point", *p);
        for (auto* spawner : all<game::AISpawnManager>(*world))
            for (auto& point : spawner->patrolPoint)
                if (Transform* p = point.get()) check("patrol point", *p);
        for (SceneObject* pickup : world->findAllWithTag("Weapon"))
            if (!pickup->transform().parent()) check("pickup", pickup->transform());
        return out;
    }
};

std::vector<std::string> levels() {
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i)
        names.push_back("MissionN1_Level" + std::to_string(i));
    return names;
}

} // namespace

TEST_F(MissionLevels, EveryEnemyCoverAndPatrolPointIsReachableFromThePlayerStart) {
    for (const std::string& scene : levels()) {
        ASSERT_TRUE(load(scene)) << scene;
        // Real enemies only: squads with cover to use, and no stand-in targets.
        EXPECT_TRUE(all<game::TestTarget>(*world).empty()) << scene;
        EXPECT_FALSE(all<game::SquadAgent>(*world).empty()) << scene;
        auto* squad = world->findFirst<game::SquadController>();
        ASSERT_NE(squad, nullptr) << scene;
        EXPECT_GE(squad->coverPoints.size(), 8u) << scene;
        // Each cover point is a crouch beside a solid piece, not a spot in the open.
        std::vector<std::pair<Transform*, Vector3>> solids;
        for (const char* group : {"Cover", "Structures"})
            if (SceneObject* g = world->findByPath(group))
                for (Transform* b : g->transform().children())
                    if (auto* box = b->object().getComponent<BoxCollider>())
                        solids.push_back({b, box->size * 0.5f});
        for (auto& cover : squad->coverPoints) {
            Transform* c = cover.get();
            ASSERT_NE(c, nullptr) << scene;
            float nearest = 1e9f;
            for (auto& [b, half] : solids) {
                Vector3 local = b->inverseTransformPoint(c->position() + Vector3(0, 0.5f, 0));
                Vector3 out(std::max(std::fabs(local.x) - half.x, 0.0f),
                            std::max(std::fabs(local.y) - half.y, 0.0f),
                            std::max(std::fabs(local.z) - half.z, 0.0f));
                nearest = std::min(nearest, out.magnitude());
            }
            EXPECT_LT(nearest, 0.9f) << scene << ": " << c->object().path() << " is in the open";
        }
        for (const std::string& problem : unreachable(scene))
            ADD_FAILURE() << problem;
        for (const std::string& e : errors())
            ADD_FAILURE() << scene << ": " << e;
        log.clear();
    }
}

TEST_F(MissionLevels, AnEnemyWalledInIsReportedWithItsLevelAndName) {
    ASSERT_TRUE(load("MissionN1_Level1"));
    ASSERT_TRUE(unreachable("MissionN1_Level1").empty());
    SceneObject* guard = world->findByPath("LevelContent/Wave0/guard0_0");
    ASSERT_NE(guard, nullptr);
    // Four walls around him, built into the mesh like the level's own.
    Vector3 at = guard->transform().position();
    for (Vector3 offset : {Vector3(2, 1, 0), Vector3(-2, 1, 0), Vector3(0, 1, 2), Vector3(0, 1, -2)}) {
        SceneObject& wall = world->createObject("Wall");
        wall.transform().setPosition(at + offset);
        wall.addComponent<BoxCollider>().size =
            offset.x != 0 ? Vector3(0.4f, 2, 4.4f) : Vector3(4.4f, 2, 0.4f);
    }
    std::vector<std::string> problems = unreachable("MissionN1_Level1");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("MissionN1_Level1: enemy LevelContent/Wave0/guard0_0"), std::string::npos)
        << problems[0];
}

// The field radios' reinforcements fight like the squads: a single soldier needs many hits, not
// two, to bring down a player at full health.
TEST_F(MissionLevels, ARadiosSoldierNeedsManyHitsToKillThePlayer) {
    ASSERT_TRUE(load("MissionN1_Level3"));
    auto spawners = all<game::AISpawnManager>(*world);
    ASSERT_FALSE(spawners.empty());
    Transform* soldier = spawners[0]->_AI.get();
    ASSERT_NE(soldier, nullptr);
    auto* behaviour = soldier->object().getComponent<game::AIBehaviour>();
    ASSERT_NE(behaviour, nullptr);
    const game::RayBullet* ammo = behaviour->attack.shoot.rayBullet.get();
    ASSERT_NE(ammo, nullptr);
    auto* player = world->findWithTag("Player");
    ASSERT_NE(player, nullptr);
    auto* health = player->transform().root().object().getComponent<game::PlayerHealth>();
    ASSERT_NE(health, nullptr);
    ASSERT_GT(ammo->damage, 0);
    EXPECT_GE(std::ceil(health->MaxHealth() / float(ammo->damage)), 8.0f)
        << ammo->damage << " damage a shot against " << health->MaxHealth();
}
