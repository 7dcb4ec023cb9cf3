// A profiled frame runs the same callbacks in the same order, and charges each stretch of time to
// the system, component type or world work that spent it. The clock is the test's own: callbacks
// advance it by known amounts, so the attribution is checked exactly.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/scene/FrameProfiler.h"
#include "engine/scene/Routine.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

double g_clock = 0;
std::vector<std::string> g_calls;

struct Walker : Component {
    void onFixedUpdate() override {
        g_calls.push_back("walker:fixed");
        g_clock += 1;
    }
    void onUpdate() override {
        g_calls.push_back("walker:update");
        g_clock += 10;
    }
    static void describe(Describe<Walker>&) {}
};
struct Poser : Component {
    void onLateUpdate() override {
        g_calls.push_back("poser:late");
        g_clock += 100;
    }
    static void describe(Describe<Poser>&) {}
};
struct Waiter : Component {
    Routine waitAFrame() {
        co_await nextFrame();
        g_calls.push_back("waiter:routine");
        g_clock += 1000;
    }
    static void describe(Describe<Waiter>&) {}
};
struct Stepper : WorldSystem {
    void onPhysicsStep(float) override {
        g_calls.push_back("stepper:physics");
        g_clock += 10000;
    }
    void onPostUpdate() override { g_calls.push_back("stepper:post"); }
};

struct Tally : FrameProfiler {
    std::map<std::string, double> types;
    double stepper = 0, routines = 0, others = 0;
    int rows = 0;
    double now() override { return g_clock; }
    void system(const WorldSystem& s, double seconds) override {
        (dynamic_cast<const Stepper*>(&s) ? stepper : others) += seconds;
    }
    void components(const ComponentType& type, double seconds) override {
        types[type.name()] += seconds;
        ++rows;
    }
    void work(Work what, double seconds) override { (what == Work::Routines ? routines : others) += seconds; }
};

struct Scene3 {
    TestWorld world{0.02f}; // one physics step a frame
    Scene3() {
        world.system<Stepper>();
        for (int i = 0; i < 3; ++i) {
            SceneObject& o = world.createObject("o" + std::to_string(i));
            o.addComponent<Walker>();
            o.addComponent<Poser>();
        }
    }
};

} // namespace

TEST(FrameProfiler, ChargesEachStretchToWhatSpentItWithoutChangingTheFrame) {
    Scene3 plain, profiled;
    Tally tally;
    profiled.world.setProfiler(&tally);
    for (Scene3* s : {&plain, &profiled}) {
        SceneObject& o = s->world.createObject("waiter");
        o.addComponent<Waiter>().startRoutine(o.getComponent<Waiter>()->waitAFrame());
    }

    g_calls.clear();
    plain.world.step(2);
    std::vector<std::string> unprofiled = g_calls;
    g_calls.clear();
    g_clock = 0;
    profiled.world.step(2);
    EXPECT_EQ(g_calls, unprofiled);

    // Two frames: three walkers (1 + 10 each), three posers (100 each), one routine, two steps.
    EXPECT_DOUBLE_EQ(tally.types["Walker"], 2 * 3 * 11);
    EXPECT_DOUBLE_EQ(tally.types["Poser"], 2 * 3 * 100);
    EXPECT_DOUBLE_EQ(tally.routines, 1000);
    EXPECT_DOUBLE_EQ(tally.stepper, 2 * 10000);
    EXPECT_DOUBLE_EQ(tally.others, 0);
    EXPECT_EQ(tally.rows, 2 * 3) << "one row per type and pass: fixed, update, late";
    EXPECT_DOUBLE_EQ(g_clock, tally.types["Walker"] + tally.types["Poser"] + tally.routines + tally.stepper);

    // Taken off, it hears nothing more.
    profiled.world.setProfiler(nullptr);
    profiled.world.step();
    EXPECT_EQ(tally.rows, 6);
}
