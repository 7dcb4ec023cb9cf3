// A level in a fight, once warm, allocates nothing per frame: the program counts every heap
// allocation, and the bot fights a whole level while the frames are counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Bot.h"
#include "bench/AllocCounter.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/AISpawnManager.h"
#include "game/enemies/GenericHealthScript.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/level/_LevelManager.h"
#include "game/player/PlayerHealth.h"
#include "game/squad/HealthScript.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr float kTough = 1e7f;
constexpr int kCounted = 20 * 60; // frames

// Both sides too tough to fall, so the fight lasts as long as it is counted.
void toughen(World& world) {
    for (auto* h : world.findAll<game::HealthScript>())
        h->health = kTough;
    for (auto* h : world.findAll<game::MachineGunEnemyHealth>())
        h->hitPoints = kTough;
    for (auto* h : world.findAll<game::AIHealth>())
        h->health = h->maxHealth = kTough;
    for (auto* h : world.findAll<game::GenericHealthScript>())
        h->enemyHealth = h->TotalHealth = kTough;
    for (auto* h : world.findAll<game::PlayerHealth>())
        h->health = h->maxHealth = kTough;
}

struct QuietLog {
    bool echo = Log::echoToStderr();
    QuietLog() { Log::setEchoToStderr(false); }
    ~QuietLog() { Log::setEchoToStderr(echo); }
};

} // namespace

TEST(WarmFight, AFightingFrameAllocatesNothingOnceWarm) {
    QuietLog quiet;
    setDataDirectory(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data");
    setPrefs(PreferenceStore::inMemory());
    rng().seed(1);
    auto world = std::make_unique<TestWorld>(kFrame);
    Resources::install(*world);
    world->system<AudioSystem>();
    app::Bot bot(1);
    auto frame = [&] {
        bot.think(*world, kFrame);
        world->step();
    };
    auto until = [&](const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i)
            frame();
        return done();
    };
    auto click = [&](const char* path) {
        SceneObject* o = world->findByPath(path);
        return o && o->activeInHierarchy() && world->system<UISystem>().click(*o);
    };
    // As a player gets there: from the start-up scene through the menu to the first mission's last
    // level, which the bot starts.
    prefs().setString("PrivacyPolicy", "Consented");
    prefs().setInt("MissionN1", 4);
    ASSERT_TRUE(world->loadSceneNow("Startup"));
    ASSERT_TRUE(until(
        [&] {
            SceneObject* play = world->findByPath("Canvas/MainMenuScreen/PlayButton");
            return play && play->activeInHierarchy();
        },
        1200));
    ASSERT_TRUE(click("Canvas/MainMenuScreen/PlayButton"));
    for (int i = 0; i < 20; ++i)
        frame();
    ASSERT_TRUE(click("Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level5"));
    ASSERT_TRUE(until(
        [&] { return world->activeScene().name() == "MissionN1_Level5" && bot.result().seconds > 0; }, 2400))
        << "the bot never started level 5";
    // Every wave at once.
    game::_LevelManager* level = game::_LevelManager::instance();
    ASSERT_TRUE(level);
    for (auto& wave : level->currentLevel.Enemies)
        if (SceneObject* w = wave.get()) w->setActive(true);
    world->step();
    toughen(*world);
    // Warm: every pool, list and cache at the size the fight needs. A radio's call-up spawns a
    // whole soldier, a level event rather than frame work: they are stopped before counting.
    for (int i = 0; i < 900; ++i)
        frame();
    for (auto* s : world->findAll<game::AISpawnManager>())
        s->isSpawn = false;
    for (int i = 0; i < 30 * 60; ++i)
        frame();
    toughen(*world);

    auto* player = world->findFirst<game::PlayerHealth>();
    ASSERT_TRUE(player);
    const float healthBefore = player->health;
    const app::BotResult before = bot.result();
    long long allocations = 0;
    benchalloc::resetSites();
    for (int i = 0; i < kCounted; ++i) {
        bot.think(*world, kFrame);
        const long long start = benchalloc::count.load();
        benchalloc::tracing = true;
        world->step();
        benchalloc::tracing = false;
        allocations += benchalloc::count.load() - start;
    }
    // The counted frames were a fight: the bot fired and hit, and the player was hit.
    EXPECT_GT(bot.result().shots, before.shots);
    EXPECT_GT(bot.result().hits, before.hits);
    EXPECT_LT(player->health, healthBefore);
    // Work done every frame, shot or hit would allocate hundreds of times here; what may remain
    // are one-off growths (a list at a new peak, a weapon drawn for the first time).
    EXPECT_LE(allocations, kCounted / 50) << "the call stacks they came from are on stderr";
    if (allocations > kCounted / 50) benchalloc::printSites();
    world.reset();
    setPrefs(nullptr);
}
