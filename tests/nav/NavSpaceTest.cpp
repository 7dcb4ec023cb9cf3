#include "engine/nav/NavSpace.h"
#include "tests/nav/NavLevel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;
using namespace engine::navtest;

TEST(Nav, AgentWalksAroundTheWallToItsDestination) {
    NavSpace nav;
    std::string error;
    ASSERT_TRUE(nav.build(level(), {}, &error)) << error;
    EXPECT_GT(nav.polygonCount(), 0);

    std::vector<Vector3> corners;
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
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
    for (int i = 0; i < 120; ++i)
        nav.update(1.0f / 60);
    Vector3 held = nav.position(agent);
    for (int i = 0; i < 30; ++i)
        nav.update(1.0f / 60);
    EXPECT_LT(Vector3::distance(held, nav.position(agent)), 0.01f);
    EXPECT_TRUE(nav.isStopped(agent));
    EXPECT_TRUE(nav.warp(agent, {0, 0, 5}));
    EXPECT_NEAR(nav.position(agent).z, 5, 0.1f);
    nav.setStopped(agent, false);
    for (int i = 0; i < 600; ++i)
        nav.update(1.0f / 60);
    EXPECT_LT(Vector3::distance(nav.position(agent), {5, 0, -5}), 0.3f);
}

// A carving obstacle rebuilds only the tiles it touches (the 20 x 20 floor is 3 x 3 tiles; the
// wall, grown by the agent radius, reaches into 4 of them), never the whole mesh, and at most two
// per update so that no frame pays for them all.
TEST(Nav, CarvingObstacleCutsOnlyTheTilesItTouchesOnceStill) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    ASSERT_EQ(nav.tileCount(), 9);
    std::vector<Vector3> corners;
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u); // straight across the open floor
    NavObstacleId block = nav.addObstacle({{0, 1, 0}, {0.5f, 1, 6}, {}}, true);
    nav.update(0.25f);
    EXPECT_EQ(nav.tileRebuildCount(), 0); // not still long enough yet
    nav.update(0.3f);
    EXPECT_EQ(nav.tileRebuildCount(), 2);
    EXPECT_FALSE(nav.carvingUpToDate());
    nav.update(0.01f);
    EXPECT_TRUE(nav.carvingUpToDate());
    EXPECT_EQ(nav.buildCount(), 1);
    EXPECT_EQ(nav.tileRebuildCount(), 4);
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_GE(corners.size(), 3u);
    nav.update(1);
    EXPECT_EQ(nav.tileRebuildCount(), 4); // nothing changed: no rebuild
    nav.removeObstacle(block);
    nav.update(0.1f);
    EXPECT_EQ(nav.tileRebuildCount(), 6);
    nav.update(0.1f);
    EXPECT_EQ(nav.tileRebuildCount(), 8);
    ASSERT_TRUE(nav.calculatePath({-5, 0, 0}, {5, 0, 0}, corners));
    EXPECT_EQ(corners.size(), 2u);

    // A small one in a corner tile touches that tile alone.
    nav.addObstacle({{-8, 0.5f, -8}, {0.3f, 0.5f, 0.3f}, {}}, true);
    nav.update(0.6f);
    EXPECT_EQ(nav.tileRebuildCount(), 9);
    Vector3 out;
    EXPECT_FALSE(nav.samplePosition({-8, 0, -8}, 0.3f, out));
}

// The crowd is as large as the scene needs: far more agents than any fixed size all walk.
TEST(Nav, CrowdGrowsWithTheAgents) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    std::vector<NavAgentId> agents;
    NavAgentParams small;
    small.radius = 0.2f;
    for (int i = 0; i < 300; ++i) {
        NavAgentId a = nav.addAgent({-9 + (i % 20) * 0.9f, 0, -9 + (i / 20) * 0.9f}, small);
        ASSERT_TRUE(nav.isOnNavMesh(a)) << i;
        agents.push_back(a);
    }
    // The last one, at the edge of the pack, walks out into the open.
    Vector3 start = nav.position(agents.back());
    ASSERT_TRUE(nav.setDestination(agents.back(), {0, 0, 8}));
    for (int i = 0; i < 30; ++i)
        nav.update(1.0f / 30);
    for (NavAgentId a : agents)
        EXPECT_TRUE(nav.isOnNavMesh(a));
    EXPECT_GT(Vector3::distance(nav.position(agents.back()), start), 1.5f);
}

TEST(Nav, AgentsSteerAroundObstaclesThatDoNotCarve) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    nav.addObstacle({{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, {}}, false);
    NavAgentId agent = nav.addAgent({-5, 0, 0.1f}, {});
    ASSERT_TRUE(nav.setDestination(agent, {5, 0, 0.1f}));
    float closest = 100;
    for (int i = 0; i < 600; ++i) {
        nav.update(1.0f / 60);
        Vector3 p = nav.position(agent);
        closest = std::min(closest, std::hypot(p.x, p.z));
    }
    EXPECT_GT(closest, 0.8f);
    EXPECT_LT(Vector3::distance(nav.position(agent), {5, 0, 0.1f}), 0.3f);
}

// Walking agents plan around each other, also after being held and let go; one standing in their
// way is walked around rather than shoved along.
TEST(Nav, WalkingAgentsSteerAroundEachOtherAndAroundOneStanding) {
    NavSpace nav;
    ASSERT_TRUE(nav.build(level(false), {}));
    NavAgentId a = nav.addAgent({-5, 0, -5}, {});
    NavAgentId b = nav.addAgent({5, 0, -5}, {});
    NavAgentId standing = nav.addAgent({0, 0, 5}, {});
    NavAgentId walker = nav.addAgent({-5, 0, 5.1f}, {});
    nav.setStopped(a, true);
    nav.setStopped(b, true);
    ASSERT_TRUE(nav.setDestination(a, {5, 0, -5}));
    ASSERT_TRUE(nav.setDestination(b, {-5, 0, -5}));
    ASSERT_TRUE(nav.setDestination(walker, {5, 0, 5.1f}));
    for (int i = 0; i < 30; ++i)
        nav.update(1.0f / 60);
    nav.setStopped(a, false);
    nav.setStopped(b, false);
    float closest = 100, shoved = 0;
    for (int i = 0; i < 900; ++i) {
        nav.update(1.0f / 60);
        closest = std::min(closest, Vector3::distance(nav.position(a), nav.position(b)));
        shoved = std::max(shoved, Vector3::distance(nav.position(standing), {0, 0, 5}));
    }
    EXPECT_GT(closest, 0.9f); // two radii of 0.5
    EXPECT_LT(Vector3::distance(nav.position(a), {5, 0, -5}), 0.3f);
    EXPECT_LT(Vector3::distance(nav.position(b), {-5, 0, -5}), 0.3f);
    EXPECT_LT(Vector3::distance(nav.position(walker), {5, 0, 5.1f}), 0.3f);
    EXPECT_LT(shoved, 0.3f);
}

TEST(Nav, BadInputIsRefused) {
    NavSpace nav;
    std::string error;
    EXPECT_FALSE(nav.build(TriangleMesh{}, {}, &error));
    EXPECT_FALSE(error.empty());
    TriangleMesh bad = level(false);
    bad.indices.push_back(9999);
    bad.indices.push_back(0);
    bad.indices.push_back(1);
    EXPECT_FALSE(nav.build(bad, {}, &error));
    NavBuildSettings tiny;
    tiny.cellSize = 0;
    EXPECT_FALSE(nav.build(level(false), tiny, &error));
    EXPECT_FALSE(nav.hasMesh());

    // An agent made before there is a mesh joins it when it is built.
    NavAgentId early = nav.addAgent({2, 0, 2}, {});
    EXPECT_FALSE(nav.isOnNavMesh(early));
    EXPECT_FALSE(nav.setDestination(early, {3, 0, 3}));
    ASSERT_TRUE(nav.build(level(false), {}));
    EXPECT_TRUE(nav.isOnNavMesh(early));

    // Far off the mesh, NaN: refused, no crash.
    NavAgentId far = nav.addAgent({500, 0, 0}, {});
    EXPECT_FALSE(nav.isOnNavMesh(far));
    EXPECT_FALSE(nav.setDestination(early, {std::nanf(""), 0, 0}));
    EXPECT_FALSE(nav.setDestination(early, {500, 0, 500}));
    EXPECT_FALSE(nav.warp(early, {500, 0, 0}));
    EXPECT_FALSE(nav.addAgent({std::nanf(""), 0, 0}, {}).valid());
    Vector3 out;
    EXPECT_FALSE(nav.samplePosition({0, 50, 0}, 1, out));
    EXPECT_TRUE(nav.samplePosition({0, 0.5f, 0}, 1, out));
    EXPECT_NEAR(out.y, 0, 0.2f);
    nav.update(std::nanf(""));
    nav.update(-1);
    nav.removeAgent(far);
    nav.removeAgent(far);
}
