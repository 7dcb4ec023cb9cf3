/*
 * Drives coroutine routines and named delayed calls through a test world that advances 0.1 s a
 * step in the shared fixture, then compares what a component logged or counted. Starting a routine
 * runs it at once up to its first wait; later segments run inside world.step(), so expected counts
 * include that first segment. The fixture's world, object and runner are used by most tests, while
 * tests that need another step length or time scale build their own world.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/RoutineScheduler.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {
struct Runner : Component {
    std::vector<std::string> log;
    int calls = 0;

    // The tag is taken by value because a coroutine copies its parameters into its frame; a
    // reference to the caller's temporary string would dangle after the first wait.
    Routine steps(std::string tag, float seconds, bool real) {
        log.push_back(tag + ":begin");
        if (real)
            co_await waitRealtime(seconds);
        else
            co_await wait(seconds);
        log.push_back(tag + ":end");
    }
    // Never finishes by itself, so calls counts resumed segments plus the first one, and only a
    // stop or a deactivation can end it.
    Routine everyFrame() {
        while (true) {
            ++calls;
            co_await nextFrame();
        }
    }
    Routine inner() {
        log.push_back("inner:begin");
        co_await nextFrame();
        log.push_back("inner:end");
    }
    Routine outer() {
        log.push_back("outer:begin");
        co_await inner();
        log.push_back("outer:end");
    }
    // Must be started under the name "self": the stop happens in the first segment, still inside
    // startRoutine, so the name has to be registered before that segment runs.
    Routine stopsItself() {
        log.push_back("self:begin");
        stopRoutine("self");
        log.push_back("self:after-stop"); // runs on to the next wait, then ends
        co_await nextFrame();
        log.push_back("self:never");
    }
    Routine ticking() {
        co_await nextFrame();
        log.push_back("ticked");
    }
    void Ping() { log.push_back("ping"); }
    static void describe(Describe<Runner>& d) { d.op("Ping", &Runner::Ping).op("ticking", &Runner::ticking); }
};

// Members initialise in declaration order: the object needs the world and the runner needs the
// object, so the three must not be reordered.
struct RoutineTest : ::testing::Test {
    TestWorld world{0.1f};
    SceneObject& object = world.createObject("o");
    Runner& runner = object.addComponent<Runner>();
};
} // namespace

TEST_F(RoutineTest, FirstSegmentRunsInsideStart) {
    runner.startRoutine(runner.steps("a", 0.25f, false));
    EXPECT_EQ(runner.log, (std::vector<std::string>{"a:begin"}));
}

TEST_F(RoutineTest, ScaledWaitsHoldAtTimeScaleZeroRealWaitsGoOn) {
    struct Case {
        bool real;
        float scale;
        int framesToEnd; // -1: never within 20 frames
    };
    // Frames needed for a 0.25 s wait at 0.1 s a step: at scale 1 the time reads 0.1, 0.2, 0.3, so
    // the third frame ends it. At scale 0.5 a frame adds 0.05 s, so it takes five. Real waits
    // ignore the scale and take three even at zero.
    for (Case c :
         {Case{false, 1, 3}, Case{true, 1, 3}, Case{false, 0, -1}, Case{true, 0, 3}, Case{false, 0.5f, 5}}) {
        TestWorld w{0.1f};
        auto& r = w.createObject("o").addComponent<Runner>();
        w.time().setTimeScale(c.scale);
        r.startRoutine(r.steps("x", 0.25f, c.real));
        int frames = 0;
        // Begin and end make two entries; the limit of 20 frames keeps the scale-zero case from
        // looping forever.
        while (r.log.size() < 2 && frames < 20) {
            w.step();
            ++frames;
        }
        if (c.framesToEnd < 0)
            EXPECT_EQ(r.log.size(), 1u) << "scale " << c.scale;
        else
            EXPECT_EQ(frames, c.framesToEnd) << "real " << c.real << " scale " << c.scale;
    }
}

TEST_F(RoutineTest, DeactivationStopsRoutinesDisablingDoesNot) {
    runner.startRoutine(runner.everyFrame());
    world.step(3);
    // One call from the start plus three steps.
    EXPECT_EQ(runner.calls, 4);
    runner.setEnabled(false);
    world.step(2);
    EXPECT_EQ(runner.calls, 6);
    object.setActive(false);
    // Reactivating does not bring a stopped routine back, so the count stays at 6.
    object.setActive(true);
    world.step(2);
    EXPECT_EQ(runner.calls, 6);
    EXPECT_EQ(world.routines().count(), 0u);
}

TEST_F(RoutineTest, StopByNameAndByHandle) {
    runner.startRoutine(runner.everyFrame(), "loop");
    RoutineHandle other = runner.startRoutine(runner.everyFrame());
    world.step();
    // Two starts give 2 calls, then one step resumes both loops and gives 4. With "loop" stopped,
    // the next step adds only one.
    EXPECT_EQ(runner.calls, 4);
    runner.stopRoutine("loop");
    world.step();
    EXPECT_EQ(runner.calls, 5);
    EXPECT_TRUE(world.routines().running(other));
    runner.stopRoutine(other);
    EXPECT_FALSE(world.routines().running(other));
    world.step();
    EXPECT_EQ(runner.calls, 5);
}

TEST_F(RoutineTest, NestedRoutineResumesItsParentWhenDone) {
    runner.startRoutine(runner.outer());
    EXPECT_EQ(runner.log, (std::vector<std::string>{"outer:begin", "inner:begin"}));
    // The inner routine's end resumes the outer one within the same step, with no extra frame
    // between them.
    world.step();
    EXPECT_EQ(runner.log, (std::vector<std::string>{"outer:begin", "inner:begin", "inner:end", "outer:end"}));
    EXPECT_EQ(world.routines().count(), 0u);
}

TEST_F(RoutineTest, RoutineThatStopsItselfEndsAtItsNextWait) {
    runner.startRoutine(runner.stopsItself(), "self");
    world.step(2);
    EXPECT_EQ(runner.log, (std::vector<std::string>{"self:begin", "self:after-stop"}));
    EXPECT_EQ(world.routines().count(), 0u);
}

TEST_F(RoutineTest, RoutineOnAnotherComponentBelongsToIt) {
    SceneObject& other = world.createObject("other");
    auto& owner = other.addComponent<Runner>();
    owner.startRoutine(runner.everyFrame());
    world.destroy(object); // the component that made the routine goes; its owner keeps it
    world.step();
    EXPECT_EQ(world.routines().count(), 1u);
    // The stop takes effect at once: the count is zero without another step.
    other.setActive(false);
    EXPECT_EQ(world.routines().count(), 0u);
}

TEST_F(RoutineTest, DelayedCallsFireCancelRepeatAndHoldAtTimeScaleZero) {
    runner.invoke("Ping", 0.25f);
    runner.invoke("Ping", 0.25f);
    // One cancel by name drops both pending calls, so the single call seen later comes from the
    // third invoke, which fires at 0.3 s, the first step past 0.25 s.
    runner.cancelInvoke("Ping");
    EXPECT_FALSE(runner.isInvoking("Ping"));
    runner.invoke("Ping", 0.25f);
    world.step(2);
    EXPECT_TRUE(runner.log.empty());
    world.step();
    EXPECT_EQ(runner.log.size(), 1u);
    world.step(5);
    EXPECT_EQ(runner.log.size(), 1u);

    runner.log.clear();
    runner.invokeRepeating("Ping", 0, 0.2f);
    world.step(10); // t = 0.1 .. 1.0 -> fires at 0, 0.2, 0.4, 0.6, 0.8, 1.0
    EXPECT_EQ(runner.log.size(), 6u);
    world.time().setTimeScale(0);
    world.step(10);
    EXPECT_EQ(runner.log.size(), 6u);
    // Without a name this cancels what is pending, which the ten steps at normal speed then
    // confirm.
    runner.cancelInvoke();
    world.time().setTimeScale(1);
    world.step(10);
    EXPECT_EQ(runner.log.size(), 6u);
}

TEST_F(RoutineTest, NamedOperationReturningARoutineStartsIt) {
    // True means the operation was found; the routine it returned is already waiting for the next
    // frame.
    EXPECT_TRUE(invokeOp(runner, "ticking"));
    world.step();
    EXPECT_EQ(runner.log, (std::vector<std::string>{"ticked"}));
    LogCapture capture;
    EXPECT_FALSE(invokeOp(runner, "Missing"));
    EXPECT_TRUE(capture.contains(LogLevel::Warning, "Missing"));
}

TEST_F(RoutineTest, PhysicsStepAndEndOfFrameWaits) {
    struct Waits : Component {
        std::vector<std::string> log;
        void onLateUpdate() override { log.push_back("late"); }
        Routine physics() {
            co_await nextPhysicsStep();
            log.push_back(time().inPhysicsStep() ? "after-step" : "?");
        }
        Routine endFrame() {
            co_await endOfFrame();
            log.push_back("end-of-frame");
        }
    };
    TestWorld w{0.02f};
    auto& c = w.createObject("w").addComponent<Waits>();
    // Lets the component go through its first frame before the log is cleared, so that only the
    // measured step's entries remain.
    w.step(); // start
    c.log.clear();
    c.startRoutine(c.physics());
    c.startRoutine(c.endFrame());
    w.step();
    // The order within one step: physics waits resume before late update, and end-of-frame waits
    // after it.
    EXPECT_EQ(c.log, (std::vector<std::string>{"after-step", "late", "end-of-frame"}));
}
