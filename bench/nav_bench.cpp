// Navigation on a level-sized mesh: a 200 x 200 floor with 150 blocks on it, 100 agents that pick a
// new destination every second (staggered), and carving obstacles moved now and then. Each frame's
// update is timed on its own, so the worst frame is known as well as the mean: by the wall clock and
// by the thread's own processor time, which a loaded machine's preemptions do not inflate.
#include "engine/core/Random.h"
#include "engine/nav/NavSpace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace engine;

namespace {

constexpr float kHalf = 100;
constexpr int kBlocks = 150;
constexpr int kAgents = 100;
constexpr float kDt = 1.0f / 60;

TriangleMesh levelMesh() {
    TriangleMesh m;
    appendBox(m, {{0, -0.5f, 0}, {}}, {kHalf, 0.5f, kHalf});
    Random rng(5);
    for (int i = 0; i < kBlocks; ++i) {
        Vector3 h(rng.range(0.5f, 6.0f), rng.range(0.5f, 2.0f), rng.range(0.5f, 6.0f));
        Vector3 at(rng.range(-90.0f, 90.0f), h.y, rng.range(-90.0f, 90.0f));
        appendBox(m, {at, Quaternion::euler(0, rng.range(0.0f, 90.0f), 0)}, h);
    }
    return m;
}

Vector3 somewhere(NavSpace& nav, Random& rng) {
    Vector3 out;
    for (int tries = 0; tries < 20; ++tries)
        if (nav.samplePosition({rng.range(-95.0f, 95.0f), 0, rng.range(-95.0f, 95.0f)}, 2, out)) return out;
    return {};
}

struct Level {
    NavSpace nav;
    std::vector<NavAgentId> agents;
    Random rng{9};
    double buildMs = 0;
    Level() {
        TriangleMesh mesh = levelMesh();
        auto t0 = std::chrono::steady_clock::now();
        std::string error;
        if (!nav.build(mesh, {}, &error)) std::fprintf(stderr, "build failed: %s\n", error.c_str());
        buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        for (int i = 0; i < kAgents; ++i) {
            NavAgentId a = nav.addAgent(somewhere(nav, rng), {});
            nav.setDestination(a, somewhere(nav, rng));
            agents.push_back(a);
        }
        for (int i = 0; i < 60; ++i)
            nav.update(kDt);
    }
    // Every agent repaths once a second, a few of them each frame.
    void repath(int frame) {
        for (size_t i = static_cast<size_t>(frame % 60); i < agents.size(); i += 60)
            nav.setDestination(agents[i], somewhere(nav, rng));
    }
};

double threadMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) * 1e-3;
}

// One frame's update, timed both ways.
struct FrameClock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = threadMicros();
    double wallUs() const {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuUs() const { return threadMicros() - cpu; }
};

struct FrameTimes {
    std::vector<double> us, cpuUs;
    void add(const FrameClock& c) {
        us.push_back(c.wallUs());
        cpuUs.push_back(c.cpuUs());
    }
    static void report(benchmark::State& state, const std::string& p, const std::vector<double>& values) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : values)
            sum += v;
        state.counters[p + "mean_us"] = sum / double(values.size());
        state.counters[p + "p99_us"] = sorted[sorted.size() * 99 / 100];
        state.counters[p + "max_us"] = sorted.back();
    }
    void report(benchmark::State& state, const char* prefix) const {
        report(state, prefix, us);
        report(state, std::string(prefix) + "cpu_", cpuUs);
    }
};

// 100 agents walking and repathing; no obstacle changes.
void BM_Frame100AgentsRepathing(benchmark::State& state) {
    Level level;
    FrameTimes frames;
    int frame = 0;
    for (auto _ : state) {
        level.repath(frame++);
        FrameClock clock;
        level.nav.update(kDt);
        frames.add(clock);
    }
    frames.report(state, "");
    state.counters["build_ms"] = level.buildMs;
    state.counters["tiles"] = level.nav.tileCount();
}

// The same, with 20 carving obstacles of which one is moved somewhere else every half second: each
// comes to rest, carves its tiles, and the tiles of its old place are rebuilt.
void BM_Frame100AgentsObstaclesMoving(benchmark::State& state) {
    Level level;
    std::vector<NavObstacleId> obstacles;
    Random rng(13);
    for (int i = 0; i < 20; ++i)
        obstacles.push_back(
            level.nav.addObstacle({somewhere(level.nav, rng) + Vector3(0, 1, 0), {1, 1, 1}, {}}, true));
    for (int i = 0; i < 60; ++i)
        level.nav.update(kDt);
    FrameTimes all, changing;
    int frame = 0, rebuildsBefore = level.nav.tileRebuildCount();
    for (auto _ : state) {
        level.repath(frame);
        if (frame % 30 == 0) {
            NavObstacleId o = obstacles[static_cast<size_t>(frame / 30) % obstacles.size()];
            level.nav.setObstacle(o, {somewhere(level.nav, rng) + Vector3(0, 1, 0), {1.5f, 1, 0.75f}, {}},
                                  true);
        }
        ++frame;
        int before = level.nav.tileRebuildCount();
        FrameClock clock;
        level.nav.update(kDt);
        all.add(clock);
        if (level.nav.tileRebuildCount() != before) changing.add(clock);
    }
    all.report(state, "");
    if (!changing.us.empty()) changing.report(state, "rebuild_");
    state.counters["tiles_rebuilt"] = level.nav.tileRebuildCount() - rebuildsBefore;
    state.counters["tiles"] = level.nav.tileCount();
}

} // namespace

BENCHMARK(BM_Frame100AgentsRepathing)->Iterations(1200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame100AgentsObstaclesMoving)->Iterations(1800)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
