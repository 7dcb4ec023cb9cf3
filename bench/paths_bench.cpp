// 1,000 objects following curved paths: the cost of a frame, and the heap allocations it makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "engine/scene/World.h"
#include "engine/tween/PathTween.h"
#include "game/paths/PathManager.h"
#include "game/paths/splineMove.h"

using namespace engine;
using namespace game;

namespace {
constexpr int kObjects = 1000;
constexpr int kPaths = 20;

// A wavy ring of `n` points, different for each path.
std::vector<Vector3> ringPoints(int path, int n) {
    std::vector<Vector3> points;
    for (int i = 0; i < n; ++i) {
        float a = 2 * kPi * float(i) / float(n);
        float r = 20 + 5 * std::sin(float(path + 3 * i));
        points.push_back(
            {float(path) * 50 + r * std::cos(a), 3 + std::sin(float(i + path)), r * std::sin(a)});
    }
    return points;
}

// Path tweens alone: Catmull-Rom, facing along the path, half closed loops and half yoyos.
void BM_PathTweens1000(benchmark::State& state) {
    TestWorld world;
    TweenSystem& tweens = world.system<TweenSystem>();
    for (int i = 0; i < kObjects; ++i) {
        Transform& t = world.createObject("o").transform();
        PathOptions o;
        o.closed = i % 2 == 0;
        o.speedBased = true;
        PathTween tween = tweenPath(tweens, t, ringPoints(i % kPaths, 8), 6.0f + float(i % 7), o);
        tween.setLoops(-1, o.closed ? LoopType::Restart : LoopType::Yoyo).onWaypointChange([](int) {});
    }
    world.step();
    world.step();
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        world.step();
        allocs += benchalloc::count.load() - before;
    }
    state.counters["tweens"] = tweens.activeCount();
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_PathTweens1000)->Unit(benchmark::kMicrosecond);

// The game's followers on shared paths, with every loop kind that goes on forever.
void BM_Followers1000(benchmark::State& state) {
    TestWorld world;
    std::vector<PathManager*> paths;
    for (int p = 0; p < kPaths; ++p) {
        SceneObject& holder = world.createObject("Path" + std::to_string(p));
        for (const Vector3& at : ringPoints(p, 8))
            world.createObject("W", &holder.transform()).transform().setPosition(at);
        paths.push_back(&holder.addComponent<PathManager>());
    }
    const splineMove::LoopType kinds[] = {splineMove::LoopType::loop, splineMove::LoopType::pingPong,
                                          splineMove::LoopType::yoyo, splineMove::LoopType::random};
    for (int i = 0; i < kObjects; ++i) {
        auto& move = world.createObject("Follower").addComponent<splineMove>();
        move.pathContainer = paths[size_t(i % kPaths)];
        move.loopType = kinds[i % 4];
        move.closeLoop = move.loopType == splineMove::LoopType::loop;
        move.speed = 6.0f + float(i % 7);
        move.startPoint = i % 8;
        move.StartMove();
    }
    world.step();
    world.step();
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        world.step();
        allocs += benchalloc::count.load() - before;
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_Followers1000)->Unit(benchmark::kMicrosecond);

// The same frame with the objects but no movement, to read the paths' share.
void BM_EmptyFrame1000Objects(benchmark::State& state) {
    TestWorld world;
    world.system<TweenSystem>();
    for (int i = 0; i < kObjects; ++i)
        world.createObject("o");
    world.step();
    for (auto _ : state)
        world.step();
}
BENCHMARK(BM_EmptyFrame1000Objects)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
