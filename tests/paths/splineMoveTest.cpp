/*
 * Drives a splineMove frame by frame and checks its position, the waypoint events it raises, its
 * tween and the warnings it logs. The fixture lays out a straight path and binds each waypoint's
 * event to a Recorder, so recorder.hits is the order in which waypoints were reached. Tests set
 * the follower's fields, call StartMove() to build a movement from them, then step the world; an
 * event comes with an update, so jumps are followed by a step before the hits are read. Small
 * components implement the follower's hook interfaces and count the calls. The random loop and the
 * by-name operations run in worlds of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/scene/World.h"
#include "game/paths/BezierPathManager.h"
#include "game/paths/PathFollowerHooks.h"
#include "game/paths/PathManager.h"
#include "game/paths/splineMove.h"

using namespace engine;
using namespace game;

namespace {

// Stand-ins for the game components the follower tells of its path through their hooks; the real
// ones land with their own subsystems.
struct PlayerVehicleState : Component, IWaypointTable {
    // Waypoints 1 and 3 of the four are listened to, so a listener bound twice shows up as a
    // repeated number in fired.
    std::vector<int> rows = {1, 3};
    std::vector<int> fired;
    int subscribes = 0;
    // Adds its listeners on each call without looking for earlier ones. The follower calls it
    // again when it initialises again, so the follower must drop the old bindings for each row to
    // fire once.
    void SubscribeToEventFunction() override {
        ++subscribes;
        auto* follower = getComponent<splineMove>();
        for (int w : rows)
            follower->addWaypointListener(*this, w, [this, w] { fired.push_back(w); });
    }
};
struct DroneControllerAI : Component, IPathOrigin {
    int origins = 0;
    void SetOriginVector() override { ++origins; }
};
struct HeliController : Component, IPathArrival {
    int arrivals = 0;
    void ReachedToDstPoint() override { ++arrivals; }
};
// Receives waypoint events bound in data.
struct Recorder : Component {
    std::vector<int> hits;
    void Hit(int i) { hits.push_back(i); }
    // Registers Hit under its name, which is how the BoundCall entries made in SetUp() find it.
    static void describe(Describe<Recorder>& d) { d.op("Hit", &Recorder::Hit); }
};

void expectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A straight path of four waypoints 4 apart along x; the follower moves 8 units a second, so each
// segment takes 4 frames of 1/8 s.
struct Follower : ::testing::Test {
    // At 8 units a second a frame of 0.125 s moves exactly 1 unit, and 0.125 has no rounding in
    // binary, so x can be read as the number of frames moved.
    TestWorld world{0.125f};
    // The members below are built in declaration order and call into world and into each other, so
    // world must stay first and each object before its component.
    SceneObject& pathObject = world.createObject("Path");
    PathManager& path = pathObject.addComponent<PathManager>();
    SceneObject& mover = world.createObject("Mover");
    splineMove& move = mover.addComponent<splineMove>();
    SceneObject& listener = world.createObject("Listener");
    Recorder& recorder = listener.addComponent<Recorder>();

    void SetUp() override {
        for (int i = 0; i < 4; ++i)
            world.createObject("W" + std::to_string(i), &pathObject.transform())
                .transform()
                .setPosition({4.0f * float(i), 0, 0});
        // StartMove() reads these fields, so a test that changes one starts the movement again to
        // see its effect.
        move.pathContainer = &path;
        move.pathType = PathType::Linear;
        move.pathMode = PathMode::Ignore;
        move.speed = 8;
        // Every waypoint event calls Recorder.Hit(index), as scene data binds them.
        for (int i = 0; i < 4; ++i) {
            // The position in events is the waypoint index; the same index is passed to Hit as its
            // argument.
            move.events.emplace_back();
            move.events.back().bound.push_back(BoundCall{listener.ref(), "Recorder", "Hit", i});
        }
    }
    // Steps until `count` events have been raised; false on timeout.
    bool runUntilHits(size_t count, int limit = 600) {
        // The limit of 600 frames is 75 s of world time, against 1.5 s for one pass of the path,
        // so a missing event ends in false and not in a hang.
        for (int i = 0; i < limit && recorder.hits.size() < count; ++i)
            world.step();
        return recorder.hits.size() >= count;
    }
    float x() const { return mover.transform().position().x; }
};

} // namespace

// Each case runs on the same follower, which also shows that a new start carries nothing over from
// the loop type before it.
TEST_F(Follower, EventSequencesForEachLoopTypeOverTwoPasses) {
    using L = splineMove::LoopType;
    struct Case {
        L loop;
        bool closed;
        bool reverse;
        std::vector<int> expected;
    };
    for (const Case& c : {
             Case{L::none, false, false, {0, 1, 2, 3}},
             Case{L::none, false, true, {3, 2, 1, 0}},
             Case{L::loop, false, false, {0, 1, 2, 3, 0, 1, 2, 3}},
             // A closed loop comes back to 0 once per pass, not once more when the next pass starts.
             Case{L::loop, true, false, {0, 1, 2, 3, 0, 1, 2, 3, 0}},
             // The turning point is raised once, not again when the way back starts.
             Case{L::pingPong, false, false, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3}},
             Case{L::pingPong, false, true, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0}},
             Case{L::yoyo, false, false, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3}},
             Case{L::yoyo, false, true, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0}},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.loop) << " closed " << c.closed << " reverse " << c.reverse);
        // Ends the previous loop before its fields change; otherwise it could add hits to the next
        // case.
        move.Stop();
        recorder.hits.clear();
        move.loopType = c.loop;
        move.closeLoop = c.closed;
        move.reverse = c.reverse;
        move.StartMove();
        ASSERT_TRUE(runUntilHits(c.expected.size()));
        // Forty frames are more than three passes of 12 frames, enough for a stray event to
        // appear.
        world.step(40); // nothing more for a path that ends; the loops go on
        // Looping cases have raised further events by now, so only their beginning is compared.
        // The `none` cases are left whole, and one extra event fails them.
        if (c.loop != L::none) recorder.hits.resize(c.expected.size());
        EXPECT_EQ(recorder.hits, c.expected);
    }
}

// Three shuffles of five waypoints need 13 events and not 15, because the end of one shuffle is
// also the start of the next.
TEST_F(Follower, RandomLoopsVisitEveryWaypointOncePerShuffleFromWhereTheyStand) {
    // Builds a fresh world after seeding, so two runs with one seed can differ only through state
    // that leaks between them.
    auto run = [&](uint64_t seed) {
        rng().seed(seed);
        TestWorld w{0.125f};
        SceneObject& p = w.createObject("Path");
        auto& pm = p.addComponent<PathManager>();
        for (int i = 0; i < 5; ++i)
            w.createObject("W", &p.transform()).transform().setPosition({4.0f * float(i), 0, float(i % 2)});
        auto& m = w.createObject("Mover").addComponent<splineMove>();
        m.pathContainer = &pm;
        m.loopType = splineMove::LoopType::random;
        m.speed = 20;
        std::vector<int> seen;
        m.StartMove();
        // Listeners added after StartMove() still receive waypoint 0, since that event is raised
        // by the first update and not by the start itself.
        for (int i = 0; i < 5; ++i)
            m.addWaypointListener(m, i, [&seen, i] { seen.push_back(i); });
        for (int f = 0; f < 2000 && seen.size() < 13; ++f)
            w.step();
        return seen;
    };
    const std::vector<int> seen = run(7);
    ASSERT_GE(seen.size(), 13u);
    EXPECT_EQ(seen[0], 0);
    // Shuffles k = 0, 1, 2 cover events 4k .. 4k + 4: each starts where the last one ended.
    for (size_t k = 0; k < 3; ++k) {
        // For k = 1 this takes events 4 to 8; event 4 was already the last of the first shuffle.
        std::vector<int> pass(seen.begin() + long(4 * k), seen.begin() + long(4 * k + 5));
        std::sort(pass.begin(), pass.end());
        EXPECT_EQ(pass, (std::vector<int>{0, 1, 2, 3, 4})) << "shuffle " << k;
    }
    EXPECT_EQ(run(7), seen); // the same seed gives the same run
}

TEST_F(Follower, PauseForeverOrForAWhileHoldAndResume) {
    move.StartMove();
    world.step(2);
    // Two frames of 1 unit each.
    ASSERT_NEAR(x(), 2, 1e-4f);

    // Pause(0) waits for Resume; called by name as scene data would.
    ASSERT_TRUE(invokeOp(move, "Pause", 0.0f));
    world.runFor(5);
    EXPECT_NEAR(x(), 2, 1e-4f);
    move.Resume();
    // The first frame after Resume() moves a full unit again, from 2 to 3; the five paused seconds
    // are not caught up.
    world.step();
    EXPECT_NEAR(x(), 3, 1e-4f);

    // Pause(2) goes on by itself after 2 s.
    ASSERT_TRUE(invokeOp(move, "Pause", 2));
    // 15 frames are 1.875 s, just short of the pause. The three that follow reach 2.25 s, so the
    // follower is moving again; the bound of 3.5 leaves room for the exact frame in which it
    // resumes.
    world.step(15);
    EXPECT_NEAR(x(), 3, 1e-4f);
    world.step(3);
    EXPECT_GT(x(), 3.5f);

    // Held until resumed; the hold flag tells.
    const float at = x();
    move.PauseHold();
    world.runFor(3);
    EXPECT_TRUE(move.IsWaitAndHold());
    EXPECT_NEAR(x(), at, 1e-4f);
    move.Resume();
    EXPECT_FALSE(move.IsWaitAndHold());
    world.step(2);
    EXPECT_NEAR(x(), at + 2, 1e-4f);
}

TEST_F(Follower, ChangeSpeedRescalesTimeAndKeepsThePositionContinuous) {
    struct Case {
        splineMove::TimeValue by;
        // By speed, the scale is the new value over the old: 16 / 8 = 2. By time it is the old
        // over the new: 1.5 / 3 = 0.5, since a longer duration means slower movement.
        float start, changed, scale, advance; // advance: distance of the next frame
    };
    // Worked advances: 5 units a second is 0.625 a frame, doubled to 1.25. In time mode the value
    // covers the whole path of 12 units, so 5 s gives 0.3 a frame, halved to 0.15.
    for (const Case& c : {Case{splineMove::TimeValue::speed, 8, 16, 2, 2},
                          Case{splineMove::TimeValue::speed, 5, 10, 2, 1.25f},
                          Case{splineMove::TimeValue::time, 1.5f, 3, 0.5f, 0.5f},
                          Case{splineMove::TimeValue::time, 5, 10, 0.5f, 0.15f}}) {
        move.Stop();
        move.timeValue = c.by;
        move.speed = c.start;
        move.StartMove();
        world.step(3);
        const float before = x();
        ASSERT_TRUE(invokeOp(move, "ChangeSpeed", c.changed));
        // The second case also expects 2 and not 4, so each start begins from a scale of 1.
        EXPECT_FLOAT_EQ(move.tween.timeScale(), c.scale);
        EXPECT_FLOAT_EQ(x(), before); // no jump
        world.step();
        EXPECT_NEAR(x() - before, c.advance, 1e-4f);
    }
    // A follower that is not moving only keeps the new speed.
    move.Stop();
    // With no tween to rescale, the value is stored for the next start.
    move.ChangeSpeed(3);
    EXPECT_EQ(move.speed, 3);
}

TEST_F(Follower, TimeScaleZeroFreezesAndAFifthSlows) {
    move.StartMove();
    world.step(2);
    world.time().setTimeScale(0);
    world.step(20);
    EXPECT_NEAR(x(), 2, 1e-4f);
    world.time().setTimeScale(0.2f);
    world.step(12); // 1.5 s of frames, 0.3 s of game time
    // 0.3 s at 8 units a second adds 2.4 to the 2 already covered. That passes waypoint 1 at x =
    // 4, hence the second hit.
    EXPECT_NEAR(x(), 4.4f, 1e-4f);
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 1}));
}

// IsStopped() tells whether a movement exists, not whether the object is moving; callers that wait
// for the end of a path cannot use it for that.
TEST_F(Follower, IsStoppedOnlyWithoutAMovementAndNotAfterTheEnd) {
    EXPECT_TRUE(move.IsStopped());
    move.StartMove();
    EXPECT_FALSE(move.IsStopped());
    // Three seconds are twice the 1.5 s that the path needs.
    world.runFor(3);
    expectNear(mover.transform().position(), {12, 0, 0});
    EXPECT_FALSE(move.IsStopped()); // a `none` path that has ended keeps its handle
    move.Stop();
    EXPECT_TRUE(move.IsStopped());
}

TEST_F(Follower, AnEventThatStopsTheFollowerLeavesItExactlyOnTheWaypoint) {
    // Added behind the Recorder call of the same event, so the hit for waypoint 1 is noted as well
    // as the stop.
    move.events[1].bound.push_back(BoundCall{mover.ref(), "splineMove", "Stop", {}});
    // Positions would go 0, 2.5, 5, so x = 4 is passed in the second frame. The follower has to be
    // put on the waypoint before its event is raised, or Stop would leave it at 5.
    move.speed = 20; // 2.5 units a frame: the waypoint falls inside a frame
    move.StartMove();
    world.step(10);
    EXPECT_TRUE(move.IsStopped());
    expectNear(mover.transform().position(), {4, 0, 0});
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 1}));
}

TEST_F(Follower, MoveToPathTravelsOntoThePathAndThenAlongIt) {
    // Straight above waypoint 2 at (8, 0, 0): 6 units to travel at 8 a second, about 6 frames of
    // the 20 allowed below.
    mover.transform().setPosition({8, 6, 0});
    move.moveToPath = true;
    move.startPoint = 2;
    move.StartMove();
    // The follower clears moveToPath itself when it arrives, which ends the wait.
    for (int i = 0; i < 20 && move.moveToPath; ++i)
        world.step();
    ASSERT_FALSE(move.moveToPath);
    expectNear(mover.transform().position(), {8, 0, 0});
    EXPECT_TRUE(recorder.hits.empty()); // the arrival's event comes with the next update
    world.step();
    EXPECT_EQ(recorder.hits, (std::vector<int>{2}));
    ASSERT_TRUE(runUntilHits(2));
    // Further frames show that the end of the path raises nothing after waypoint 3.
    world.step(4);
    EXPECT_EQ(recorder.hits, (std::vector<int>{2, 3}));
    expectNear(mover.transform().position(), {12, 0, 0});

    // As a drone heads on from a stop: travel onto the path towards the next waypoint.
    recorder.hits.clear();
    move.Stop();
    mover.transform().setPosition({0, 4, 0});
    move.currentPoint = 0;
    // Called for its side effect: it stores the index after currentPoint in nextIndex, and the
    // MoveToNext(true) below heads there. That is why the hits begin with 1 and not 0.
    move.nextTargetPosition();
    EXPECT_EQ(move.nextIndex, 1);
    move.moveToPath = true;
    move.MoveToNext(true);
    ASSERT_TRUE(runUntilHits(3));
    EXPECT_EQ(recorder.hits, (std::vector<int>{1, 2, 3}));
}

TEST_F(Follower, NextAndPreviousWaypoints) {
    move.StartMove();
    struct Case {
        int current;
        int next, previous;
    };
    // The ends are special: from the last waypoint, 3, next goes to 1 and not 0, and previous does
    // not go below 1, so both 0 and 1 give 1.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 2, 1}, Case{2, 3, 1}, Case{3, 1, 2}}) {
        // Set by hand, so each row tests the index arithmetic without travelling there.
        move.currentPoint = c.current;
        expectNear(move.nextTargetPosition(), {4.0f * float(c.next), 0, 0});
        expectNear(move.preTargetPosition(), {4.0f * float(c.previous), 0, 0});
        EXPECT_EQ(move.nextIndex, c.next);
        EXPECT_EQ(move.preIndex, c.previous);
    }
    // On a reversed path the indices still count along the path as laid out.
    move.reverse = true;
    move.StartMove();
    move.currentPoint = 2;
    // From 2 the next is still 3 at x = 12, although a reversed follower travels towards x = 0.
    expectNear(move.nextTargetPosition(), {12, 0, 0});
    expectNear(move.preTargetPosition(), {4, 0, 0});
}

TEST_F(Follower, JumpsBetweenWaypointsRaiseTheirEvents) {
    move.StartMove();
    // This frame raises the event of waypoint 0, the first entry in the list checked below.
    world.step();
    move.GoToTheNextPoint();
    expectNear(mover.transform().position(), {4, 0, 0});
    // A jump moves the object at once but leaves its event to the next update. Without a step
    // between jumps the hits could not be told apart.
    world.step();
    move.GoToTheNextPoint();
    expectNear(mover.transform().position(), {8, 0, 0});
    world.step();
    move.GoToPreviousPoint();
    expectNear(mover.transform().position(), {4, 0, 0});
    world.step();
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(move.currentPoint, 1);

    // Landed without playing: the event waits until the follower goes on.
    move.GoToWaypoint(3, false);
    world.step(5);
    expectNear(mover.transform().position(), {12, 0, 0});
    EXPECT_FALSE(move.tween.isPlaying());
    // Still the four hits from before: five frames on waypoint 3 have raised nothing.
    EXPECT_EQ(recorder.hits.size(), 4u);
    move.Resume();
    world.step();
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 1, 2, 1, 3}));

    // Reversed: the same waypoint index is the same place.
    move.reverse = true;
    move.StartMove();
    // The form with one argument, called by name; waypoint 1 is at x = 4 whichever way the path
    // runs.
    ASSERT_TRUE(invokeOp(move, "GoToWaypoint", 1));
    expectNear(mover.transform().position(), {4, 0, 0});

    // Created here so that the count covers the two refused jumps alone.
    LogCapture log;
    // Valid indices are 0 to 3, so 4 is the first one past the end and -1 lies before the start.
    move.GoToWaypoint(4);
    move.GoToWaypoint(-1, true);
    EXPECT_EQ(log.count(LogLevel::Warning), 2);
}

TEST_F(Follower, ReverseTurnsBackFromWhereTheObjectIs) {
    move.StartMove();
    world.step(6); // x = 6
    // x = 6 lies between waypoints 1 and 2, so the way back has to begin inside a segment and not
    // at a waypoint.
    move.Reverse();
    expectNear(mover.transform().position(), {6, 0, 0});
    world.step(2);
    expectNear(mover.transform().position(), {4, 0, 0});
    world.step(4);
    // 0 and 1 on the way out, then 1 again at x = 4 and 0 at the start on the way back. Waypoint 2
    // was not reached and must not appear.
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(Follower, WaypointListenersBindOnceAcrossReinitialisation) {
    auto& table = mover.addComponent<PlayerVehicleState>();
    move.loopType = splineMove::LoopType::pingPong;
    move.StartMove();
    ASSERT_TRUE(runUntilHits(7)); // 0 1 2 3 2 1 0: one ping-pong turn
    EXPECT_EQ(table.fired, (std::vector<int>{1, 3, 1}));
    // The table was asked to subscribe more than once during the turn, yet fired above holds no
    // doubles.
    EXPECT_GE(table.subscribes, 2);

    // Every way of initialising again leaves the table bound once.
    move.Reverse();
    move.SetPath(&path);
    move.MoveToNext(true);
    move.moveToPath = true;
    move.MoveToNext(false);
    world.runFor(2);
    move.loopType = splineMove::LoopType::random;
    move.StartMove();
    world.runFor(4);
    // Two rows, so two listeners; a rebinding that did not drop the old ones would make this grow
    // with each call above.
    EXPECT_EQ(move.waypointListenerCount(), table.rows.size());

    table.fired.clear();
    recorder.hits.clear();
    move.loopType = splineMove::LoopType::loop;
    move.moveToPath = false;
    move.reverse = false; // Reverse flipped it
    move.StartMove();
    // Eight hits are two passes of the loop. A table bound twice would give 1, 1, 3, 3 in each.
    ASSERT_TRUE(runUntilHits(8));
    EXPECT_EQ(table.fired, (std::vector<int>{1, 3, 1, 3}));

    // A listener whose owner is destroyed is dropped.
    int calls = 0;
    SceneObject& other = world.createObject("Other");
    auto& o = other.addComponent<Recorder>();
    move.addWaypointListener(o, 0, [&] { ++calls; });
    world.destroy(other);
    world.step(); // gone at the end of this frame
    // The loop was still running while the owner existed and may have raised waypoint 0, so the
    // count starts again from here.
    calls = 0;
    move.GoToWaypoint(0, true);
    world.step();
    EXPECT_EQ(calls, 0);
}

TEST_F(Follower, BadPathsSpeedsAndIndicesAreRefusedWithAWarning) {
    LogCapture log;
    move.pathContainer = nullptr;
    move.StartMove();
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Mover has no path! Please set Path Container."));

    SceneObject& lone = world.createObject("Lone");
    auto& onePoint = lone.addComponent<PathManager>();
    // One waypoint under Lone and none under None: the two sizes below the minimum of two.
    world.createObject("W", &lone.transform());
    SceneObject& none = world.createObject("None");
    auto& empty = none.addComponent<PathManager>();
    for (PathManager* p : {&onePoint, &empty}) {
        log.clear();
        move.SetPath(p);
        EXPECT_TRUE(move.IsStopped());
        EXPECT_TRUE(log.contains(LogLevel::Warning, "a path needs at least two"));
        // These results are not checked. The calls have to return without a crash on a follower
        // that has no usable path.
        move.nextTargetPosition();
        move.preTargetPosition();
        move.GoToTheNextPoint();
        move.GoToPreviousPoint();
        move.MoveToNext(true);
        move.GoToWaypoint(0, true);
    }

    log.clear();
    move.pathContainer = &path;
    move.speed = 0;
    move.StartMove();
    EXPECT_TRUE(move.IsStopped());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "speed 0"));

    move.speed = 8;
    // A proper movement runs first, so the loop shows that a refused speed leaves both the stored
    // speed and the running tween as they were.
    move.StartMove();
    log.clear();
    for (float bad : {0.0f, -3.0f}) {
        move.ChangeSpeed(bad);
        EXPECT_EQ(move.speed, 8);
        EXPECT_FLOAT_EQ(move.tween.timeScale(), 1);
    }
    EXPECT_EQ(log.count(LogLevel::Warning), 2);

    // A path whose waypoint object is gone loses that point, with one warning per start.
    path.waypoints = {pathObject.transform().child(0), pathObject.transform().child(1),
                      pathObject.transform().child(2)};
    world.destroy(pathObject.transform().child(1)->object());
    // The destruction takes effect with the frame, so the start below finds the entry in
    // path.waypoints dead.
    world.step();
    log.clear();
    move.StartMove();
    // Two of the three remain, which is still enough for a path.
    EXPECT_EQ(move.waypoints.size(), 2u);
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "1 waypoint(s) no longer exist"));
}

TEST_F(Follower, APathWithNoLengthStandsStillWithAWarning) {
    using L = splineMove::LoopType;
    // With all four waypoints on one spot the path has enough points but a length of 0, a
    // different case from too few points.
    for (Transform* w : pathObject.transform().children())
        w->setPosition({2, 0, 0});
    for (L loop : {L::none, L::loop, L::pingPong, L::random, L::yoyo})
        for (auto time : {splineMove::TimeValue::speed, splineMove::TimeValue::time}) {
            SCOPED_TRACE(testing::Message() << int(loop) << " " << int(time));
            // A new capture for each combination, so that the count of one warning belongs to a
            // single start.
            LogCapture log;
            recorder.hits.clear();
            move.loopType = loop;
            move.timeValue = time;
            move.startPoint = 2; // a jump into the path once made it end, and start again, inside itself
            move.StartMove();
            world.step(10);
            EXPECT_TRUE(move.IsStopped());
            EXPECT_EQ(log.count(LogLevel::Warning), 1);
            EXPECT_TRUE(log.contains(LogLevel::Warning, "has no length"));
            EXPECT_TRUE(recorder.hits.empty());
            // The object starts elsewhere in the first round and is still placed on the point,
            // even though no movement is kept.
            EXPECT_NEAR(x(), 2, 1e-5f);
        }
    // Travelling onto it works; on arrival it stands there.
    mover.transform().setPosition({-6, 0, 0});
    move.timeValue = splineMove::TimeValue::speed;
    move.loopType = L::loop;
    move.moveToPath = true;
    move.StartMove();
    // From x = -6 to 2 is 8 units, one second at speed 8. The second that remains shows it
    // standing there, and the movement is given up on arrival even for a loop.
    world.runFor(2);
    EXPECT_NEAR(x(), 2, 1e-4f);
    EXPECT_TRUE(move.IsStopped());
}

TEST_F(Follower, HooksIntoTheDroneAndTheHelicopter) {
    auto& drone = mover.addComponent<DroneControllerAI>();
    auto& heli = mover.addComponent<HeliController>();
    move.StartMove();
    // Taken after StartMove(), so that a call made by the start is not counted as the one expected
    // from Stop().
    const int before = drone.origins;
    move.Stop();
    EXPECT_EQ(drone.origins, before + 1);
    // Ties the arrival hook to waypoint 2 through data: the event calls CallAlert on the follower,
    // which passes it on to the HeliController beside it.
    move.events[2].bound.push_back(BoundCall{mover.ref(), "splineMove", "CallAlert", {}});
    move.StartMove();
    world.runFor(2);
    // The run of 2 s covers the whole path, so waypoint 2 is passed once and the hook is called
    // once.
    EXPECT_EQ(heli.arrivals, 1);
}

TEST_F(Follower, DisablingHoldsTheMovementAndEnablingGoesOn) {
    move.StartMove();
    world.step(2);
    move.setEnabled(false);
    world.step(8);
    EXPECT_NEAR(x(), 2, 1e-4f);
    move.setEnabled(true);
    // One frame leads from 2 to 3. The eight frames spent disabled are not made up, which would
    // have put it near 11.
    world.step();
    EXPECT_NEAR(x(), 3, 1e-4f);
}

TEST_F(Follower, ResetToStartAndWaypointRotation) {
    // The offset is added to the height of the path, so waypoints at y = 0 are followed at y = 1.
    move.sizeToAdd = 1;
    move.StartMove();
    world.step(5);
    EXPECT_NEAR(mover.transform().position().y, 1, 1e-4f);
    move.ResetToStart();
    EXPECT_TRUE(move.IsStopped());
    EXPECT_EQ(move.currentPoint, 0);
    // The offset is kept in the reset: the follower is above waypoint 0, not on it.
    expectNear(mover.transform().position(), {0, 1, 0});

    // With no orientation from the path, the object turns from one waypoint's rotation to the next.
    move.sizeToAdd = 0;
    pathObject.transform().child(1)->setRotation(Quaternion::euler(0, 90, 0));
    move.waypointRotation = splineMove::RotationType::all;
    move.StartMove();
    world.step(2); // halfway from waypoint 0 (0 degrees) to waypoint 1 (90)
    EXPECT_NEAR(mover.transform().eulerAngles().y, 45, 0.1f);
}

TEST_F(Follower, BezierPathsRaiseEventsPerWaypointNotPerSample) {
    SceneObject& curve = world.createObject("Curve");
    auto& bezier = curve.addComponent<BezierPathManager>();
    const std::vector<Vector3> at = {{0, 0, 0}, {10, 0, 10}, {20, 0, 0}};
    for (const Vector3& p : at)
        world.createObject("W", &curve.transform()).transform().setPosition(p);
    bezier.pathDetail = 8;
    // Two segments of 8 samples plus the first point make 17. Waypoint i is therefore sample 8 *
    // i, as the next lines check: sample 8 is waypoint 1, sample 5 falls between waypoints and
    // gives -1, and waypoint 2 is sample 16.
    EXPECT_EQ(bezier.GetPathPoints().size(), 17u);
    EXPECT_EQ(bezier.GetWaypointIndex(8), 1);
    EXPECT_EQ(bezier.GetWaypointIndex(5), -1);
    EXPECT_EQ(bezier.GetPointIndex(2), 16);

    std::vector<Vector3> reachedAt;
    // SetUp() bound four events, while this curve has three waypoints.
    move.events.resize(3);
    for (int i = 0; i < 3; ++i)
        move.addWaypointListener(recorder, i, [&, i] {
            // Listener hits are offset by 10 to tell them from the bound calls, which record the
            // plain index.
            recorder.hits.push_back(10 + i);
            reachedAt.push_back(mover.transform().position());
        });
    move.pathType = PathType::CatmullRom;
    move.SetPath(&bezier);
    ASSERT_TRUE(runUntilHits(6)); // bound calls and listeners, three waypoints
    world.runFor(3);
    // At each waypoint the bound call comes before the listener. The samples in between raise
    // nothing, even after three more seconds.
    EXPECT_EQ(recorder.hits, (std::vector<int>{0, 10, 1, 11, 2, 12}));
    ASSERT_EQ(reachedAt.size(), 3u);
    // The object is on the waypoint while its event is being raised, not where the frame would
    // have ended.
    for (size_t i = 0; i < 3; ++i)
        expectNear(reachedAt[i], at[i]);

    // Reversed, the indices still name the same waypoints.
    recorder.hits.clear();
    move.reverse = true;
    move.StartMove();
    world.runFor(5);
    EXPECT_EQ(recorder.hits, (std::vector<int>{2, 12, 1, 11, 0, 10}));
}

TEST(splineMoveOps, EveryOperationIsCallableByName) {
    const ComponentType& type = ComponentType::of<splineMove>();
    struct Op {
        const char* name;
        size_t arity;
    };
    for (Op op :
         {Op{"StartMove", 0}, Op{"Stop", 0}, Op{"Pause", 1}, Op{"PauseHold", 0}, Op{"Resume", 0},
          Op{"IsWaitAndHold", 0}, Op{"IsStopped", 0}, Op{"ChangeSpeed", 1}, Op{"nextTargetPosition", 0},
          Op{"preTargetPosition", 0}, Op{"MoveToNext", 1}, Op{"GoToTheNextPoint", 0},
          Op{"GoToPreviousPoint", 0}, Op{"GoToWaypoint", 1}, Op{"GoToWaypoint", 2}, Op{"Reverse", 0},
          Op{"SetPath", 1}, Op{"ResetToStart", 0}, Op{"CallAlert", 0}}) {
        // The lookup takes the number of arguments as well as the name, so the two forms of
        // GoToWaypoint are found separately.
        const OpInfo* info = type.findOp(op.name, op.arity);
        ASSERT_NE(info, nullptr) << op.name;
        EXPECT_EQ(info->args.size(), op.arity) << op.name;
    }
    EXPECT_NE(type.findField("onStart"), nullptr);

    // Results come back to callers that ask, and both forms of GoToWaypoint reach the follower.
    TestWorld world{0.125f};
    SceneObject& p = world.createObject("Path");
    auto& path = p.addComponent<PathManager>();
    for (int i = 0; i < 3; ++i)
        world.createObject("W", &p.transform()).transform().setPosition({4.0f * float(i), 0, 0});
    SceneObject& mover = world.createObject("Mover");
    auto& move = mover.addComponent<splineMove>();
    move.pathContainer = &path;
    // Filled by invokeOp with the result of the call; OpArg(true) is compared as a value of the
    // same type.
    OpArg stopped;
    ASSERT_TRUE(invokeOp(move, "IsStopped", {}, &stopped));
    EXPECT_EQ(stopped, OpArg(true));
    // Waypoint 2, at x = 8, with false for landing without playing on.
    const OpArg args[] = {2, false};
    ASSERT_TRUE(invokeOp(move, "GoToWaypoint", args)); // builds the movement, lands paused
    expectNear(mover.transform().position(), {8, 0, 0});
    EXPECT_FALSE(move.tween.isPlaying());
    // Landing paused still leaves a movement in place, so IsStopped answers false although the
    // tween is not playing.
    ASSERT_TRUE(invokeOp(move, "IsStopped", {}, &stopped));
    EXPECT_EQ(stopped, OpArg(false));
}
