#include <gtest/gtest.h>

#include "app/FrameLoop.h"
#include "engine/scene/World.h"

namespace {

// Ends the loop where told and records what the loop asked of it.
struct ScriptedHost final : app::FrameHost {
    int closeBefore = -1; // beginFrame of this frame reports the game closed
    int lastFrame = -1;   // endFrame of this frame ends the loop
    int begun = 0, ended = 0;
    float dt = 0.25f;
    bool beginFrame(engine::World&) override { return begun++ != closeBefore; }
    float frameTime() override { return dt; }
    bool endFrame(engine::World&) override { return ended++ != lastFrame; }
};

TEST(FrameLoop, TheHostEndsTheLoopBeforeOrAfterAStep) {
    struct Case {
        int closeBefore, lastFrame;
        int64_t steps;
    } cases[] = {{0, -1, 0}, {3, -1, 3}, {-1, 0, 1}, {-1, 4, 5}};
    for (const Case& c : cases) {
        engine::World world;
        ScriptedHost host;
        host.closeBefore = c.closeBefore;
        host.lastFrame = c.lastFrame;
        app::FrameLoop loop(world, host);
        loop.run();
        EXPECT_EQ(loop.framesRun(), c.steps) << c.closeBefore << " " << c.lastFrame;
        EXPECT_EQ(world.time().frameCount(), c.steps);
        EXPECT_EQ(host.ended, c.steps) << "a presentation for every step, none without one";
        EXPECT_FLOAT_EQ(float(world.time().time()), 0.25f * float(c.steps));
        EXPECT_TRUE(loop.ended());
        EXPECT_FALSE(loop.step()) << "an ended loop steps no more";
        EXPECT_EQ(loop.framesRun(), c.steps);
    }
}

} // namespace
