// The path demo scene as shipped in data/: it loads, and its followers do what its data says.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/scene/World.h"
#include "engine/tween/PathShape.h"
#include "game/paths/splineMove.h"

using namespace engine;
using namespace game;

TEST(PathsDemo, FollowersRunTheirPathsAndWaypointEvents) {
    setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
    LogCapture log;
    TestWorld world{1.0f / 60.0f};
    Resources::install(world);
    ASSERT_TRUE(world.loadSceneNow("PathsDemo"));
    auto follower = [&](const char* name) {
        SceneObject* o = world.findByName(name);
        return o ? o->getComponent<splineMove>() : nullptr;
    };
    splineMove* truck = follower("Truck");
    splineMove* guard = follower("Guard");
    ASSERT_TRUE(truck && guard && follower("Drone") && follower("Scout") && follower("Helicopter") &&
                follower("Wanderer"));

    world.step();
    double reached[5] = {-1, -1, -1, -1, -1};
    for (int i = 0; i < 5; ++i)
        truck->addWaypointListener(*truck, i, [&, i] { reached[i] = world.time().time(); });
    world.runFor(20);

    // The truck pauses 1.5 s at waypoint 2 and doubles its speed at 3.
    const std::vector<Vector3> convoy = {{0, 0, -40}, {20, 0, -35}, {40, 0, -40}, {60, 0, -48}, {80, 0, -40}};
    PathShape shape(convoy, PathType::CatmullRom, false, 10);
    const double leg23 = shape.waypointDistance(3) - shape.waypointDistance(2);
    const double leg34 = shape.waypointDistance(4) - shape.waypointDistance(3);
    ASSERT_GT(reached[2], 0);
    EXPECT_NEAR(reached[4] - reached[2], 1.5 + leg23 / 5 + leg34 / 10, 2.0 / 60);
    EXPECT_EQ(truck->currentPoint, 4);
    EXPECT_FLOAT_EQ(truck->speed, 10);
    EXPECT_FALSE(truck->IsStopped());
    const Vector3 end = truck->transform().position();
    EXPECT_NEAR(Vector3::distance(end, {80, 0, -40}), 0, 1e-3f);

    // Its last waypoint holds the guard.
    EXPECT_TRUE(guard->IsWaitAndHold());
    // The scout has travelled onto the ring and goes round it with the drone, above it.
    EXPECT_FALSE(follower("Scout")->moveToPath);
    EXPECT_NEAR(follower("Scout")->transform().position().y, 3, 1e-3f);
    EXPECT_NEAR(follower("Drone")->transform().position().y, 6, 1e-3f);
    // The helicopter stays on its valley curve, between its waypoints' heights.
    const float heli = follower("Helicopter")->transform().position().y;
    EXPECT_GE(heli, 19.9f);
    EXPECT_LE(heli, 26.0f);
    EXPECT_FALSE(follower("Wanderer")->IsStopped());
    EXPECT_EQ(log.count(LogLevel::Warning) + log.count(LogLevel::Error), 0);
}
