// What the player sees of a level, rendered offscreen as on a landscape phone (1280 x 720): the
// in-game interface, the pause panel and both results panels, each checked by its structure.
// FIELDOPS_KEEP_PICTURES=DIR keeps the pictures in DIR (README shows them).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/WindowedGame.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/render/Bitmap.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "game/level/BaseUI.h"
#include "game/level/InGameController.h"
#include "game/level/InGameUIController.h"
#include "game/level/TestTarget.h"
#include "game/level/_LevelManager.h"
#include "game/progression/GameStatsManager.h"

using namespace engine;
using namespace game;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};

struct LevelPictures : ::testing::Test {
    fs::path dir;
    World world;

    void SetUp() override {
        setPrefs(PreferenceStore::inMemory());
        setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        GameStatsManager::reset();
        const char* keep = std::getenv("FIELDOPS_KEEP_PICTURES");
        dir = keep ? fs::path(keep)
                   : fs::temp_directory_path() / ("fieldops-level-pictures-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        world.makeCurrent();
        Resources& resources = Resources::install(world);
        // The services as the start-up scene leaves them.
        SceneObject* services = resources.loadTemplate("PersistentServices");
        ASSERT_TRUE(services);
        world.spawn(*services);
    }
    void TearDown() override {
        if (!std::getenv("FIELDOPS_KEEP_PICTURES")) fs::remove_all(dir);
        setPrefs(nullptr);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(1.0f / 60);
    }
    // Runs headless until `done`, at most `seconds`.
    void until(const std::function<bool()>& done, float seconds = 15) {
        for (int i = 0; i < int(seconds * 60) && !done(); ++i)
            world.step(1.0f / 60);
        ASSERT_TRUE(done());
    }
    Bitmap shot(const std::string& name) {
        app::WindowOptions o;
        o.screenshotPath = (dir / (name + ".png")).string();
        o.frames = 2;
        EXPECT_EQ(app::runWindowed(world, o), 0);
        Bitmap img;
        std::string error;
        EXPECT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
        EXPECT_EQ(img.width, 1280);
        EXPECT_EQ(img.height, 720);
        return img;
    }
    static Rgb px(const Bitmap& img, int x, int y) {
        uint32_t p = img.at(x, y);
        return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
    }
    // Pixels in the rectangle (top-left origin) for which `is` holds.
    static int count(const Bitmap& img, int x0, int y0, int w, int h, const std::function<bool(Rgb)>& is) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += is(px(img, x, y));
        return n;
    }
    static bool navy(Rgb c) { return c.r < 40 && c.g < 50 && c.b < 60; }
    static bool amber(Rgb c) { return c.r > 200 && c.g > 140 && c.g < 200 && c.b < 90; }
    static bool white(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
    static bool green(Rgb c) { return c.g > c.r + 40 && c.g > c.b + 30; }

    InGameController& level(const std::string& scene) {
        EXPECT_TRUE(world.loadSceneNow(scene));
        InGameController* c = InGameController::Instance();
        EXPECT_TRUE(c);
        until([] { return InGameController::Instance()->Objective->object().activeInHierarchy(); });
        return *c;
    }
};

} // namespace

TEST_F(LevelPictures, TheObjectivePanelAndTheInterfaceDuringPlay) {
    InGameController& c = level("TestLevel");
    frames(180); // the objective is typed out and its start button shows
    Bitmap objective = shot("objective");
    // Panel body and its amber header; the typed objective in white; the green start button.
    EXPECT_GT(count(objective, 240, 160, 800, 40, amber), 25000);
    EXPECT_TRUE(navy(px(objective, 260, 420)));
    EXPECT_GT(count(objective, 280, 260, 720, 120, white), 2000);
    EXPECT_GT(count(objective, 500, 470, 280, 60, green), 10000);

    c.StartGame();
    for (int i = 0; i < 2; ++i)
        world.findFirst<TestTarget>()->Kill();
    frames(5);
    Bitmap hud = shot("ingame");
    EXPECT_EQ(c._levelManager->GetTotalEnemyLeft(), 8);
    EXPECT_FALSE(c.Objective->object().activeInHierarchy());
    // The target counter at the top centre, amber on navy; the pause button at the top left.
    EXPECT_TRUE(navy(px(hud, 490, 20)));
    EXPECT_GT(count(hud, 480, 16, 320, 64, amber), 300);
    EXPECT_TRUE(navy(px(hud, 30, 22)));
    EXPECT_GT(count(hud, 24, 16, 92, 92, white), 150);
    // The level shows through: sky above the horizon, ground below, a red target in front.
    Rgb sky = px(hud, 640, 200), ground = px(hud, 640, 690);
    EXPECT_GT(sky.b, sky.r + 30);
    EXPECT_GT(ground.g, ground.b + 10);
    EXPECT_GT(count(hud, 300, 200, 680, 400, [](Rgb p) { return p.r > 150 && p.g < 110 && p.b < 90; }), 500);
}

TEST_F(LevelPictures, ThePausePanelDimsTheLevelAndOffersItsButtons) {
    InGameController& c = level("TestLevel");
    c.StartGame();
    frames(2);
    Bitmap before = shot("before-pause");
    InGameUIController::_instance()->PauseMenu();
    frames(2);
    Bitmap paused = shot("pause");
    EXPECT_EQ(world.time().timeScale(), 0.0f);
    // The level behind is darker; the panel's header, resume and other buttons stand out.
    Rgb a = px(before, 100, 650), b = px(paused, 100, 650);
    EXPECT_LT(b.r + b.g + b.b, (a.r + a.g + a.b) * 3 / 4);
    EXPECT_GT(count(paused, 330, 60, 620, 84, amber), 30000);
    EXPECT_GT(count(paused, 430, 176, 420, 80, green), 20000);
    EXPECT_GT(count(paused, 430, 272, 420, 176, white), 1500); // "RESTART" and "HOME"
    EXPECT_GT(count(paused, 430, 530, 420, 40, amber), 1000);  // the sensitivity bar
}

TEST_F(LevelPictures, TheResultsPanelsAfterTheirTallies) {
    struct Case {
        bool completed;
        const char* name;
        std::function<bool(Rgb)> title;
        int buttons;
    } cases[] = {
        {true, "completed", amber, 3},
        {false, "failed", [](Rgb p) { return p.r > 190 && p.g < 110 && p.b < 110; }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameStatsManager::isCompleted = k.completed;
        GameStatsManager::totalEnemyKilled = 10;
        GameStatsManager::lastPlayerHealth = 64;
        BaseUI::rewardDue = true;
        ASSERT_TRUE(world.loadSceneNow("FinishScene"));
        until([&] { return world.time().timeScale() == 0; }, 12);
        Bitmap img = shot(std::string("results-") + k.name);
        // The body centred, its title band, the three value rows with amber figures, the buttons.
        EXPECT_TRUE(navy(px(img, 300, 500)));
        EXPECT_GT(count(img, 280, 105, 720, 96, k.title), 40000);
        for (int row : {260, 346, 432})
            EXPECT_GT(count(img, 700, row - 20, 260, 40, amber), 150) << row;
        EXPECT_GT(count(img, 300, 499, 680, 84, green), 8000);
        int buttonPixels =
            count(img, 300, 499, 680, 84, [](Rgb p) { return p.r > 50 && p.r < 80 && p.b > 80; });
        EXPECT_GT(buttonPixels, 8000 * (k.buttons - 1)) << "grey buttons";
        world.time().setTimeScale(1);
    }
}
