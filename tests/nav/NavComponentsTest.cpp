#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "tests/nav/NavLevel.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace engine::navtest;

TEST(NavComponents, AgentInASceneWalksAroundAColliderWall) {
    TestWorld world(1.0f / 60);
    SceneObject& floor = world.createObject("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>().size = {20, 1, 20};
    SceneObject& wall = world.createObject("wall");
    wall.transform().setPosition({0, 1, 0});
    wall.addComponent<BoxCollider>().size = {1, 2, 12};

    SceneObject& soldier = world.createObject("soldier");
    soldier.transform().setPosition({-5, 0, 0});
    auto& agent = soldier.addComponent<NavMeshAgent>();
    agent.speed = 4;
    agent.stoppingDistance = 0.3f;
    world.step(); // the mesh is built from the scene's colliders at the start of a frame
    ASSERT_TRUE(agent.isOnNavMesh());
    ASSERT_TRUE(agent.SetDestination({5, 0, 0}));
    for (int i = 0; i < 600; ++i) {
        world.step();
        ASSERT_FALSE(insideWall(soldier.transform().position(), 0.3f));
    }
    EXPECT_LT(Vector3::distance(soldier.transform().position(), {5, 0, 0}), 0.5f);
    EXPECT_LE(agent.remainingDistance(), 0.5f);
    // It faces where it last walked: from around the wall's end towards the destination.
    EXPECT_GT(soldier.transform().forward().x, 0.2f);

    // Moved by its transform (a respawn), the agent carries on from there.
    soldier.transform().setPosition({5, 0, 8});
    world.step();
    EXPECT_NEAR(agent.nextPosition().z, 8, 0.1f);
    // Held still while time is frozen.
    agent.SetDestination({-5, 0, 8});
    world.time().setTimeScale(0);
    world.step(30);
    EXPECT_NEAR(soldier.transform().position().x, 5, 1e-3f);
    world.time().setTimeScale(1);
    world.step(300);
    EXPECT_LT(soldier.transform().position().x, -4);
}

TEST(NavComponents, CarvingObstacleComponent) {
    TestWorld world(0.1f);
    SceneObject& floor = world.createObject("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>().size = {20, 1, 20};
    SceneObject& gun = world.createObject("gun");
    gun.transform().setPosition({0, 1, 0});
    auto& obstacle = gun.addComponent<NavMeshObstacle>();
    obstacle.size = {1, 2, 12};
    obstacle.carving = true;
    world.step(10);
    std::vector<Vector3> corners;
    ASSERT_TRUE(NavigationWorld::current()->space().calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_GE(corners.size(), 3u);
    gun.setActive(false);
    world.step(2); // its four tiles, two per update
    ASSERT_TRUE(NavigationWorld::current()->space().calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u);
}
