// A whole level's frame, headless, as a player meets it.
//  - Level5: the first mission's last level, reached from the main menu by clicks (consent given,
//    the level unlocked), started by the bot, then every wave opened at once so that all of its
//    enemies are alive together; the bot plays on (it takes the objective panel's start, turns,
//    walks, fires and reloads through the input device).
//  - Stress/N: the same level with N more enemies from the enemy templates (riflemen, captains,
//    machine gunners, view-cone soldiers in turn) placed on the navigation mesh by the benchmark.
// Both sides are made too tough to fall (the enemies' and the player's health raised once the fight
// is on), so that the fight goes on for as long as it is measured instead of ending in the results
// screen; the level's spawners are stopped once warm. Each case warms 600 frames, then reports per frame:
// time (the benchmark's figure), allocations, and from a further 300 profiled frames the split of the frame
// by physics, navigation, animation, UI, game logic and the rest; and the process's peak resident memory.
//
// `bench_level --instructions FRAMES [--enemies N]` runs one case without the benchmark library and
// marks its measured frames for callgrind (`make bench-level-instructions`).
// With LEVEL_BENCH_ALLOC_STACKS set, each case prints the call stacks its measured frames allocate from.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define LEVEL_BENCH_CALLGRIND 1
#endif

#include "AllocCounter.h"
#include "app/Bot.h"
#include "engine/anim/Animator.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Resources.h"
#include "engine/fx/ObjectPools.h"
#include "engine/input/InputSystem.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/FrameProfiler.h"
#include "engine/scene/World.h"
#include "engine/tween/TweenSystem.h"
#include "engine/ui/UISystem.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/AISpawnManager.h"
#include "game/enemies/GenericHealthScript.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/level/TestTarget.h"
#include "game/level/_LevelManager.h"
#include "game/player/PlayerHealth.h"
#include "game/squad/HealthScript.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

const fs::path kData = fs::path(FIELDOPS_SOURCE_DIR) / "data";
constexpr float kFrame = 1.0f / 60;
constexpr int kWarmFrames = 600, kProfiledFrames = 300;
constexpr float kTough = 1e7f;

const char* const kEnemyTemplates[] = {"Enemies/SquadRifleman", "Enemies/SquadCaptain",
                                       "Enemies/MachineGunner", "Enemies/FieldOfViewSoldier"};

// What a frame's time is spent on.
enum Part { Logic, Physics, Navigation, Animation, UI, Other, PartCount };
const char* const kPartNames[] = {"logic", "physics", "nav", "anim", "ui", "other"};

struct Split final : FrameProfiler {
    double parts[PartCount] = {};
    std::map<std::string, double> byType; // for finding hot spots
    void system(const WorldSystem& s, double seconds) override {
        Part p = dynamic_cast<const PhysicsWorld*>(&s)      ? Physics
                 : dynamic_cast<const NavigationWorld*>(&s) ? Navigation
                 : dynamic_cast<const UISystem*>(&s)        ? UI
                 : dynamic_cast<const TweenSystem*>(&s)     ? UI
                                                            : Other;
        parts[p] += seconds;
    }
    void components(const ComponentType& type, double seconds) override {
        parts[type.typeIndex() == typeid(Animator) ? Animation : Logic] += seconds;
        byType[type.name()] += seconds;
    }
    void work(Work what, double seconds) override {
        parts[what == Work::Routines ? Logic : Other] += seconds;
    }
};

// The peak resident memory of the process, in megabytes, and a way to start it over.
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void quietSession() {
    static bool done = [] {
        Log::setEchoToStderr(getenv("LEVEL_BENCH_LOG") != nullptr);
        setDataDirectory(kData);
        fs::path save = fs::temp_directory_path() / ("fieldops-level-bench-" + std::to_string(::getpid()));
        fs::create_directories(save);
        setPersistentDataFolder(save);
        return true;
    }();
    (void)done;
}

void toughen(World& world) {
    for (auto* h : world.findAll<game::HealthScript>())
        h->health = kTough;
    for (auto* h : world.findAll<game::MachineGunEnemyHealth>())
        h->hitPoints = kTough;
    for (auto* h : world.findAll<game::AIHealth>())
        h->health = h->maxHealth = kTough;
    for (auto* h : world.findAll<game::GenericHealthScript>())
        h->enemyHealth = h->TotalHealth = kTough;
    for (auto* h : world.findAll<game::TestTarget>())
        h->health = kTough;
    for (auto* h : world.findAll<game::PlayerHealth>())
        h->health = h->maxHealth = kTough;
}

// The game from its start-up scene to level 5 of the first mission in play, bot at the controls.
struct LevelRun {
    std::unique_ptr<TestWorld> world = std::make_unique<TestWorld>(kFrame);
    app::Bot bot;
    std::string error;
    int enemies = 0; // living ones with a health of their own, counted once the fight is on

    // Allocations and seconds of the world's steps, the bot's own thinking left out: it stands in
    // for the player, not for the game.
    long long stepAllocs = 0;
    double botSeconds = 0;
    bool traceSteps = false; // keep the call stacks the steps allocate from
    double frame() {
        auto a = std::chrono::steady_clock::now();
        bot.think(*world, kFrame);
        auto b = std::chrono::steady_clock::now();
        const long long before = benchalloc::count.load(std::memory_order_relaxed);
        benchalloc::tracing = traceSteps;
        world->step();
        benchalloc::tracing = false;
        stepAllocs += benchalloc::count.load(std::memory_order_relaxed) - before;
        auto c = std::chrono::steady_clock::now();
        botSeconds += std::chrono::duration<double>(b - a).count();
        return std::chrono::duration<double>(c - b).count();
    }
    bool until(const std::function<bool()>& done, int limit, const char* what) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame();
        }
        error = std::string("never got to ") + what;
        return false;
    }
    bool click(const char* path) {
        SceneObject* o = world->findByPath(path);
        if (o && o->activeInHierarchy() && world->system<UISystem>().click(*o)) return true;
        error = std::string("cannot click ") + path;
        return false;
    }
    bool active(const char* path) const {
        SceneObject* o = world->findByPath(path);
        return o && o->activeInHierarchy();
    }

    bool start(int extraEnemies) {
        quietSession();
        setPrefs(PreferenceStore::inMemory());
        rng().seed(1);
        prefs().setString("PrivacyPolicy", "Consented");
        prefs().setInt("MissionN1", 4); // every level of the mission open
        Resources::install(*world);
        world->system<AudioSystem>();
        if (!world->loadSceneNow("Startup")) return error = "Startup does not load", false;
        if (!until([&] { return active("Canvas/MainMenuScreen/PlayButton"); }, 1200, "the main menu"))
            return false;
        if (!click("Canvas/MainMenuScreen/PlayButton")) return false;
        for (int i = 0; i < 20; ++i)
            frame();
        if (!click("Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level5")) return false;
        // The bot taps the objective panel's start.
        if (!until(
                [&] { return world->activeScene().name() == "MissionN1_Level5" && bot.result().seconds > 0; },
                2400, "level 5 under way"))
            return false;
        if (!game::_LevelManager::instance()) return error = "level 5 has no level manager", false;
        // All the waves at once.
        for (auto& wave : game::_LevelManager::instance()->currentLevel.Enemies)
            if (SceneObject* w = wave.get()) w->setActive(true);
        if (extraEnemies > 0 && !addEnemies(extraEnemies)) return false;
        world->step();
        toughen(*world);
        for (int i = 0; i < kWarmFrames; ++i)
            frame();
        // The level's spawners make an enemy every few seconds for as long as the level lasts:
        // stopped here, so the measured frames have a fixed number of enemies (those made while
        // warming included, made as tough).
        float lastSpawn = 0;
        for (auto* s : world->findAll<game::AISpawnManager>()) {
            s->isSpawn = false;
            lastSpawn = std::max(lastSpawn, std::min(s->interval, 30.0f));
        }
        for (int i = 0; i < int(lastSpawn / kFrame) + 2; ++i)
            frame();
        toughen(*world);
        enemies = int(
            world->findAll<game::HealthScript>().size() +
            world->findAll<game::MachineGunEnemyHealth>().size() + world->findAll<game::AIHealth>().size() +
            world->findAll<game::GenericHealthScript>().size() + world->findAll<game::TestTarget>().size());
        for (int i = 0; i < 120; ++i)
            frame();
        return true;
    }

    // Enemies from their templates on a grid of points of the navigation mesh over the level's
    // fighting ground, in front of the player's start.
    bool addEnemies(int n) {
        auto& nav = world->system<NavigationWorld>();
        if (!nav.space().hasMesh() && !nav.buildFromScene()) return error = "no navigation mesh", false;
        auto& resources = world->system<Resources>();
        auto& pools = world->system<ObjectPools>();
        if (!pools.hasPool("Bullet_MachineGun2")) {
            SceneObject* bullet = resources.loadTemplate("Enemies/BulletMachineGun2");
            if (!bullet) return error = "no bullet template", false;
            pools.createPool(*bullet, 200, "Bullet_MachineGun2");
        }
        SceneObject& group = world->createObject("StressEnemies");
        int placed = 0;
        for (int i = 0; placed < n && i < n * 8; ++i) {
            // A 16-wide grid 3 m apart from 25 m before the player's start onwards.
            Vector3 at(float(i % 16) * 3.2f - 24, 0, -15 + float(i / 16) * 3.1f);
            Vector3 onMesh;
            if (!nav.space().samplePosition(at, 1.0f, onMesh)) continue;
            SceneObject* t = resources.loadTemplate(kEnemyTemplates[placed % 4]);
            if (!t) return error = std::string("no template ") + kEnemyTemplates[placed % 4], false;
            SceneObject& e = world->spawn(*t, onMesh, Quaternion::euler(0, 180, 0), &group.transform());
            e.setActive(true);
            ++placed;
        }
        if (placed < n)
            return error = "the navigation mesh has room for only " + std::to_string(placed), false;
        return true;
    }
};

void reportSplit(benchmark::State& state, LevelRun& run, const std::string& name) {
    Split split;
    run.world->setProfiler(&split);
    for (int i = 0; i < kProfiledFrames; ++i)
        run.frame();
    run.world->setProfiler(nullptr);
    double total = 0;
    for (int p = 0; p < PartCount; ++p) {
        state.counters[std::string(kPartNames[p]) + "_us"] = split.parts[p] / kProfiledFrames * 1e6;
        total += split.parts[p];
    }
    state.counters["profiled_us"] = total / kProfiledFrames * 1e6;
    // The component types that cost most, for the reader hunting hot spots.
    std::vector<std::pair<double, std::string>> top;
    for (auto& [name, s] : split.byType)
        top.push_back({s, name});
    std::sort(top.rbegin(), top.rend());
    std::string line;
    for (size_t i = 0; i < top.size() && i < 8; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.1f", i ? ", " : "", top[i].second.c_str(),
                      top[i].first / kProfiledFrames * 1e6);
        line += buf;
    }
    std::fprintf(stderr, "%s: costliest types (us/frame): %s\n", name.c_str(), line.c_str());
}

void runCase(benchmark::State& state, int extra) {
    resetPeakResident();
    LevelRun run;
    if (!run.start(extra)) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    long long frames = 0;
    run.stepAllocs = 0;
    run.botSeconds = 0;
    // LEVEL_BENCH_ALLOC_STACKS=1 prints where the measured frames allocate.
    const bool stacks = getenv("LEVEL_BENCH_ALLOC_STACKS") != nullptr;
    if (stacks) benchalloc::resetSites(), run.traceSteps = true;
    for (auto _ : state) {
        state.SetIterationTime(run.frame());
        ++frames;
    }
    if (stacks) {
        run.traceSteps = false;
        benchalloc::printSites(benchalloc::kMaxSites);
    }
    state.counters["allocs/frame"] = double(run.stepAllocs) / double(std::max(frames, 1LL));
    state.counters["bot_us"] = run.botSeconds / double(std::max(frames, 1LL)) * 1e6;
    state.counters["enemies"] = run.enemies;
    reportSplit(state, run, extra ? "Stress/" + std::to_string(extra) : "Level5");
    state.counters["peakRSS_MB"] = peakResidentMB();
    const app::BotResult& bot = run.bot.result();
    state.counters["botShots"] = bot.shots;
    state.counters["botHits"] = bot.hits;
}

void Level5(benchmark::State& state) {
    runCase(state, 0);
}
void Stress(benchmark::State& state) {
    runCase(state, int(state.range(0)));
}

// Manual time: the world's step alone (see LevelRun::frame).
BENCHMARK(Level5)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(Stress)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);

// The measured frames of the instructions run, apart from set-up and warming.
[[gnu::noinline]] void measuredFrames(LevelRun& run, int frames) {
#ifdef LEVEL_BENCH_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
#endif
    for (int i = 0; i < frames; ++i)
        run.frame();
#ifdef LEVEL_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT("measured frames");
    CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

int instructionsRun(int frames, int enemies) {
#ifndef LEVEL_BENCH_CALLGRIND
    std::fprintf(stderr, "bench_level: built without valgrind/callgrind.h (install valgrind and rebuild)\n");
    return 2;
#else
    LevelRun run;
    if (!run.start(enemies)) {
        std::fprintf(stderr, "bench_level: %s\n", run.error.c_str());
        return 1;
    }
    measuredFrames(run, frames);
    std::printf("frames %d enemies %d\n", frames, run.enemies);
    return 0;
#endif
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--instructions") == 0) {
            int frames = i + 1 < argc ? std::atoi(argv[i + 1]) : 0, enemies = 0;
            for (int j = i + 2; j + 1 < argc; ++j)
                if (std::strcmp(argv[j], "--enemies") == 0) enemies = std::atoi(argv[j + 1]);
            if (frames < 1) {
                std::fprintf(stderr, "usage: bench_level --instructions FRAMES [--enemies N]\n");
                return 2;
            }
            return instructionsRun(frames, enemies);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
