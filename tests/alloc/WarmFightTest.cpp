// A level in a fight, once warm, allocates nothing per frame, and a soldier's death only a few
// times: the program counts every heap allocation made through new while the bot, at the controls
// as a player would be, fights the first mission's last level, shooting, hitting and killing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
// Fighting before counting, until this many soldiers have fallen: enough for every kind of death
// to have been met, few enough that the level is far from cleared when counting starts.
constexpr int kWarmKills = 6, kWarmLimit = 90 * 60;
constexpr int kCounted = 10 * 60; // frames counted in each window

struct QuietLog {
    bool echo = Log::echoToStderr();
    QuietLog() { Log::setEchoToStderr(false); }
    ~QuietLog() { Log::setEchoToStderr(echo); }
};

constexpr float kTough = 1e7f;
constexpr int kSettle = 8 * 60; // frames for the bodies of the warm-up to come to rest
constexpr int kPerDeath = 40;   // allocations a death may still cost

// The player cannot fall, so the level goes on for as long as it is watched.
void keepPlayerUp(World& world) {
    for (auto* h : world.findAll<game::PlayerHealth>())
        h->health = h->maxHealth = 1e5f;
}

// Every soldier alive too tough to fall, or back to a health the bot's shots take in a few hits.
void setEnemyHealth(World& world, float health) {
    for (auto* h : world.findAll<game::HealthScript>())
        if (h->health > 0) h->health = health;
    for (auto* h : world.findAll<game::MachineGunEnemyHealth>())
        if (h->hitPoints > 0) h->hitPoints = health;
    for (auto* h : world.findAll<game::AIHealth>())
        if (h->health > 0) h->health = h->maxHealth = health;
    for (auto* h : world.findAll<game::GenericHealthScript>())
        if (h->enemyHealth > 0) h->enemyHealth = h->TotalHealth = health;
}
void toughenEnemies(World& world) {
    setEnemyHealth(world, kTough);
}
void weakenEnemies(World& world) {
    setEnemyHealth(world, 100);
}

} // namespace

TEST(WarmFight, AFightAllocatesNothingOnceWarmAndADeathOnlyAFew) {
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

    // Left out of the counting, as they make whole soldiers rather than reuse any: a wave's
    // soldiers come into being at its opening, so every wave is opened at once before warming;
    // a radio's call-up copies a soldier from its template, so the radios are silenced.
    game::_LevelManager* level = game::_LevelManager::instance();
    ASSERT_TRUE(level);
    for (auto& wave : level->currentLevel.Enemies)
        if (SceneObject* w = wave.get()) w->setActive(true);
    world->step(); // the radios start calling once their waves are open
    for (auto* s : world->findAll<game::AISpawnManager>()) {
        s->isSpawn = false;
        s->stopAllRoutines();
    }
    keepPlayerUp(*world);

    // Warm: the fight at full tilt, with deaths, so that every pool, list and cache has reached the
    // size the fight needs.
    ASSERT_TRUE(until([&] { return level->GetTotalEnemiesKilled() >= kWarmKills; }, kWarmLimit))
        << "only " << level->GetTotalEnemiesKilled() << " fell while warming";
    keepPlayerUp(*world);

    // Heap allocations of the world's steps (the bot stands in for the player: its thinking is
    // not counted), their stacks kept for the message.
    // A frame that makes objects (a pool filled for a weapon the bot draws for the first time,
    // a copy spawned) is not a warm one: left out, and counted.
    struct Window {
        long long allocations = 0;
        int allocatingFrames = 0, first = -1, making = 0;
    };
    auto count = [&](int frames) {
        Window w;
        benchalloc::resetSites();
        for (int i = 0; i < frames; ++i) {
            bot.think(*world, kFrame);
            const uint64_t made = world->objectsMade();
            const long long start = benchalloc::count.load();
            benchalloc::tracing = true;
            world->step();
            benchalloc::tracing = false;
            if (world->objectsMade() != made) {
                ++w.making;
                continue;
            }
            if (const long long n = benchalloc::count.load() - start) {
                w.allocations += n;
                if (w.allocatingFrames++ == 0) w.first = i;
            }
        }
        return w;
    };

    // The fight with nobody falling (both sides too tough, the bodies of the warm-up at rest):
    // shooting, hits and their effects, the squad at work allocate nothing at all.
    toughenEnemies(*world);
    for (int i = 0; i < kSettle; ++i)
        frame();
    app::BotResult before = bot.result();
    const Window fight = count(kCounted);
    EXPECT_GT(bot.result().shots, before.shots);
    EXPECT_GT(bot.result().hits, before.hits);
    EXPECT_EQ(fight.allocations, 0) << fight.allocatingFrames << " of " << kCounted
                                    << " frames allocated, the first " << fight.first
                                    << " frames in; the call stacks are on stderr";
    if (fight.allocations) benchalloc::printSites(benchalloc::kMaxSites);

    // The same with soldiers dying of the bot's shots. A death still costs a few allocations (the
    // ragdoll's joints and its colliders' ignore lists, the health bar's removal, the dying cry's
    // sound source, the physics lists at a new peak as bodies pile up): held to a few dozen.
    weakenEnemies(*world);
    before = bot.result();
    const int killed = level->GetTotalEnemiesKilled();
    const Window deaths = count(kCounted);
    const int died = level->GetTotalEnemiesKilled() - killed;
    EXPECT_GT(bot.result().hits, before.hits);
    EXPECT_GE(died, 2);
    EXPECT_EQ(world->activeScene().name(), "MissionN1_Level5") << "the level ended while counting";
    EXPECT_LE(deaths.allocations, kPerDeath * std::max(died, 1))
        << deaths.allocations << " allocations for " << died << " deaths; the call stacks are on stderr";
    if (deaths.allocations > kPerDeath * std::max(died, 1)) benchalloc::printSites(benchalloc::kMaxSites);
    std::fprintf(stderr,
                 "warm fight: %lld allocations in %d frames (%d making objects left out); with %d deaths: "
                 "%lld allocations in %d frames (%d left out)\n",
                 fight.allocations, kCounted - fight.making, fight.making, died, deaths.allocations,
                 deaths.allocatingFrames, deaths.making);
    world.reset();
    setPrefs(nullptr);
}
