// Input: the manager's per-frame cost with the default configuration plus 100 more entries, and
// lookups by logical name through the model and through the facade.
// The counting allocator below pairs malloc with free; GCC cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"
#include "game/input/UInput.h"

namespace {

// Times input updates and lookups by name on a loaded configuration, and counts heap allocations
// alongside. Each benchmark does its setup first, then notes this counter and divides the growth
// over the timed loop by the work done, so setup costs stay out of the figure. The replaced
// operator new at the end of the file feeds the counter from the whole program, library code
// included; it is atomic so that allocations on other threads are counted correctly.
std::atomic<long> g_allocations{0};

const char* kDefaultFile = FIELDOPS_BENCH_SOURCE_DIR "/data/input/input_config.xml";

// 100 entries of every kind beside the defaults.
void addEntries(game::InputModel& m) {
    using engine::KeyCode;
    for (int i = 0; i < 100; ++i) {
        std::string name = "Extra" + std::to_string(i);
        // Twenty entries of each kind. The steps share factors with 5, so some values repeat: case
        // 0 sees only multiples of 5, and its second key is therefore always 48 or 53.
        switch (i % 5) {
        case 0:
            m.CreateDigitalAxis("Default", name, KeyCode(97 + i % 26), KeyCode(48 + i % 10), 3, 3);
            break;
        case 1:
            m.CreateAnalogAxis("Default", name, i % 11, i % 28, 1.5f, 0.2f);
            break;
        case 2:
            m.CreateMouseAxis("Default", name, i % 3, 1);
            break;
        case 3:
            m.CreateAnalogButton("Default", name, i % 11, i % 28);
            break;
        default:
            m.CreateButton("Default", name, KeyCode(282 + i % 15), engine::anyControllerButton(i % 20));
            break;
        }
    }
}

struct ModelSetup {
    engine::InputDevice device;
    game::InputClock clock;
    game::InputModel model;
    ModelSetup() {
        engine::Log::setEchoToStderr(false);
        // The callback captures this and returns the clock by value, so each call sees the clock's
        // current fields. A copied ModelSetup would carry a callback into the original.
        model.attach(&device, [this] { return clock; });
        // Abort rather than time a configuration that did not load.
        if (!model.Load(std::filesystem::path(kDefaultFile))) std::abort();
        addEntries(model);
        device.setKey(engine::KeyCode::W, true);
        device.setAxis("joy_0_axis_0", 0.5f);
    }
    void frame() {
        // The clock moves on before the latch and the update, so both run within the new frame's
        // time.
        clock.realtimeSinceStartup += 1.0 / 60;
        clock.time += 1.0 / 60;
        clock.deltaTime = 1.0f / 60;
        device.beginFrame();
        model.Update();
    }
};

void BM_ManagerFrame(benchmark::State& state) {
    ModelSetup s;
    long before = g_allocations;
    for (auto _ : state) {
        // Only Update runs here, without beginFrame, so the device's latching stays out of this
        // figure.
        s.clock.deltaTime = 1.0f / 60;
        s.clock.realtimeSinceStartup += 1.0 / 60;
        s.model.Update();
    }
    state.counters["entries"] = double(s.model.PlayerOneConfiguration()->axes.size());
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMicrosecond);

// The device latch (keys, 311 axes, touches, touch controls) plus the manager's update.
void BM_DeviceLatchAndManagerFrame(benchmark::State& state) {
    ModelSetup s;
    long before = g_allocations;
    for (auto _ : state)
        s.frame();
    state.counters["allocs/frame"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_DeviceLatchAndManagerFrame)->Unit(benchmark::kMicrosecond);

void BM_ModelLookupByName(benchmark::State& state) {
    ModelSetup s;
    s.frame();
    // Extra57 is one of the added mouse axes, as 57 % 5 is 2.
    const char* names[] = {"Fire", "Horizontal", "Mouse X", "Extra57", "TiltRight"};
    size_t i = 0;
    long before = g_allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.model.GetAxis(names[i], game::PlayerID::One));
        benchmark::DoNotOptimize(s.model.GetButton(names[i], game::PlayerID::One));
        i = (i + 1) % 5;
    }
    // Each pass makes two lookups, so 1000 iterations count as 2000 items and the allocations are
    // divided by 2000.
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["allocs/lookup"] = double(g_allocations - before) / double(2 * state.iterations());
}
BENCHMARK(BM_ModelLookupByName)->Unit(benchmark::kNanosecond);

// Through UInput -> StandaloneController -> InputManager, as gameplay reads it.
void BM_FacadeLookupByName(benchmark::State& state) {
    engine::Log::setEchoToStderr(false);
    engine::TestWorld world;
    world.makeCurrent();
    auto& manager = world.createObject("Input").addComponent<game::InputManager>();
    if (!manager.game::InputModel::Load(std::filesystem::path(kDefaultFile))) std::abort();
    addEntries(manager);
    world.createObject("Controller").addComponent<game::StandaloneController>();
    world.system<engine::InputSystem>().device().setKey(engine::KeyCode::Mouse0, true);
    // One step after the key is set and the components are added, so that the world has run a
    // frame before the first lookup.
    world.step();
    long before = g_allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(game::UInput::GetButton("Fire"));
    state.counters["allocs/lookup"] = double(g_allocations - before) / double(state.iterations());
}
BENCHMARK(BM_FacadeLookupByName)->Unit(benchmark::kNanosecond);

} // namespace

void* operator new(size_t n) {
    ++g_allocations;
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
