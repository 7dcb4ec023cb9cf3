// The player's frame: look, movement on the capsule, head bob, footsteps and the aim assist's
// casts, walking a level of N static crates with M hit boxes about. The baseline moves the same
// capsule the same way with a bare component (one move and one ground ray per step), so the
// difference is what the player's own behaviour costs. Allocations per frame are counted.
#include <benchmark/benchmark.h>

#include "AllocCounter.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/World.h"
#include "game/input/InputController.h"
#include "game/input/InputManager.h"
#include "game/player/AimAssistScript.h"
#include "game/player/FPController.h"

namespace {

using engine::Vector3;

// The baseline: the same capsule walked forward with the same steps, nothing else.
struct BareWalker : engine::Component {
    engine::CharacterController* capsule = nullptr;
    void onFixedUpdate() override {
        engine::RaycastHit hit;
        engine::Physics::raycast(transform().position(), Vector3::down(), hit);
        capsule->Move(Vector3(0, -0.2f, 0.08f));
    }
};

void level(engine::World& world, int crates, int hitBoxes) {
    engine::SceneObject& g = world.createObject("Ground");
    g.transform().setPosition({0, -0.5f, 0});
    auto& box = g.addComponent<engine::BoxCollider>();
    box.size = {400, 1, 400};
    box.material = "Dirt";
    for (int i = 0; i < crates + hitBoxes; ++i) {
        engine::SceneObject& c = world.createObject(i < crates ? "Crate" : "Enemy");
        // Rows off the player's path, spread along it.
        c.transform().setPosition({(i % 2 ? 3.0f : -3.0f) + float(i % 7), 0.5f, float(i / 2 % 150)});
        c.addComponent<engine::BoxCollider>();
        if (i >= crates) c.setTag("HitBox");
    }
}

struct Setup {
    engine::TestWorld world{1.0f / 50};
    Setup(bool player, int crates, int hitBoxes) {
        engine::Log::setEchoToStderr(false);
        world.makeCurrent();
        game::Singleton<game::InputController>::ResetSingletonState();
        engine::SceneObject& input = world.createObject("Input");
        input.setActive(false);
        input.addComponent<game::InputManager>();
        input.setActive(true);
        game::InputManager::Load(FIELDOPS_SOURCE_DIR "/data/input/input_config.xml");
        world.createObject("Controller").addComponent<game::StandaloneController>();
        level(world, crates, hitBoxes);
        engine::SceneObject& root = world.createObject("Player");
        root.setActive(false);
        root.transform().setPosition({0, 1.01f, 0});
        auto& capsule = root.addComponent<engine::CharacterController>();
        capsule.radius = 0.4f;
        if (player) {
            auto& fp = root.addComponent<game::FPController>();
            engine::SceneObject& cam = world.createObject("Camera", &root.transform());
            cam.transform().setLocalPosition({0, 0.7f, 0});
            fp.m_Camera = &cam.addComponent<engine::Camera>();
            fp.m_FovKick.IncreaseCurve = engine::AnimationCurve::linear(0, 0, 1, 1);
            fp.surfaceList = {{"Dirt", {}}};
            auto& assist = root.addComponent<game::AimAssistScript>();
            assist.cameraCenter = &cam;
        } else {
            root.addComponent<BareWalker>().capsule = &capsule;
        }
        root.setActive(true);
        world.system<engine::InputSystem>().device().setKey(engine::KeyCode::W, true);
        world.step(10);
    }
};

void run(benchmark::State& state, bool player) {
    Setup s(player, int(state.range(0)), int(state.range(1)));
    long long frames = 0;
    const long long before = benchalloc::count.load();
    for (auto _ : state) {
        s.world.step();
        ++frames;
    }
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(frames);
}

void BM_PlayerFrame(benchmark::State& state) { run(state, true); }
void BM_BaselineFrame(benchmark::State& state) { run(state, false); }

} // namespace

BENCHMARK(BM_BaselineFrame)->Args({0, 0})->Args({300, 30})->Args({3000, 300})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayerFrame)->Args({0, 0})->Args({300, 30})->Args({3000, 300})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
