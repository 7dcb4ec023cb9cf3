/*
 * Builds a navigation mesh from a small floor, with or without a wall, and checks the paths and
 * the agents that walk on it. The first tests drive the navigation space directly, passing the
 * elapsed time to each update; the last two reach the same behaviour through components in a
 * stepped scene, where colliders supply the geometry. Both use a wall of the same size and place,
 * so the clearance check and the corner counts mean the same in each.
 */
#include "engine/core/Log.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavSpace.h"
#include "engine/physics/Collider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

// A 20 x 20 floor at y = 0 with a wall across the middle: x -0.5..0.5, z -6..6, 2 high.
TriangleMesh level(bool withWall = true) {
    TriangleMesh m;
    // The sizes here are half extents, so 10 gives a 20 wide floor, and a centre at -0.5 with half
    // height 0.5 puts its top at y = 0.
    appendBox(m, {{0, -0.5f, 0}, {}}, {10, 0.5f, 10});
    if (withWall) appendBox(m, {{0, 1, 0}, {}}, {0.5f, 1, 6});
    return m;
}

// Seen from above, height ignored. The margin widens the wall on all sides: with 0.3, a point
// counts as inside when |x| < 0.8 and |z| < 6.3.
bool insideWall(Vector3 p, float margin) {
    return std::fabs(p.x) < 0.5f + margin && std::fabs(p.z) < 6 + margin;
}

} // namespace

TEST(Nav, AgentWalksAroundTheWallToItsDestination) {
    NavSpace nav;
    std::string error;
    ASSERT_TRUE(nav.build(level(), {}, &error)) << error;
    EXPECT_GT(nav.polygonCount(), 0);

    std::vector<Vector3> corners;
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    // The start, the end and at least one turn between them; a straight path has just two.
    ASSERT_GE(corners.size(), 3u);
    bool aroundAnEnd = false;
    for (Vector3 c : corners)
        aroundAnEnd = aroundAnEnd || std::fabs(c.z) > 6;
    EXPECT_TRUE(aroundAnEnd);

    NavAgentParams params;
    params.speed = 4;
    params.stoppingDistance = 0.2f;
    NavAgentId agent = nav.addAgent({-5, 0, 0}, params);
    ASSERT_TRUE(nav.isOnNavMesh(agent));
    ASSERT_TRUE(nav.setDestination(agent, {5, 0, 0}));
    float travelled = 0;
    Vector3 last = nav.position(agent);
    bool everPending = nav.pathPending(agent);
    // Ten seconds of walking, up to 40 units at speed 4, which is ample for the way round.
    for (int i = 0; i < 600; ++i) {
        nav.update(1.0f / 60);
        Vector3 p = nav.position(agent);
        ASSERT_FALSE(insideWall(p, 0.3f)) << p.x << " " << p.z;
        travelled += Vector3::distance(p, last);
        last = p;
    }
    Vector3 end = nav.position(agent);
    EXPECT_LT(Vector3::distance(end, {5, 0, 0}), 0.5f);
    EXPECT_LE(nav.remainingDistance(agent), 0.5f);
    // Even touching the wall's corners the way round is 7.5 + 1 + 7.5 = 16, so 14 leaves room for
    // stopping short.
    EXPECT_GT(travelled, 14); // straight through would be 10
    EXPECT_TRUE(everPending || nav.hasPath(agent) || Vector3::distance(end, {5, 0, 0}) < 0.5f);
    EXPECT_LT(nav.velocity(agent).magnitude(), 0.5f); // came to rest
}

TEST(Nav, StopWarpAndResume) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    NavAgentId agent = nav.addAgent({-5, 0, -5}, {});
    ASSERT_TRUE(nav.setDestination(agent, {5, 0, -5}));
    for (int i = 0; i < 30; ++i)
        nav.update(1.0f / 60);
    nav.setStopped(agent, true);
    // Two seconds to come to a halt before the position is taken; the half second after that must
    // not move it.
    for (int i = 0; i < 120; ++i)
        nav.update(1.0f / 60);
    Vector3 held = nav.position(agent);
    for (int i = 0; i < 30; ++i)
        nav.update(1.0f / 60);
    EXPECT_LT(Vector3::distance(held, nav.position(agent)), 0.01f);
    EXPECT_TRUE(nav.isStopped(agent));
    EXPECT_TRUE(nav.warp(agent, {0, 0, 5}));
    EXPECT_NEAR(nav.position(agent).z, 5, 0.1f);
    // No new destination is given: the one set before the stop and the warp must still be
    // followed.
    nav.setStopped(agent, false);
    for (int i = 0; i < 600; ++i)
        nav.update(1.0f / 60);
    EXPECT_LT(Vector3::distance(nav.position(agent), {5, 0, -5}), 0.3f);
}

TEST(Nav, CarvingObstacleCutsTheMeshOnceStill) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    std::vector<Vector3> corners;
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u); // straight across the open floor
    int builds = nav.buildCount();
    // The same half extents as the wall in level(), but carving, so it should force the same
    // detour.
    NavObstacleId block = nav.addObstacle({{0, 1, 0}, {0.5f, 1, 6}, {}}, true);
    nav.update(0.25f);
    EXPECT_EQ(nav.buildCount(), builds); // not still long enough yet
    // 0.55 s in all: the obstacle must count as still somewhere between 0.25 and 0.55 s, and then
    // cause exactly one rebuild.
    nav.update(0.3f);
    EXPECT_EQ(nav.buildCount(), builds + 1);
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_GE(corners.size(), 3u);
    nav.update(1);
    EXPECT_EQ(nav.buildCount(), builds + 1); // nothing changed: no rebuild
    nav.removeObstacle(block);
    // Removal has no such wait; one short update is enough to restore the open floor.
    nav.update(0.1f);
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u);
}

TEST(Nav, AgentsSteerAroundObstaclesThatDoNotCarve) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    nav.addObstacle({{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, {}}, false);
    // The straight line passes 0.1 from the box's centre, so the two ways round are not equally
    // long.
    NavAgentId agent = nav.addAgent({-5, 0, 0.1f}, {});
    ASSERT_TRUE(nav.setDestination(agent, {5, 0, 0.1f}));
    float closest = 100;
    for (int i = 0; i < 600; ++i) {
        nav.update(1.0f / 60);
        Vector3 p = nav.position(agent);
        closest = std::min(closest, std::hypot(p.x, p.z));
    }
    // The box's corners are about 0.71 from its centre, so 0.8 means the agent kept clear of them
    // as well.
    EXPECT_GT(closest, 0.8f);
    EXPECT_LT(Vector3::distance(nav.position(agent), {5, 0, 0.1f}), 0.3f);
}

TEST(Nav, BadInputIsRefused) {
    NavSpace nav;
    std::string error;
    EXPECT_FALSE(nav.build(TriangleMesh{}, {}, &error));
    EXPECT_FALSE(error.empty());
    TriangleMesh bad = level(false);
    // Three indices make one whole triangle, so what is wrong is the first index, which points
    // past the vertices.
    bad.indices.push_back(9999);
    bad.indices.push_back(0);
    bad.indices.push_back(1);
    EXPECT_FALSE(nav.build(bad, {}, &error));
    NavBuildSettings tiny;
    tiny.cellSize = 0;
    EXPECT_FALSE(nav.build(level(false), tiny, &error));
    // None of the failed builds may leave a mesh behind.
    EXPECT_FALSE(nav.hasMesh());

    // An agent made before there is a mesh joins it when it is built.
    NavAgentId early = nav.addAgent({2, 0, 2}, {});
    EXPECT_FALSE(nav.isOnNavMesh(early));
    EXPECT_FALSE(nav.setDestination(early, {3, 0, 3}));
    ASSERT_TRUE(nav.build(level(false), {}));
    EXPECT_TRUE(nav.isOnNavMesh(early));

    // Far off the mesh, NaN: refused, no crash.
    NavAgentId far = nav.addAgent({500, 0, 0}, {});
    // A finite position off the mesh still gives an agent, only one that is not on the mesh; a NaN
    // position below gives an invalid id.
    EXPECT_FALSE(nav.isOnNavMesh(far));
    EXPECT_FALSE(nav.setDestination(early, {std::nanf(""), 0, 0}));
    EXPECT_FALSE(nav.setDestination(early, {500, 0, 500}));
    EXPECT_FALSE(nav.warp(early, {500, 0, 0}));
    EXPECT_FALSE(nav.addAgent({std::nanf(""), 0, 0}, {}).valid());
    Vector3 out;
    // The last number is the search distance: the floor is 50 below this point but only 0.5 below
    // the next.
    EXPECT_FALSE(nav.samplePosition({0, 50, 0}, 1, out));
    EXPECT_TRUE(nav.samplePosition({0, 0.5f, 0}, 1, out));
    EXPECT_NEAR(out.y, 0, 0.2f);
    // Neither a NaN nor a negative time step may crash the update, and the second removal below
    // passes an id that is already gone.
    nav.update(std::nanf(""));
    nav.update(-1);
    nav.removeAgent(far);
    nav.removeAgent(far);
}

TEST(NavComponents, AgentInASceneWalksAroundAColliderWall) {
    TestWorld world(1.0f / 60);
    SceneObject& floor = world.createObject("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>().size = {20, 1, 20};
    SceneObject& wall = world.createObject("wall");
    wall.transform().setPosition({0, 1, 0});
    // Collider sizes are full extents, so this is the wall of level() with each number doubled.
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
    // One step is enough for the agent to take over the position written to the transform.
    world.step();
    EXPECT_NEAR(agent.nextPosition().z, 8, 0.1f);
    // Held still while time is frozen.
    agent.SetDestination({-5, 0, 8});
    // The destination is set before time is frozen, so the agent has somewhere to go and only the
    // zero time scale holds it.
    world.time().setTimeScale(0);
    world.step(30);
    EXPECT_NEAR(soldier.transform().position().x, 5, 1e-3f);
    world.time().setTimeScale(1);
    // Five seconds at speed 4 allow 20 units for a walk of 10; at z = 8 the line passes beyond the
    // wall's end at 6.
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
    // One second in all, longer than the obstacle has to stay still before it is cut out of the
    // mesh.
    world.step(10);
    std::vector<Vector3> corners;
    ASSERT_TRUE(NavigationWorld::current()->space().calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_GE(corners.size(), 3u);
    // Deactivating the object must withdraw its obstacle, and a single step must bring the
    // straight path back.
    gun.setActive(false);
    world.step();
    ASSERT_TRUE(NavigationWorld::current()->space().calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u);
}
