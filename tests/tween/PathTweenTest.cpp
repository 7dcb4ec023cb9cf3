#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "engine/tween/PathShape.h"
#include "engine/tween/PathTween.h"

using namespace engine;

namespace {

void expectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// An L-shaped path of length 8: 4 along x, then 4 along z.
const std::vector<Vector3> kCorner = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};

PathOptions straight(PathMode mode = PathMode::Ignore) {
    PathOptions o;
    o.type = PathType::Linear;
    o.mode = mode;
    return o;
}

struct PathTweenTest : ::testing::Test {
    TestWorld world{0.125f};
    SceneObject& mover = world.createObject("mover");
    Transform& t = mover.transform();
    std::vector<int> notices;

    PathTween make(const std::vector<Vector3>& points, float duration, PathOptions o = straight()) {
        auto h = tweenPath(t, points, duration, o);
        h.onWaypointChange([this](int i) { notices.push_back(i); });
        return h;
    }
    // Steps until the tween ends; false if it is still going after `limit` frames.
    bool runOut(const Tween& h, int limit = 2000) {
        for (int i = 0; i < limit && h.isActive(); ++i)
            world.step();
        return !h.isActive();
    }
};

} // namespace

TEST(PathShape, StraightSegmentsMeasureExactlyOpenOrClosed) {
    PathShape open(std::vector<Vector3>{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, PathType::Linear, false);
    ASSERT_TRUE(open.valid());
    EXPECT_EQ(open.segmentCount(), 2);
    EXPECT_FLOAT_EQ(open.length(), 7);
    EXPECT_FLOAT_EQ(open.waypointDistance(1), 3);
    expectNear(open.pointAt(5), {3, 2, 0});
    expectNear(open.pointAt(-1), {0, 0, 0});
    expectNear(open.pointAt(100), {3, 4, 0});

    PathShape closed(std::vector<Vector3>{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, PathType::Linear, true);
    EXPECT_EQ(closed.segmentCount(), 3);
    EXPECT_FLOAT_EQ(closed.length(), 12);
    EXPECT_FLOAT_EQ(closed.waypointDistance(3), 12);
    expectNear(closed.pointAt(9.5f), {1.5f, 2, 0}); // halfway down the return segment
}

TEST(PathShape, CurvePassesThroughItsWaypointsAndMeasuresItsArc) {
    std::vector<Vector3> circle;
    const int n = 16;
    for (int i = 0; i < n; ++i) {
        float a = 2 * kPi * float(i) / n;
        circle.push_back({10 * std::cos(a), 0, 10 * std::sin(a)});
    }
    PathShape curve(circle, PathType::CatmullRom, true, 10);
    EXPECT_NEAR(curve.length(), 2 * kPi * 10, 0.01f * 2 * kPi * 10);
    for (int i = 0; i < n; ++i)
        expectNear(curve.pointAt(curve.waypointDistance(i)), circle[size_t(i)]);
    for (float d = 0; d < curve.length(); d += 1.3f)
        EXPECT_NEAR(curve.pointAt(d).magnitude(), 10, 0.05f) << d;

    // One sample per segment measures the chords only: the polygon's perimeter.
    PathShape coarse(circle, PathType::CatmullRom, true, 1);
    EXPECT_NEAR(coarse.length(), n * Vector3::distance(circle[0], circle[1]), 1e-3f);
    EXPECT_LT(coarse.length(), curve.length());
}

TEST(PathShape, DegeneratePointsNeverReadOutOfRange) {
    EXPECT_FALSE(PathShape(std::vector<Vector3>{}, PathType::CatmullRom, false).valid());
    EXPECT_FALSE(PathShape(std::vector<Vector3>{{1, 2, 3}}, PathType::CatmullRom, true).valid());
    EXPECT_FALSE(PathShape(std::vector<Vector3>{{0, 0, 0}, {NAN, 0, 0}}, PathType::Linear, false).valid());
    PathShape empty;
    expectNear(empty.pointAt(3), {0, 0, 0});

    // Repeated points make zero-length segments that are stepped over.
    PathShape repeated(std::vector<Vector3>{{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}}, PathType::CatmullRom,
                       false);
    EXPECT_NEAR(repeated.length(), 2, 1e-4f);
    for (float d : {0.0f, 0.5f, 1.0f, 1.999f, 2.0f}) {
        Vector3 p = repeated.pointAt(d);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST_F(PathTweenTest, MovesByDurationOrBySpeedAndReportsEachWaypointOnArrival) {
    for (bool bySpeed : {false, true}) {
        notices.clear();
        t.setPosition({9, 9, 9});
        PathOptions o = straight();
        o.speedBased = bySpeed;
        auto h = make(kCorner, bySpeed ? 4.0f : 2.0f, o); // both 4 units per second
        EXPECT_FLOAT_EQ(h.duration(), 2);
        world.step();
        expectNear(t.position(), {0.5f, 0, 0});
        EXPECT_EQ(notices, (std::vector<int>{0}));
        world.step(7);
        expectNear(t.position(), {4, 0, 0});
        EXPECT_EQ(notices, (std::vector<int>{0, 1}));
        world.step(8);
        expectNear(t.position(), {4, 0, 4});
        EXPECT_EQ(notices, (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(h.isActive());
    }
}

TEST_F(PathTweenTest, NoticeSequencesForEachLoopKind) {
    const std::vector<Vector3> triangle = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};
    struct Case {
        bool closed;
        int loops;
        LoopType type;
        std::vector<int> expected;
    };
    for (const Case& c : {
             Case{false, 2, LoopType::Restart, {0, 1, 2, 0, 1, 2}},
             Case{false, 3, LoopType::Yoyo, {0, 1, 2, 1, 0, 1, 2}},
             // A closed pass ends back at point 0, reported once; the next pass starts there.
             Case{true, 2, LoopType::Restart, {0, 1, 2, 0, 1, 2, 0}},
             Case{true, 2, LoopType::Yoyo, {0, 1, 2, 0, 2, 1, 0}},
         }) {
        notices.clear();
        PathOptions o = straight();
        o.closed = c.closed;
        int steps = 0, completes = 0;
        PathTween h = make(triangle, 1.0f, o)
                          .setLoops(c.loops, c.type)
                          .onStepComplete([&] { ++steps; })
                          .onComplete([&] { ++completes; });
        ASSERT_TRUE(runOut(h));
        EXPECT_EQ(notices, c.expected) << c.closed << " " << int(c.type);
        EXPECT_EQ(steps, c.loops);
        EXPECT_EQ(completes, 1);
    }
}

TEST_F(PathTweenTest, LongFramesReportEveryWaypointInOrderAndStopExactlyWhereACallbackPauses) {
    TestWorld w{0.25f};
    Transform& m = w.createObject("m").transform();
    std::vector<Vector3> line;
    for (int i = 0; i < 10; ++i)
        line.push_back({float(i), 0, 0});
    std::vector<int> seen;
    PathTween h = tweenPath(m, line, 0.9f, straight()); // 10 units/s: 2.5 points a frame
    h.onWaypointChange([&](int i) {
        seen.push_back(i);
        if (i == 3) h.pause();
    });
    w.step(2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    expectNear(m.position(), {3, 0, 0});
    EXPECT_FALSE(h.isPlaying());
    EXPECT_NEAR(h.elapsed(), 0.3f, 1e-5f); // the clock went back to the arrival
    w.step(3);
    expectNear(m.position(), {3, 0, 0});
    h.play();
    w.step(3);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    expectNear(m.position(), {9, 0, 0});
}

TEST_F(PathTweenTest, CallbacksMayKillOrReplaceTheirOwnTween) {
    // Killed at a waypoint: the target stays exactly there and nothing else is called.
    int completes = 0;
    PathTween h = make(kCorner, 2.0f);
    h.onWaypointChange([&](int i) {
        notices.push_back(i);
        if (i == 1) h.kill();
    });
    h.onComplete([&] { ++completes; });
    world.step(20);
    EXPECT_EQ(notices, (std::vector<int>{0, 1}));
    expectNear(t.position(), {4, 0, 0});
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(world.system<TweenSystem>().activeCount(), 0);

    // Replaced at its end: the new tween takes over from the next frame.
    TestWorld w{0.25f};
    Transform& m = w.createObject("m").transform();
    PathTween first = tweenPath(m, std::vector<Vector3>{{0, 0, 0}, {4, 0, 0}}, 1.0f, straight());
    PathTween second;
    first.onComplete([&] {
        second = tweenPath(m, std::vector<Vector3>{{4, 0, 0}, {0, 0, 0}}, 1.0f, straight());
    });
    w.step(4);
    EXPECT_FALSE(first.isActive());
    ASSERT_TRUE(second.isActive());
    expectNear(m.position(), {4, 0, 0});
    w.step();
    expectNear(m.position(), {3, 0, 0});
}

TEST_F(PathTweenTest, GlobalAndPerTweenTimeScales) {
    auto h = make(kCorner, 2.0f);
    world.time().setTimeScale(0);
    world.step(10);
    expectNear(t.position(), {0, 0, 0});
    EXPECT_TRUE(h.isActive());
    world.time().setTimeScale(0.2f);
    world.step(10); // 0.25 s of game time
    expectNear(t.position(), {1, 0, 0});
    world.time().setTimeScale(1);
    h.setTimeScale(2);
    world.step(2); // 0.5 s of tween time
    expectNear(t.position(), {3, 0, 0});
    h.setTimeScale(-1); // refused
    EXPECT_FLOAT_EQ(h.timeScale(), 2);
}

TEST_F(PathTweenTest, JumpsToATimeOrAWaypoint) {
    auto h = make(kCorner, 2.0f);
    h.pause();
    h.goTo(1.5f);
    expectNear(t.position(), {4, 0, 2});
    EXPECT_FALSE(h.isPlaying());
    EXPECT_FLOAT_EQ(h.elapsedPercentage(), 0.75f);
    world.step(4);
    expectNear(t.position(), {4, 0, 2});
    h.play();
    world.step(4);
    EXPECT_EQ(notices, (std::vector<int>{2})); // nothing for the jump to a time, nor for the skipped start

    notices.clear();
    auto again = make(kCorner, 2.0f, straight(PathMode::Ignore));
    again.setEase(Ease::InOutQuad); // the landing time is found through the ease
    again.goToWaypoint(1, true);
    expectNear(t.position(), {4, 0, 0});
    EXPECT_NEAR(again.elapsed(), 1.0f, 1e-4f);
    world.step();
    EXPECT_EQ(notices, (std::vector<int>{1}));
    LogCapture log;
    again.goToWaypoint(3, true); // not on the path
    EXPECT_TRUE(log.contains(LogLevel::Warning, "waypoint 3"));
    ASSERT_TRUE(runOut(again));
    EXPECT_EQ(notices, (std::vector<int>{1, 2}));

    // A restart goes back to the start, which is an arrival there.
    notices.clear();
    auto restarted = make(kCorner, 2.0f);
    world.step(10);
    restarted.restart();
    expectNear(t.position(), {0, 0, 0});
    world.step();
    EXPECT_EQ(notices, (std::vector<int>{0, 1, 0}));
}

TEST_F(PathTweenTest, EasesShapeProgressAndEmptyCurvesMoveLinearly) {
    auto h = make(kCorner, 2.0f).setEase(Ease::InQuad);
    world.step(8); // half the time: a quarter of the way
    expectNear(t.position(), {2, 0, 0});
    h.kill();

    auto curve = make(kCorner, 2.0f).setEase(AnimationCurve::linear(0, 0, 1, 1));
    world.step(4);
    expectNear(t.position(), {2, 0, 0});
    curve.kill();

    LogCapture log;
    make(kCorner, 2.0f).setEase(AnimationCurve{}); // refused: the tween stays linear
    EXPECT_TRUE(log.contains(LogLevel::Warning, "empty ease curve"));
    world.step(4);
    expectNear(t.position(), {2, 0, 0});
}

TEST_F(PathTweenTest, FacesAlongThePathBothWaysAndKeepsLockedAxes) {
    auto h = make(kCorner, 2.0f, straight(PathMode::Full3D)).setLoops(2, LoopType::Yoyo);
    world.step(2);
    expectNear(t.forward(), {1, 0, 0}, 1e-3f);
    world.step(10);
    expectNear(t.forward(), {0, 0, 1}, 1e-3f);
    world.step(16); // on the way back, facing the way it travels
    expectNear(t.forward(), {-1, 0, 0}, 1e-3f);
    h.kill();

    // Climbing at 45 degrees: a locked pitch or the top-down mode keeps the object level, and a
    // locked height keeps it where it was.
    const std::vector<Vector3> ramp = {{0, 0, 0}, {0, 10, 10}};
    struct Case {
        PathMode mode;
        AxisConstraint lockPosition, lockRotation;
        Vector3 forward;
        float y;
    };
    for (const Case& c :
         {Case{PathMode::Full3D, AxisConstraint::None, AxisConstraint::None, Vector3(0, 1, 1).normalized(),
               5},
          Case{PathMode::Full3D, AxisConstraint::Y, AxisConstraint::X, {0, 0, 1}, 2},
          Case{PathMode::TopDown2D, AxisConstraint::None, AxisConstraint::None, {0, 0, 1}, 5}}) {
        t.setPositionAndRotation({0, 2, 0}, Quaternion::identity());
        PathOptions o = straight(c.mode);
        o.lockPosition = c.lockPosition;
        o.lockRotation = c.lockRotation;
        auto r = make(ramp, 2.0f, o);
        world.step(8);
        expectNear(t.forward(), c.forward, 1e-3f);
        EXPECT_NEAR(t.position().y, c.y, 1e-3f);
        EXPECT_NEAR(t.position().z, 5, 1e-3f);
        r.kill();
    }
}

TEST_F(PathTweenTest, LocalPathsMoveWithTheParentAndCanStartFromTheCurrentPosition) {
    SceneObject& parent = world.createObject("parent");
    parent.transform().setPosition({10, 0, 0});
    t.setParent(&parent.transform(), false);
    t.setLocalPosition({0, 0, -4});
    PathOptions o = straight();
    o.local = true;
    o.fromCurrentPosition = true;
    auto h = make(std::vector<Vector3>{{0, 0, 0}, {4, 0, 0}}, 2.0f, o);
    EXPECT_EQ(h.pointCount(), 3);
    world.step(8);
    expectNear(t.position(), {10, 0, 0});
    EXPECT_EQ(notices, (std::vector<int>{0, 1}));
    parent.transform().setPosition({20, 0, 0});
    world.step(4);
    expectNear(t.position(), {22, 0, 0});
}

TEST_F(PathTweenTest, HandlesStaySafeAfterTheEndAndTweensDieWithTheirTarget) {
    LogCapture log;
    EXPECT_FALSE(tweenPath(t, std::vector<Vector3>{{1, 0, 0}}, 1.0f).isActive());
    PathOptions bySpeed = straight();
    bySpeed.speedBased = true;
    EXPECT_FALSE(tweenPath(t, kCorner, 0.0f, bySpeed).isActive());
    EXPECT_FALSE(tweenPath(t, kCorner, -1.0f).isActive());
    EXPECT_EQ(log.count(LogLevel::Warning), 3);

    auto h = make(kCorner, 0.5f);
    ASSERT_TRUE(runOut(h));
    h.pause();
    h.play();
    h.goTo(0.1f, true);
    h.goToWaypoint(1, true);
    h.kill(true);
    EXPECT_EQ(h.elapsed(), 0);
    EXPECT_EQ(h.pointCount(), 0);
    expectNear(t.position(), {4, 0, 4});

    // A handle kept past its world reads as gone.
    PathTween outlived;
    {
        TestWorld w;
        outlived = tweenPath(w.createObject("o").transform(), kCorner, 1.0f);
        EXPECT_TRUE(outlived.isActive());
    }
    EXPECT_FALSE(outlived.isActive());
    outlived.kill();

    SceneObject& doomed = world.createObject("doomed");
    auto d = tweenPath(doomed.transform(), kCorner, 5.0f);
    world.destroy(doomed);
    world.step(2);
    EXPECT_FALSE(d.isActive());
}

TEST_F(PathTweenTest, ZeroLengthPathsEndAtOnce) {
    PathOptions o = straight();
    o.speedBased = true;
    auto h = make(std::vector<Vector3>{{1, 1, 1}, {1, 1, 1}}, 5.0f, o).setLoops(-1);
    world.step();
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(notices, (std::vector<int>{0, 1}));
    expectNear(t.position(), {1, 1, 1});
}

TEST_F(PathTweenTest, PausingOnArrivalHoldsTheClockThereEvenAtTheEnd) {
    // Eased: the clock goes back to the time the ease reaches the waypoint.
    int completes = 0;
    PathTween h = make(kCorner, 2.0f).setEase(Ease::InQuad).onComplete([&] { ++completes; });
    h.onWaypointChange([&](int i) {
        notices.push_back(i);
        if (i > 0) h.pause();
    });
    world.step(14);
    EXPECT_EQ(notices, (std::vector<int>{0, 1}));
    expectNear(t.position(), {4, 0, 0});
    EXPECT_NEAR(h.elapsed(), 2.0f * std::sqrt(0.5f), 1e-4f);

    // At the last point the tween holds there, and completes only once it plays on.
    h.play();
    world.step(20);
    EXPECT_EQ(notices, (std::vector<int>{0, 1, 2}));
    expectNear(t.position(), {4, 0, 4});
    EXPECT_TRUE(h.isActive());
    EXPECT_EQ(completes, 0);
    h.play();
    world.step();
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(notices, (std::vector<int>{0, 1, 2}));
}
