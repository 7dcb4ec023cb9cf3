// The shipped levels of the first mission as the player sees them once the level has started,
// rendered offscreen at a phone's landscape size: each stays under the frame's draw-call budget.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/WindowedGame.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/progression/GameStatsManager.h"
#include "game/progression/MissionManager.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The limit is exclusive: 199 calls pass and 200 fail.
constexpr int kDrawCallBudget = 200;

// One level per test, so each program opens one window as the game does.
class LevelDrawCalls : public ::testing::TestWithParam<int> {};

TEST_P(LevelDrawCalls, TheLevelInPlayDrawsInFewerThanTwoHundredCalls) {
    setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
    fs::path dir = fs::temp_directory_path() / ("fieldops-level-calls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    LogCapture log;
    {
        const int level = GetParam();
        std::string scene = "MissionN1_Level" + std::to_string(level);
        SCOPED_TRACE(scene);
        game::GameStatsManager::reset();
        World world;
        world.makeCurrent();
        Resources& resources = Resources::install(world);
        SceneObject* services = resources.loadTemplate("PersistentServices");
        ASSERT_TRUE(services);
        world.spawn(*services);
        ASSERT_TRUE(game::MissionManager::Instance());
        // SelectedLevel counts from 0 and the scene names from 1, so MissionN1_Level3 goes with
        // SelectedLevel 2. It is set before the scene loads, so that the level's objects find the
        // right choice from the start.
        game::MissionManager::Instance()->SelectedLevel = level - 1;
        ASSERT_TRUE(world.loadSceneNow(scene));
        game::InGameController* c = game::InGameController::Instance();
        ASSERT_TRUE(c);
        // Half a second of game time before the start, then a full second after it, in fixed
        // steps, so the measured frame does not depend on the machine's speed.
        for (int i = 0; i < 30; ++i)
            world.step(1.0f / 60);
        c->StartGame(); // the first wave comes out
        for (int i = 0; i < 60; ++i)
            world.step(1.0f / 60);
        app::WindowOptions o;
        o.screenshotPath = (dir / (scene + ".png")).string();
        o.frames = 2;
        o.fixedFrameTime = 1.0f / 60;
        o.assetRoot = std::string(FIELDOPS_SOURCE_DIR) + "/data/assets"; // the levels' textures count too
        ASSERT_EQ(app::runWindowed(world, o), 0);
        // The figures are read after runWindowed returns, from the render system that the world
        // still owns.
        RenderSystem& rs = world.system<RenderSystem>();
        const FrameStats& s = rs.stats();
        EXPECT_LT(rs.drawCalls(), kDrawCallBudget);
        // A blank view would meet the budget easily, so the count is trusted only when more than
        // 20 meshes were drawn.
        EXPECT_GT(s.meshesDrawn, 20) << "the level itself is in view";
        // A record with this text fails the test and prints its context, since a level missing
        // some of its files would not give a fair count.
        for (const auto& r : log.records())
            EXPECT_EQ(r.text.find("does not load"), std::string::npos) << r.text << " " << r.context;
        log.clear();
        std::printf(
            "%s: %d draw calls (%d into the shadow map, %d for the interface's %d quads; %d shapes)\n",
            scene.c_str(), rs.drawCalls(), s.shadowDrawCalls, int(rs.lastFrame().ui.commands().size()),
            s.uiQuads, s.meshesDrawn);
    }
    // Setting the variable to any value, even an empty one, keeps the pictures for a look by eye.
    if (!std::getenv("FIELDOPS_KEEP_PICTURES")) fs::remove_all(dir);
}

// Range leaves out its end, so this makes levels 1 to 5.
INSTANTIATE_TEST_SUITE_P(FirstMission, LevelDrawCalls, ::testing::Range(1, 6));

} // namespace
