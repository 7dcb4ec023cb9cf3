// 1,000 running tweens per frame, and the heap allocations a frame makes.
#include <benchmark/benchmark.h>

#include "AllocCounter.h"
#include "engine/tween/TweenSystem.h"

using namespace engine;

namespace {
// Keep this a multiple of four: every fourth tween writes its own slot of values, which holds
// kTweens / 4 floats. For i = 999, i / 4 is 249, the last of the 250 slots.
constexpr int kTweens = 1000;

void BM_Tweens1000(benchmark::State& state) {
    TestWorld world;
    TweenSystem& tweens = world.system<TweenSystem>();
    float values[kTweens / 4] = {};
    for (int i = 0; i < kTweens; ++i) {
        Transform& t = world.createObject("o").transform();
        switch (i % 4) {
        case 0:
            tweens.position(t, {float(i), 1, 2}, 1.5f).setEase(Ease::InOutSine).setLoops(-1, LoopType::Yoyo);
            break;
        case 1:
            tweens.scale(t, {2, 2, 2}, 0.7f).setEase(Ease::OutBack).setLoops(-1);
            break;
        case 2:
            tweens.localEulerAngles(t, {0, 360, 0}, 2).setEase(Ease::Linear).setLoops(-1);
            break;
        default:
            float* v = &values[i / 4];
            tweens
                .value(
                    0.0f, 1.0f, 0.9f, [v](float x) { *v = x; }, t)
                .setLoops(-1, LoopType::Yoyo)
                .onUpdate([] {});
            break;
        }
    }
    // Two frames run before the timed loop, so one-time work of the first frames is not counted as
    // the cost of a steady one.
    world.step();
    world.step();
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        world.step();
        allocs += benchalloc::count.load() - before;
    }
    benchmark::DoNotOptimize(values);
    // Read after the run: a figure below 1000 would show that some tweens ended and the later
    // frames measured less.
    state.counters["tweens"] = tweens.activeCount();
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_Tweens1000)->Unit(benchmark::kMicrosecond);

// The same frame with no tweens, to read the tweens' share.
void BM_EmptyFrame1000Objects(benchmark::State& state) {
    TestWorld world;
    // Requested as in BM_Tweens1000 though the result is unused, so the two worlds differ in their
    // tweens and not in the systems asked for.
    world.system<TweenSystem>();
    for (int i = 0; i < kTweens; ++i)
        world.createObject("o");
    world.step();
    for (auto _ : state)
        world.step();
}
BENCHMARK(BM_EmptyFrame1000Objects)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
