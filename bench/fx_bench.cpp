// Shot effects from the shipped presets, pooled: every shot a muzzle flash with its light at a
// moving muzzle, a tracer to where it lands and an impact (burst and hole) on the ground, at 1, 4
// and 16 shots a frame, frames of 20 ms. Measured once the pools are warm: the cost of a frame and
// its allocations against the same world stepping with no shots (the baseline), so cost per shot
// is the difference over the shots; and one grenade blast a second (fireball, smoke, sparks,
// light, scorch) among them. The baseline for pooling: the same effects as fresh copies that
// destroy themselves when done (marks pooled in both).
#include "AllocCounter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

struct Range {
    TestWorld world{0.02f};
    SceneObject* muzzleFlash = nullptr;
    SceneObject* tracer = nullptr;
    SceneObject* impact = nullptr;
    SceneObject* blast = nullptr;
    Transform* muzzle = nullptr;
    Transform* ground = nullptr;
    int frame = 0;

    Range() {
        Log::setEchoToStderr(false);
        setDataDirectory(FIELDOPS_BENCH_SOURCE_DIR "/data");
        world.makeCurrent();
        Resources::install(world);
        auto& res = world.system<Resources>();
        muzzleFlash = res.loadTemplate("Effects/MuzzleFlash");
        tracer = res.loadTemplate("Effects/Tracer");
        impact = res.loadTemplate("Weapons/Impacts/Concrete");
        blast = res.loadTemplate("Weapons/Projectiles/Explosion");
        if (!muzzleFlash || !tracer || !impact || !blast) {
            std::fprintf(stderr, "the effect presets do not load from %s\n",
                         FIELDOPS_BENCH_SOURCE_DIR "/data");
            std::abort();
        }
        SceneObject& g = world.createObject("Ground");
        g.transform().setPosition({0, -0.5f, 0});
        g.transform().setLocalScale({200, 1, 200});
        g.addComponent<BoxCollider>().material = "concrete";
        ground = &g.transform();
        SceneObject& gun = world.createObject("Gun");
        gun.transform().setPosition({0, 1.5f, 0});
        muzzle = &world.createObject("Muzzle", &gun.transform()).transform();
        muzzle->setLocalPosition({0, 0, 0.8f});
        world.step();
    }

    // Pooled, or (the baseline) every effect a fresh copy that destroys itself when done.
    void frameOfShots(int shots, bool pooled = true) {
        Transform& gun = *muzzle->parent();
        gun.setEulerAngles({8, float(frame % 90) - 45, 0});
        for (int i = 0; i < shots; ++i) {
            const Vector3 from = muzzle->position();
            // Where the round lands: spread over the ground ahead.
            const Vector3 at(float((frame * 7 + i * 13) % 40) - 20, 0, 10 + float((frame + i * 5) % 30));
            if (pooled) {
                spawnEffect(world, *muzzleFlash, from, muzzle->rotation(), muzzle);
                spawnTracer(world, *tracer, from, at);
            } else {
                world.spawn(*muzzleFlash, from, muzzle->rotation())
                    .getComponent<PooledEffect>()
                    ->follow(muzzle);
                SceneObject& t = world.spawn(*tracer, from, Quaternion::lookRotation(at - from));
                t.getComponent<Tracer>()->launch(from, at);
            }
            placeMark(world, *impact, at, Quaternion::lookRotation({0, 1, 0}), ground, 48);
        }
        if (shots > 0 && frame % 50 == 0) {
            const Vector3 at(float(frame % 20) - 10, 0.1f, 20);
            if (pooled)
                spawnEffect(world, *blast, at, Quaternion::identity());
            else
                world.spawn(*blast, at, Quaternion::identity());
        }
        world.step();
        ++frame;
    }
};

void run(benchmark::State& state, bool pooled) {
    Range range;
    const int shots = int(state.range(0));
    // Warm: every pool filled to its cap and each member's first run done.
    for (int i = 0; i < 600; ++i)
        range.frameOfShots(shots, pooled);
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        range.frameOfShots(shots, pooled);
        allocs += benchalloc::count.load() - before;
    }
    auto& pools = range.world.system<ObjectPools>();
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
    state.counters["flashes_out"] = pools.takenCount("Effect MuzzleFlash");
    state.counters["tracers_out"] = pools.takenCount("Effect Tracer");
    state.counters["marks"] = pools.takenCount("ImpactConcrete");
    state.counters["allocs/shot"] = shots ? double(allocs) / double(state.iterations()) / shots : 0.0;
}

void Shots(benchmark::State& state) {
    run(state, true);
}
void ShotsCopied(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(Shots)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShotsCopied)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
