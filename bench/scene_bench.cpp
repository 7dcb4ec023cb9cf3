// Frame dispatch of the scene layer against a plain loop of virtual calls, and routine resumption.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AllocCounter.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {
volatile float g_sink = 0;

template <int N>
struct Mover : Component {
    float value = N;
    void onUpdate() override { value = value * 0.999f + 1.0f; }
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void update() = 0;
};
template <int N>
struct PlainMover : PlainBase {
    float value = N;
    void update() override { value = value * 0.999f + 1.0f; }
};

void BM_SceneDispatch(benchmark::State& state) {
    const int kComponents = int(state.range(0));
    TestWorld world;
    for (int i = 0; i < kComponents / 4; ++i) {
        SceneObject& o = world.createObject("o");
        o.addComponent<Mover<0>>();
        o.addComponent<Mover<1>>();
        o.addComponent<Mover<2>>();
        o.addComponent<Mover<3>>();
    }
    world.step();                 // first run
    world.time().setTimeScale(0); // no physics steps: the frame is the dispatch
    long long before = benchalloc::count.load();
    for (auto _ : state)
        world.step();
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_SceneDispatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state) {
    const int kComponents = int(state.range(0));
    // Pooled per type, as a hand-written engine would keep them.
    std::vector<std::unique_ptr<PlainBase>> pools[4];
    for (int i = 0; i < kComponents / 4; ++i) {
        pools[0].push_back(std::make_unique<PlainMover<0>>());
        pools[1].push_back(std::make_unique<PlainMover<1>>());
        pools[2].push_back(std::make_unique<PlainMover<2>>());
        pools[3].push_back(std::make_unique<PlainMover<3>>());
    }
    for (auto _ : state) {
        for (auto& pool : pools)
            for (auto& p : pool)
                p->update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Creating objects with a component each and running the frame that first starts them, per
// component; four types interleaved, so inserts into the per-type pass lists land in the middle.
void BM_CreateAndStart(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<TestWorld>();
        world->time().setTimeScale(0);
        state.ResumeTiming();
        for (int i = 0; i < n / 4; ++i) {
            world->createObject("a").addComponent<Mover<3>>();
            world->createObject("b").addComponent<Mover<2>>();
            world->createObject("c").addComponent<Mover<1>>();
            world->createObject("d").addComponent<Mover<0>>();
        }
        world->step();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["per_component"] = benchmark::Counter(
        double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateAndStart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Destroys n objects (under one parent, or as roots) one after another from the front: the worst
// case for a search from the front and a shift of the rest.
void destroyEach(benchmark::State& state, bool underOneParent) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<TestWorld>();
        Transform* parent = underOneParent ? &world->createObject("parent").transform() : nullptr;
        std::vector<SceneObject*> objects;
        for (int i = 0; i < n; ++i)
            objects.push_back(&world->createObject("o", parent));
        state.ResumeTiming();
        for (SceneObject* o : objects)
            world->destroyImmediate(*o);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Destroying root objects one frame after another: each removal from the scene's roots.
void BM_DestroyRoots(benchmark::State& state) {
    destroyEach(state, false);
}
BENCHMARK(BM_DestroyRoots)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Destroying the children of one parent one after another: each removal from its children.
void BM_DestroyChildren(benchmark::State& state) {
    destroyEach(state, true);
}
BENCHMARK(BM_DestroyChildren)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

struct Waiter : Component {
    int resumes = 0;
    Routine loop() {
        while (true) {
            ++resumes;
            co_await nextFrame();
        }
    }
};

void BM_RoutinesResumedPerFrame(benchmark::State& state) {
    TestWorld world;
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        auto& w = world.createObject("w").addComponent<Waiter>();
        w.startRoutine(w.loop());
    }
    world.time().setTimeScale(0);
    world.step();
    long long before = benchalloc::count.load();
    for (auto _ : state)
        world.step();
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RoutinesResumedPerFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct TimedWaiter : Component {
    Routine sleep() { co_await wait(1e9f); }
};

void BM_WaitingRoutinesPerFrame(benchmark::State& state) {
    // 10,000 routines that do not resume: the cost of checking them each frame.
    TestWorld world;
    for (int i = 0; i < 10000; ++i) {
        auto& w = world.createObject("w").addComponent<TimedWaiter>();
        w.startRoutine(w.sleep());
    }
    world.step();
    for (auto _ : state)
        world.step();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_WaitingRoutinesPerFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
