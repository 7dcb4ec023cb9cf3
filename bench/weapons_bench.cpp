// Player weapons on a level-sized fixture: a 10,000-triangle ground, 300 static boxes of four
// surface materials and 100 enemy hit boxes, with impact decals pooled per material. Measured: the
// cost of one hitscan shot (ray, surface effects, hit dispatch) against the bare ray cast and a
// direct receiver call on the same rays (the baseline), a shotgun's eight pellets, and whole frames
// of N weapons firing every frame with allocations per frame once warm.
#include "AllocCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/InputController.h"
#include "game/input/InputManager.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/DamageReceivers.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponReloadSystem.h"

using namespace engine;
using namespace game;
namespace fs = std::filesystem;

namespace {

// An enemy: a hit box that takes damage and a health on its root, as the real receivers do.
struct BenchHitBox : Component, GenericHitBoxReceiver {
    float health = 1e9f;
    bool IsHealthAfterDamageGetsZero(float d) override { return health - d <= 0; }
    void ApplyDamage(float d, Vector3) override { health -= d; }
};
FIELDOPS_COMPONENT(BenchHitBox);
struct BenchHealth : Component, IHealth {
    float health = 1e9f;
    float Health() const override { return health; }
    void Health(float v) override { health = v; }
    float MaxHealth() const override { return 1e9f; }
    void MaxHealth(float) override {}
    bool IsAlive() const override { return health > 0; }
    void TakeDamage(float d) override { health -= d; }
};
FIELDOPS_COMPONENT(BenchHealth);

const char* kMaterials[] = {"concrete", "metal", "wood", "dirt"};

std::string effects() {
    std::string s = "[";
    for (const char* m : kMaterials)
        s += std::string(s.size() > 1 ? "," : "") + R"({"SurfaceName": ")" + m +
             R"(", "HitDecal": [{"template": "Decals/)" + m + R"("}]})";
    return s + "]";
}

// A data folder with the level, the weapons and their records; removed at exit.
struct Fixture {
    fs::path dir;
    Fixture() {
        char pattern[] = "/tmp/fieldops-bench-weapons-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        auto write = [&](const std::string& rel, const std::string& text) {
            fs::create_directories((dir / rel).parent_path());
            std::ofstream(dir / rel) << text;
        };
        for (const char* m : kMaterials)
            write(std::string("resources/Decals/") + m + ".json",
                  std::string(R"({"name": "Decal_)") + m + R"(", "components": [{"type": "Decal"}]})");
        write("assets/Ammo.json",
              R"({"type": "RayBullet", "fields": {"damage": 30, "bulletHitEffects": )" + effects() + "}}");
        write(
            "assets/Pellets.json",
            R"({"type": "RayBullet", "fields": {"damage": 12, "numberbullet": 8, "variance": 4, "bulletHitEffects": )" +
                effects() + "}}");
        // Ground: a grid of 50 x 100 quads.
        std::string vertices, triangles;
        const int nx = 51, nz = 101;
        for (int j = 0; j < nz; ++j)
            for (int i = 0; i < nx; ++i)
                vertices += std::string(vertices.empty() ? "" : ",") + "[" + std::to_string(-100 + 4 * i) +
                            "," + std::to_string(0.3 * std::sin(i * 0.7) * std::cos(j * 0.3)) + "," +
                            std::to_string(-100 + 2 * j) + "]";
        for (int j = 0; j + 1 < nz; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
                triangles += std::string(triangles.empty() ? "" : ",") + std::to_string(a) + "," +
                             std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(a) + "," +
                             std::to_string(d) + "," + std::to_string(b);
            }
        std::string objects =
            R"({"name": "Ground", "components": [{"type": "MeshCollider", "fields": {"material": "dirt",
            "vertices": [)" +
            vertices + R"(], "triangles": [)" + triangles + "]}}]}";
        Random rng(16);
        for (int i = 0; i < 300; ++i)
            objects +=
                R"(, {"name": "Box", "transform": {"position": [)" + std::to_string(rng.range(-60.f, 60.f)) +
                "," + std::to_string(rng.range(0.5f, 4.f)) + "," + std::to_string(rng.range(10.f, 80.f)) +
                R"(]}, "components": [{"type": "BoxCollider", "fields": {"size": [2, 2, 2], "material": ")" +
                kMaterials[i % 4] + R"("}}]})";
        for (int i = 0; i < 100; ++i)
            objects +=
                R"(, {"name": "Enemy", "components": [{"type": "BenchHealth"}], "transform": {"position": [)" +
                std::to_string(rng.range(-40.f, 40.f)) + ",1," + std::to_string(rng.range(8.f, 50.f)) +
                R"(]}, "children": [{"name": "HitBox", "tag": "HitBox", "layer": 26, "components": [
                        {"type": "BoxCollider", "fields": {"size": [0.8, 1.8, 0.8], "material": "metal"}},
                        {"type": "BenchHitBox"}]}]})";
        // Levels always carry their controller; the weapons read its auto-fire switch and layer mask.
        objects += R"(, {"name": "GameController", "components": [{"type": "InGameController"}]})";
        write("scenes/Level.json", R"({"objects": [)" + objects + "]}");
        // The weapons: 3 of each 10 with pellets; spread in a fan, aimed into the level.
        std::string weapons;
        for (int i = 0; i < 60; ++i) {
            const bool pellets = i % 10 >= 7;
            weapons += std::string(weapons.empty() ? "" : ",") +
                       R"({"name": "Weapon", "tag": "Weapon", "active": false,
              "transform": {"position": [)" +
                       std::to_string(-30 + i) + R"(, 1.5, 0], "rotation": [2, )" +
                       std::to_string(rng.range(-30.f, 30.f)) + R"(, 0]}, "components": [
              {"type": "WeaponReloadSystem", "fields": {"bulletCount": 1000000, "maxBulletCount": 1000000}},
              {"type": "WeaponAttackSystem", "fields": {"attackPoint": "p)" +
                       std::to_string(i) + R"(", "rayBullet": ")" + (pellets ? "Pellets" : "Ammo") +
                       R"(", "delay": 0.001, "attackRange": 150, "attackImpulse": 1}}],
              "children": [{"id": "p)" +
                       std::to_string(i) + R"(", "name": "AttackPoint"}]})";
        }
        write("scenes/Weapons.json", R"({"objects": [{"name": "Armoury", "children": [)" + weapons + "]}]}");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct Level {
    Fixture files;
    TestWorld world;
    std::vector<WeaponAttackSystem*> weapons;
    Level() {
        Log::setEchoToStderr(false);
        setDataDirectory(files.dir);
        world.makeCurrent();
        Resources& resources = Resources::install(world);
        SceneObject& input = world.createObject("Input");
        input.setActive(false);
        input.addComponent<InputManager>()._dontDestroyOnLoad = true;
        input.setActive(true);
        if (!InputManager::Load(FIELDOPS_BENCH_SOURCE_DIR "/data/input/input_config.xml")) std::abort();
        std::vector<LoadError> errors;
        if (!resources.buildSceneFile("Level", errors) || !resources.buildSceneFile("Weapons", errors)) {
            for (auto& e : errors)
                std::fprintf(stderr, "%s %s %s\n", e.file.c_str(), e.pointer.c_str(), e.reason.c_str());
            std::abort();
        }
        world.createObject("Controller").addComponent<StandaloneController>();
        world.visitAll([&](SceneObject& o) {
            if (auto* w = o.getComponent<WeaponAttackSystem>()) weapons.push_back(w);
            return true;
        });
        world.step(2);
    }
    void arm(int n) {
        for (size_t i = 0; i < weapons.size(); ++i)
            weapons[i]->object().setActive(int(i) < n);
        world.step(2);
    }
};

Level& level() {
    static Level l;
    return l;
}

// One hitscan shot at a time through the attack's ray step: ray, surface effects, dispatch.
void BM_RayShot(benchmark::State& state) {
    Level& l = level();
    l.arm(0);
    std::vector<WeaponAttackSystem*> rifles;
    for (auto* w : l.weapons)
        if (w->rayBullet->numberbullet == 1) rifles.push_back(w);
    for (auto* w : rifles)
        w->RayCastAttack(); // warm: pools made
    size_t i = 0;
    for (auto _ : state) {
        rifles[i]->RayCastAttack();
        i = (i + 1) % rifles.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayShot);

// The baseline: the same rays with no surface effects, only a direct call to the receiver hit.
void BM_RayShotBaseline(benchmark::State& state) {
    Level& l = level();
    std::vector<Transform*> points;
    for (auto* w : l.weapons)
        if (w->rayBullet->numberbullet == 1) points.push_back(w->attackPoint.get());
    RaycastHit hit;
    size_t i = 0;
    float dealt = 0;
    for (auto _ : state) {
        Transform& p = *points[i];
        if (Physics::raycast(p.position(), p.forward(), hit, 150))
            if (auto* box = hit.transform->object().getComponent<GenericHitBoxReceiver>()) {
                box->ApplyDamage(30, hit.transform->forward());
                dealt += 30;
            }
        i = (i + 1) % points.size();
    }
    benchmark::DoNotOptimize(dealt);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayShotBaseline);

void BM_ShotgunShot(benchmark::State& state) {
    Level& l = level();
    std::vector<WeaponAttackSystem*> shotguns;
    for (auto* w : l.weapons)
        if (w->rayBullet->numberbullet > 1) shotguns.push_back(w);
    size_t i = 0;
    for (auto _ : state) {
        shotguns[i]->RayCastAttack();
        i = (i + 1) % shotguns.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShotgunShot);

// Whole frames with N weapons holding the trigger (every weapon fires every frame).
void BM_FrameOfFiringWeapons(benchmark::State& state) {
    Level& l = level();
    l.arm(int(state.range(0)));
    l.world.system<InputSystem>().device().setMouseButton(0, true);
    l.world.step(120); // warm: every decal pool full, every list grown
    long long before = benchalloc::count.load();
    int64_t frames = 0;
    for (auto _ : state) {
        l.world.step();
        ++frames;
    }
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(frames);
    state.counters["weapons"] = double(state.range(0));
    l.world.system<InputSystem>().device().setMouseButton(0, false);
    l.world.step(2);
}
BENCHMARK(BM_FrameOfFiringWeapons)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMicrosecond);

// The same frames with the trigger released: what the rest of the frame costs.
void BM_FrameIdleWeapons(benchmark::State& state) {
    Level& l = level();
    l.arm(int(state.range(0)));
    for (auto _ : state)
        l.world.step();
}
BENCHMARK(BM_FrameIdleWeapons)->Arg(30)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
