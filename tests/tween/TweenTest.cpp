/*
 * Steps a small simulated world frame by frame and compares tweened values, callback counts and
 * handle queries with numbers worked out by hand. GoogleTest builds a fresh fixture for each test,
 * so one world, one object and its tween system are shared within a test but not between tests. A
 * test makes a tween, advances it with step or runFor, then reads the target or the handle; goTo,
 * complete and kill(true) apply their value at once, without a frame. Callbacks write to locals
 * captured by reference, so those locals have to outlive the frames that run the callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/tween/TweenSystem.h"

using namespace engine;

namespace {
// Frames of 1/8 s: every sample time below is exact in binary.
struct TweenTest : ::testing::Test {
    // Must stay the first member: the references below are initialised from it, in order of
    // declaration. At 0.125 s a frame, runFor(0.5f) is four frames.
    TestWorld world{0.125f};
    SceneObject& object = world.createObject("mover");
    Transform& t = object.transform();
    TweenSystem& tweens = world.system<TweenSystem>();
};

// Makes a tween from inside a frame, to check when it first advances.
struct MakesTween : Component {
    bool made = false;
    Tween tween;
    void onUpdate() override {
        // onUpdate runs again in later frames; without this guard each one would start another
        // tween and reset the elapsed time under test.
        if (made) return;
        made = true;
        // Linear, 8 units in 1 s, so one frame of 0.125 s moves x by exactly 1.
        tween = tweenPosition(transform(), {8, 0, 0}, 1).setEase(Ease::Linear);
    }
};

struct Owner : Component {
    float value = 0;
};
} // namespace

TEST_F(TweenTest, EaseValuesAtChosenTimes) {
    struct Case {
        Ease ease;
        float time;
        float expected; // position x of a tween from 0 to 10 over 1 s
    };
    const Case cases[] = {
        {Ease::Linear, 0.25f, 2.5f},       {Ease::Linear, 0.5f, 5.0f},
        {Ease::InQuad, 0.5f, 2.5f},        {Ease::OutQuad, 0.5f, 7.5f},
        {Ease::InOutQuad, 0.25f, 1.25f},   {Ease::InCubic, 0.5f, 1.25f},
        {Ease::OutCubic, 0.5f, 8.75f},     {Ease::InOutCubic, 0.25f, 0.625f},
        {Ease::InSine, 0.5f, 2.9289322f},  {Ease::OutSine, 0.5f, 7.0710678f},
        {Ease::InExpo, 0.5f, 0.3125f},     {Ease::OutBack, 0.5f, 10.876975f},
        {Ease::InBack, 0.5f, -0.8769750f}, {Ease::OutBounce, 0.5f, 7.65625f},
        {Ease::Linear, 1.0f, 10.0f},       {Ease::OutBack, 1.0f, 10.0f},
        {Ease::InOutElastic, 1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(easeName(c.ease)) + " at " + std::to_string(c.time));
        // The tween takes its start from the current position, and the previous case left x
        // somewhere else, so it is put back to 0 first.
        t.setPosition({0, 0, 0});
        Tween tw = tweens.position(t, {10, 0, 0}, 1).setEase(c.ease);
        world.runFor(c.time);
        EXPECT_NEAR(t.position().x, c.expected, 1e-4f);
        // A tween that has reached its full second has ended by itself, so its handle is inactive;
        // at earlier times it still runs.
        EXPECT_EQ(tw.isActive(), c.time < 1.0f);
        // Stops the cases sampled before their end; otherwise they would go on writing the
        // position during the next case.
        tw.kill();
    }
}

TEST_F(TweenTest, EveryEaseFollowsItsCurveAndEndsExactlyOnTheTarget) {
    // Walks the enum by number, so the eases have to be numbered without gaps from 0 to kEaseCount
    // - 1.
    for (int e = 0; e < kEaseCount; ++e) {
        Ease ease = static_cast<Ease>(e);
        SCOPED_TRACE(std::string(easeName(ease)));
        // Start and target differ by 2 in x and by 4 in y, so a mix-up of axes or a missing start
        // offset shows up. With f = 0.5 the expected point is x = 2, y = 3.
        t.setLocalPosition({1, 1, 1});
        Tween tw = tweens.localPosition(t, {3, 5, 1}, 1).setEase(ease);
        // Checks the seven frames before the end against evaluateEase; the eighth is stepped
        // separately because it has a stricter check.
        for (int frame = 1; frame < 8; ++frame) {
            world.step();
            float f = evaluateEase(ease, frame / 8.0f);
            EXPECT_NEAR(t.localPosition().y, 1 + 4 * f, 1e-4f);
            EXPECT_NEAR(t.localPosition().x, 1 + 2 * f, 1e-4f);
        }
        world.step();
        // Compared without tolerance: the last advance has to land on the target itself, not on a
        // start plus difference that may be off by a rounding error.
        EXPECT_EQ(t.localPosition().x, 3.0f);
        EXPECT_EQ(t.localPosition().y, 5.0f);
        EXPECT_FALSE(tw.isActive());
    }
}

TEST_F(TweenTest, CustomCurveReplacesTheEase) {
    AnimationCurve curve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}}); // there and back
    float seen = -1;
    tweens.value(0.0f, 10.0f, 1, [&](float v) { seen = v; }).setEase(curve);
    world.runFor(0.5f);
    // The curve is 1 at half time, so the value is 0 + 10 * 1. At 1 s the curve is back at 0 and
    // the tween finishes on its start value instead of its end value.
    EXPECT_NEAR(seen, 10, 1e-4f);
    world.runFor(0.5f);
    EXPECT_NEAR(seen, 0, 1e-4f);
}

TEST_F(TweenTest, FirstAdvanceComesWithTheNextFrame) {
    // Made between frames: the next frame's time counts.
    Tween a = tweens.position(t, {8, 0, 0}, 1).setEase(Ease::Linear);
    world.step();
    EXPECT_FLOAT_EQ(a.elapsed(), 0.125f);
    EXPECT_FLOAT_EQ(t.position().x, 1.0f);

    // Made inside a frame: nothing moves until the following frame.
    SceneObject& other = world.createObject("maker");
    // This maker moves its own object, so the tween still running on the first object does not
    // disturb the positions checked below.
    auto& maker = other.addComponent<MakesTween>();
    world.step();
    ASSERT_TRUE(maker.made);
    // The tween was made during this frame's update, so the frame's 0.125 s must not be counted
    // for it. The next step gives it its first 0.125 s, which is x = 1.
    EXPECT_FLOAT_EQ(maker.tween.elapsed(), 0.0f);
    EXPECT_FLOAT_EQ(other.transform().position().x, 0.0f);
    world.step();
    EXPECT_FLOAT_EQ(other.transform().position().x, 1.0f);
}

TEST_F(TweenTest, DelayHoldsAndStartValueIsTakenWhenItEnds) {
    int started = 0;
    Tween tw =
        tweens.position(t, {10, 0, 0}, 1).setEase(Ease::Linear).setDelay(0.5f).onStart([&] { ++started; });
    world.runFor(0.25f);
    t.setPosition({2, 0, 0}); // moved during the delay: the tween starts from here
    // Completes the four frames of delay. The delay ends exactly here with no time left over, so
    // onStart has run but x still shows the start value.
    world.runFor(0.25f);
    EXPECT_EQ(started, 1);
    EXPECT_FLOAT_EQ(t.position().x, 2.0f);
    // Half of the way from the new start: 2 + (10 - 2) * 0.5 = 6. Had the start been taken at
    // creation, x would be 5.
    world.runFor(0.5f);
    EXPECT_FLOAT_EQ(t.position().x, 6.0f);
    // Elapsed time leaves the delay out: 1 s has passed since creation, 0.5 s of it in motion.
    EXPECT_FLOAT_EQ(tw.elapsed(), 0.5f);
}

TEST_F(TweenTest, LoopsRestartAndYoyo) {
    float restart = 0, yoyo = 0;
    int steps = 0;
    Tween r = tweens.value(0.0f, 1.0f, 1, [&](float v) { restart = v; }).setEase(Ease::Linear).setLoops(3);
    Tween y = tweens.value(0.0f, 1.0f, 1, [&](float v) { yoyo = v; })
                  .setEase(Ease::Linear)
                  .setLoops(-1, LoopType::Yoyo)
                  .onStepComplete([&] { ++steps; });
    // Both tweens are 0.25 s into their second pass. The restart tween counts up from 0 again,
    // while the yoyo runs backwards: 1 - 0.25 = 0.75.
    world.runFor(1.25f);
    EXPECT_FLOAT_EQ(restart, 0.25f);
    EXPECT_FLOAT_EQ(yoyo, 0.75f); // on the way back
    EXPECT_EQ(r.completedLoops(), 1);
    EXPECT_EQ(steps, 1);
    // Now t = 2.25, in the yoyo's third pass, which runs forward again.
    world.runFor(1.0f);
    EXPECT_FLOAT_EQ(yoyo, 0.25f); // forward again
    world.runFor(0.75f);          // t = 3: the restart tween ends on its end value
    EXPECT_FLOAT_EQ(restart, 1.0f);
    EXPECT_FALSE(r.isActive());
    EXPECT_TRUE(y.isActive());
    // The endless yoyo finished a pass at 1, 2 and 3 s, and onStepComplete ran once for each.
    EXPECT_EQ(steps, 3);
    // With the loops included, an endless tween has no finite duration.
    EXPECT_TRUE(std::isinf(y.duration(true)));

    // A finite yoyo with an even number of passes ends where it began.
    float v = -1;
    Tween even = tweens.value(0.0f, 1.0f, 1, [&](float x) { v = x; }).setLoops(2, LoopType::Yoyo);
    world.runFor(2.0f);
    EXPECT_FALSE(even.isActive());
    EXPECT_FLOAT_EQ(v, 0.0f);
}

// runFor counts unscaled time here: with the world's time scale at 0 the unscaled tween still
// gains the full 0.5 s. The tween with its own scale of 2 multiplies the world's time, so it stops
// with the world too.
TEST_F(TweenTest, TimeScaleZeroHoldsScaledTweensOnly) {
    float scaled = 0, real = 0, fast = 0;
    tweens.value(0.0f, 1.0f, 1, [&](float v) { scaled = v; }).setEase(Ease::Linear);
    tweens.value(0.0f, 1.0f, 1, [&](float v) { real = v; }).setEase(Ease::Linear).setUnscaledTime();
    tweens.value(0.0f, 1.0f, 1, [&](float v) { fast = v; }).setEase(Ease::Linear).setTimeScale(2);
    world.runFor(0.25f);
    world.time().setTimeScale(0);
    int updates = 0;
    Tween held = tweens.value(0.0f, 1.0f, 1, [](float) {}).onUpdate([&] { ++updates; });
    world.runFor(0.5f);
    EXPECT_FLOAT_EQ(scaled, 0.25f);
    // Reached before the clock stopped: 0.25 s at the tween's own scale of 2.
    EXPECT_FLOAT_EQ(fast, 0.5f);
    EXPECT_FLOAT_EQ(real, 0.75f);
    EXPECT_EQ(updates, 1); // the start is applied once, then nothing while the clock holds
    EXPECT_FLOAT_EQ(held.elapsed(), 0.0f);
    world.time().setTimeScale(0.5f);
    world.runFor(0.5f);
    // 0.5 s at world scale 0.5 adds 0.25 s to the 0.25 s from before the hold.
    EXPECT_FLOAT_EQ(scaled, 0.5f);
}

TEST_F(TweenTest, KillCompleteAndKillAndComplete) {
    int completes = 0, kills = 0;
    // Each tween made here starts from x = 0 and adds to the same two counters, so the expected
    // counts below run on from one case to the next.
    auto make = [&] {
        t.setPosition({0, 0, 0});
        return tweens.position(t, {4, 0, 0}, 1)
            .setEase(Ease::Linear)
            .onComplete([&] { ++completes; })
            .onKill([&] { ++kills; });
    };
    Tween a = make();
    world.runFor(0.5f);
    a.kill();
    // Long enough for the killed tween to have finished, which shows that it neither moves the
    // object nor completes later.
    world.runFor(1.0f);
    EXPECT_FLOAT_EQ(t.position().x, 2.0f); // stays where it was
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(kills, 1);
    EXPECT_FALSE(a.isActive());

    Tween b = make();
    world.runFor(0.25f);
    b.complete();
    EXPECT_FLOAT_EQ(t.position().x, 4.0f);
    EXPECT_EQ(completes, 1);
    // Completing a tween also ends it, so onKill runs as well: one call from a, one from b.
    EXPECT_EQ(kills, 2);

    Tween c = make();
    c.kill(true); // before it ever ran: the start is taken, then the end applied
    EXPECT_FLOAT_EQ(t.position().x, 4.0f);
    EXPECT_EQ(completes, 2);

    // An endless yoyo completes at the end of its current pass.
    float v = 0;
    Tween endless = tweens.value(0.0f, 1.0f, 1, [&](float x) { v = x; }).setLoops(-1, LoopType::Yoyo);
    // Stops in the middle of the second pass, which runs from 1 back to 0. Completing goes to the
    // end of that pass, so the value becomes 0 rather than 1.
    world.runFor(1.5f);
    endless.complete();
    EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_FALSE(endless.isActive());
}

TEST_F(TweenTest, EndedHandlesStaySafeAndNeverReachANewTween) {
    Tween old = tweens.position(t, {1, 0, 0}, 0.25f);
    world.runFor(0.5f);
    ASSERT_FALSE(old.isActive());
    // The slot is reused by the next tween; the old handle must not reach it.
    float v = 0;
    Tween fresh = tweens.value(0.0f, 1.0f, 1, [&](float x) { v = x; }).setEase(Ease::Linear);
    old.kill();
    old.complete();
    old.pause();
    old.goTo(0.5f);
    // Setters on an ended handle still return something that can be chained. The callback fails
    // the test if it ever lands on the tween that took over the slot.
    old.setLoops(5).setDelay(3).onComplete([] { FAIL(); });
    EXPECT_EQ(old.elapsed(), 0.0f);
    EXPECT_EQ(old.duration(), 0.0f);
    world.runFor(0.5f);
    EXPECT_TRUE(fresh.isActive());
    EXPECT_FLOAT_EQ(v, 0.5f);
    // A handle that was never given a tween behaves like one whose tween has ended.
    Tween none;
    none.kill();
    EXPECT_FALSE(none.isActive());

    // Handles of a world that is gone read as ended.
    Tween orphan;
    {
        TestWorld other;
        SceneObject& o = other.createObject("o");
        orphan = tweenPosition(o.transform(), {1, 0, 0}, 1);
        EXPECT_TRUE(orphan.isActive());
    }
    EXPECT_FALSE(orphan.isActive());
    orphan.kill();
}

TEST_F(TweenTest, CallbacksMayKillRestartOrReplaceTheirOwnTween) {
    // onUpdate kills its own tween half way.
    int updates = 0, completes = 0;
    // Declared before it is assigned so that the callback can capture it by reference. The
    // callback first runs in a later frame, when the handle is already set.
    Tween a;
    a = tweens.value(0.0f, 1.0f, 1, [](float) {})
            .onUpdate([&] {
                if (++updates == 4) a.kill();
            })
            .onComplete([&] { ++completes; });
    world.runFor(2.0f);
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(completes, 0);

    // onComplete restarts its own tween twice, then lets it end.
    int restarts = 0;
    float v = 0;
    Tween b;
    b = tweens.value(0.0f, 1.0f, 0.5f, [&](float x) { v = x; }).setEase(Ease::Linear).onComplete([&] {
        if (restarts < 2) {
            ++restarts;
            b.restart();
        }
    });
    world.runFor(0.5f);
    EXPECT_TRUE(b.isActive());
    EXPECT_FLOAT_EQ(v, 0.0f); // rewound by the restart
    world.runFor(0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Brings the time to 1.5 s: the completions at 0.5 and 1.0 s restart the tween, the one at 1.5
    // s lets it end.
    world.runFor(0.75f);
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(b.isActive());

    // onComplete replaces its own callbacks and makes new tweens; onStepComplete kills.
    int chained = 0;
    Tween c;
    c = tweens.value(0.0f, 1.0f, 0.25f, [](float) {}).onComplete([&] {
        // Replaces the callable that is running right now. The loop below still uses its captures,
        // so the running callable has to live until it returns.
        c.onComplete([] {});
        for (int i = 0; i < 50; ++i) // grow the slot storage while the callback runs
            tweens.value(0.0f, 1.0f, 0.25f, [&](float) {}).onComplete([&] { ++chained; });
    });
    Tween d;
    int steps = 0;
    d = tweens.value(0.0f, 1.0f, 0.25f, [](float) {}).setLoops(-1).onStepComplete([&] {
        ++steps;
        // The tween would loop without end; killing it at its first pass end keeps the count at 1.
        d.kill();
    });
    // onComplete completing its own tween again ends it once.
    int selfCompletes = 0;
    Tween e;
    e = tweens.value(0.0f, 1.0f, 0.25f, [](float) {}).onComplete([&] {
        ++selfCompletes;
        e.kill(true);
    });
    // Covers 0.25 s for these tweens and another 0.25 s for the fifty made by the callback of c,
    // so nothing may be left active.
    world.runFor(1.0f);
    EXPECT_EQ(selfCompletes, 1);
    EXPECT_EQ(chained, 50);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(tweens.activeCount(), 0);
}

TEST_F(TweenTest, DestroyedTargetKillsTheTween) {
    int completes = 0;
    Tween a = tweens.position(t, {1, 0, 0}, 1).onComplete([&] { ++completes; });
    SceneObject& holder = world.createObject("holder");
    Owner& owner = holder.addComponent<Owner>();
    // A value tween tied to a component through a getter and a setter. Both hold a reference to
    // the component, so the tween has to end with it and not call them afterwards.
    Tween b = tweens.value<float>(
        owner, [&owner] { return owner.value; }, [&owner](const float& v) { owner.value = v; }, 1.0f, 1);
    world.step();
    world.destroy(object);
    world.destroy(owner); // the component only; its object stays
    world.step();         // destroyed at the end of this frame
    world.step();
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
    // The loss of a target ends a tween like a plain kill, without a completion.
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(tweens.activeCount(), 0);
}

TEST_F(TweenTest, PausePlayGoToAndQueries) {
    Tween tw = tweens.position(t, {10, 0, 0}, 1).setEase(Ease::Linear).setLoops(2);
    world.runFor(0.25f);
    tw.pause();
    EXPECT_FALSE(tw.isPlaying());
    world.runFor(0.5f);
    // The 0.5 s spent paused does not count, so x is still at its value after 0.25 s.
    EXPECT_FLOAT_EQ(t.position().x, 2.5f);
    tw.play();
    world.runFor(0.25f);
    EXPECT_FLOAT_EQ(t.position().x, 5.0f);
    // The argument says whether loops are included: 0.5 s of two 1 s passes is 0.25, of the
    // current pass alone 0.5.
    EXPECT_FLOAT_EQ(tw.elapsedPercentage(true), 0.25f);
    EXPECT_FLOAT_EQ(tw.elapsedPercentage(false), 0.5f);
    // 1.75 s is one full pass plus 0.75 s of the second, so x = 7.5 straight away, without a
    // frame.
    tw.goTo(1.75f);
    EXPECT_FLOAT_EQ(t.position().x, 7.5f);
    EXPECT_EQ(tw.completedLoops(), 1);
    EXPECT_FLOAT_EQ(tw.elapsed(false), 0.75f);
    int completes = 0;
    tw.onComplete([&] { ++completes; });
    tw.goTo(5.0f); // past the end: completes
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(tw.isActive());
    EXPECT_FLOAT_EQ(t.position().x, 10.0f);
}

TEST_F(TweenTest, RotationsShortestAndPerEulerAngle) {
    Tween a = tweens.rotation(t, Quaternion::euler(0, 90, 0), 1).setEase(Ease::Linear);
    world.runFor(0.5f);
    EXPECT_NEAR(t.eulerAngles().y, 45, 1e-3f);
    a.kill();

    SceneObject& spinner = world.createObject("spinner");
    // Interpolates the angles themselves. As a rotation, 360 degrees equals 0, so a shortest-path
    // tween would not turn at all; here the angle passes 180 and 270.
    tweens.localEulerAngles(spinner.transform(), {0, 360, 0}, 1).setEase(Ease::Linear);
    world.runFor(0.5f);
    EXPECT_NEAR(spinner.transform().localEulerAngles().y, 180, 1e-3f);
    world.runFor(0.25f);
    EXPECT_NEAR(spinner.transform().localEulerAngles().y, 270, 1e-3f);
}

TEST_F(TweenTest, ScaleRelativeAndGroupKillWithComplete) {
    t.setLocalScale({2, 2, 2});
    tweens.scale(t, Vector3::one(), 0.5f).setEase(Ease::OutBack);
    tweens.localPosition(t, {1, 0, 0}, 1).setRelative();
    // Moves the object after the tween was made but before its first frame. The relative end is
    // built on the start taken then, 5, not on the position at creation.
    t.setLocalPosition({5, 0, 0});
    world.runFor(0.25f);
    // OutBack is about 1.088 at half time, so the scale going from 2 to 1 is about 0.912.
    EXPECT_LT(t.localScale().x, 1.0f); // out-back overshoots past the end value
    EXPECT_TRUE(tweens.isTweening(object));
    // Finds the tweens by their target, without handles, and returns how many it ended; true
    // applies their end values first.
    EXPECT_EQ(killTweens(object, true), 2);
    EXPECT_EQ(t.localScale(), Vector3::one());
    EXPECT_FLOAT_EQ(t.localPosition().x, 6.0f); // relative end: start 5 + 1
    EXPECT_FALSE(tweens.isTweening(object));
}

TEST_F(TweenTest, DriverSeesStepsAndMayKillItselfFromApply) {
    // The tween takes ownership of the driver, so the recorder writes through pointers to locals
    // of the test, which stay readable after the driver has gone.
    struct Recorder : TweenDriver {
        std::vector<TweenStep>* steps;
        int* begins;
        int killAt;
        void begin(Tween) override { ++*begins; }
        void apply(Tween self, const TweenStep& step) override {
            steps->push_back(step);
            if (int(steps->size()) == killAt) self.kill();
        }
    };
    std::vector<TweenStep> steps;
    int begins = 0;
    auto driver = std::make_unique<Recorder>();
    driver->steps = &steps;
    driver->begins = &begins;
    // More steps than this tween produces, so the first recorder does not kill itself.
    driver->killAt = 1000;
    // The driver is moved away here, so its fields have to be set before this call.
    Tween tw = tweens.custom(object, 0.5f, std::move(driver)).setEase(Ease::Linear).setLoops(2);
    world.runFor(0.75f);
    EXPECT_EQ(begins, 1);
    // Frames 0.125 .. 0.375; at 0.5 the pass end, the rewind and the new pass at 0; then 0.625, 0.75.
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_FLOAT_EQ(steps[3].linear, 1.0f);
    EXPECT_FALSE(steps[3].jump);
    EXPECT_TRUE(steps[4].jump);
    EXPECT_EQ(steps[4].loop, 1);
    // Frame 0.625 is 0.125 s into the second pass of 0.5 s, a quarter of it.
    EXPECT_FLOAT_EQ(steps[6].linear, 0.25f);
    // Ended before the steps are cleared, so that it adds nothing to the list the second recorder
    // uses.
    tw.kill();

    auto killer = std::make_unique<Recorder>();
    steps.clear();
    killer->steps = &steps;
    killer->begins = &begins;
    killer->killAt = 2;
    Tween k = tweens.custom(object, 1, std::move(killer));
    world.runFor(1.0f);
    // Eight frames pass, but the kill inside the second apply lets no further step through.
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_FALSE(k.isActive());
}

TEST_F(TweenTest, BadSettingsAreRefused) {
    LogCapture log;
    // Refused values fall back to harmless ones: the NaN duration becomes 0, the time scale stays
    // 1 and the delay stays 0.
    Tween tw = tweens.position(t, {1, 0, 0}, std::nanf("")).setTimeScale(-1).setDelay(-2);
    EXPECT_TRUE(log.contains(LogLevel::Error, "not finite"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "time scale"));
    EXPECT_FLOAT_EQ(tw.timeScale(), 1.0f);
    EXPECT_FLOAT_EQ(tw.delay(), 0.0f);
    world.step(); // a zero duration ends on the first advance
    EXPECT_FLOAT_EQ(t.position().x, 1.0f);
    EXPECT_FALSE(tw.isActive());
    // Without a driver there is nothing to run, so the handle returned has already ended.
    EXPECT_FALSE(tweens.custom(object, 1, nullptr).isActive());
}
