// The enemies' frame: N enemies (half squad agents on the navigation mesh taking cover, peeking
// and firing pooled bullets, half machine gunners at posts looking and firing bursts) against a
// player in the open, with perception, navigation and bullets; no animation. The baseline is the
// same world with the same bodies, agents and colliders whose enemy behaviour is switched off, so
// the difference is what the enemies' logic costs. Allocations per frame are counted once warm.
#include <benchmark/benchmark.h>

#include "AllocCounter.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/fx/ObjectPools.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/enemies/MachineGunEnemyController.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/player/common/IHealth.h"
#include "game/squad/BulletScript.h"
#include "game/squad/HealthScript.h"
#include "game/squad/HitBox.h"
#include "game/squad/SquadAgent.h"
#include "game/squad/SquadController.h"

namespace {

using namespace engine;

// The player: a box that takes the damage and never dies.
struct Target : Component, game::IHealth {
    float Health() const override { return 1e9f; }
    void Health(float) override {}
    float MaxHealth() const override { return 1e9f; }
    void MaxHealth(float) override {}
    bool IsAlive() const override { return true; }
    void TakeDamage(float) override {}
    static void describe(Describe<Target>&) {}
};
FIELDOPS_COMPONENT(Target);

SceneObject& make(World& w, const std::string& name, Vector3 p, SceneObject* parent = nullptr) {
    SceneObject& o = w.createObject(name, parent ? &parent->transform() : nullptr);
    o.setActive(false);
    o.transform().setLocalPosition(p);
    return o;
}

struct Setup {
    TestWorld world{1.0f / 60};
    std::vector<Component*> behaviour;

    Setup(int enemies, bool on) {
        Log::setEchoToStderr(false);
        world.makeCurrent();
        rng().seed(5);
        SceneObject& g = make(world, "Ground", {0, -0.5f, 0});
        g.addComponent<BoxCollider>().size = {200, 1, 200};
        g.setActive(true);
        SceneObject& squadObj = make(world, "Squad", {});
        auto& squad = squadObj.addComponent<game::SquadController>();
        squadObj.setActive(true);
        // Rows of crates between the player and the enemies, a cover point behind each.
        for (int i = 0; i < 40; ++i) {
            const Vector3 at(float(i % 10) * 6 - 27, 0.6f, 10 + float(i / 10) * 6);
            SceneObject& c = make(world, "Crate", at);
            c.addComponent<BoxCollider>().size = {2.4f, 1.2f, 1};
            c.setActive(true);
            SceneObject& cover = make(world, "Cover", at + Vector3(0, -0.6f, 0.9f));
            cover.setActive(true);
            squad.coverPoints.push_back(Ref<Transform>(&cover.transform()));
        }
        squad.InitCovers(0);
        SceneObject& player = make(world, "Player", {0, 0.9f, -10});
        player.setTag("Player");
        player.addComponent<BoxCollider>().size = {0.6f, 1.8f, 0.6f};
        player.addComponent<Target>();
        player.setActive(true);
        SceneObject& bullet = make(world, "Bullet", {});
        bullet.addComponent<game::BulletScript>().speed = 90;
        // Sized for the peak a hundred enemies keep in the air (gunners: 4 a second for 2 s each), so
        // the pool never has to grow once warm.
        auto& pools = world.system<ObjectPools>();
        pools.createPool(bullet, 1000, "Bullet_MachineGun2");
        // Each member is created at its first activation and first runs a frame later: cycle the
        // pool once, as a level's loading would, so first uses are not counted as frame work.
        std::vector<SceneObject*> cycled;
        while (SceneObject* b = pools.idleCount("Bullet_MachineGun2") > 0
                                    ? pools.take("Bullet_MachineGun2", {0, -50, 0}, Quaternion::identity())
                                    : nullptr)
            cycled.push_back(b);
        world.step(); // their first run
        for (SceneObject* b : cycled)
            pools.giveBack(*b);
        for (int i = 0; i < enemies; ++i) {
            const Vector3 at(float(i % 20) * 3 - 28, 0, 40 + float(i / 20) * 3);
            if (i % 2 == 0) {
                SceneObject& a = make(world, "Agent", at);
                a.transform().setRotation(Quaternion::euler(0, 180, 0));
                auto& nav = a.addComponent<NavMeshAgent>();
                nav.radius = 0.35f;
                a.addComponent<game::HealthScript>();
                auto& agent = a.addComponent<game::SquadAgent>();
                agent.sightRange = 80;
                agent.hearingRange = 200;
                for (float y : {0.9f, 1.3f, 1.7f}) {
                    SceneObject& part = make(world, "Part", {0, y, 0}, &a);
                    part.addComponent<BoxCollider>().size = {0.4f, 0.4f, 0.3f};
                    part.addComponent<Rigidbody>().isKinematic = true;
                    part.addComponent<game::HitBox>();
                    part.setActive(true);
                }
                a.setActive(true);
                behaviour.push_back(&agent);
            } else {
                SceneObject& s = make(world, "Gunner", at);
                s.addComponent<game::MachineGunEnemyHealth>();
                SceneObject& gun = make(world, "Gun", {0, 1.3f, 0.5f}, &s);
                SceneObject& eye = make(world, "Sight", {0, 0, 0.5f}, &gun);
                eye.setActive(true);
                auto& c = gun.addComponent<game::MachineGunEnemyController>();
                c.enemySightTransform = Ref<Transform>(&eye.transform());
                c.playerLayer = -5;
                c.sightLayer = -5;
                c.detectionRange = 80;
                gun.setActive(true);
                for (float y : {0.9f, 1.6f}) {
                    SceneObject& part = make(world, "Part", {0, y, 0}, &s);
                    part.addComponent<BoxCollider>().size = {0.4f, 0.5f, 0.3f};
                    part.addComponent<Rigidbody>().isKinematic = true;
                    part.addComponent<game::MachineGunEnemyLocationDamage>();
                    part.setActive(true);
                }
                s.setActive(true);
                behaviour.push_back(&c);
            }
        }
        if (!on)
            for (Component* c : behaviour)
                c->setEnabled(false);
        else
            squad.AlertAllEnemies();
        // Warm: the mesh is built, agents have run to cover and fire, the pool is in use.
        world.step(600);
    }
};

void run(benchmark::State& state, bool on) {
    Setup s(int(state.range(0)), on);
    long long frames = 0;
    int shots = 0;
    const long long before = benchalloc::count.load();
    for (auto _ : state) {
        s.world.step();
        ++frames;
    }
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(frames);
    for (Component* c : s.behaviour)
        if (auto* a = dynamic_cast<game::SquadAgent*>(c)) shots += a->shotsFired;
    state.counters["agentShots"] = shots;
    state.counters["bulletsOut"] = s.world.system<ObjectPools>().takenCount("Bullet_MachineGun2");
}

void BM_EnemiesFrame(benchmark::State& state) {
    run(state, true);
}
void BM_BaselineFrame(benchmark::State& state) {
    run(state, false);
}

} // namespace

BENCHMARK(BM_BaselineFrame)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnemiesFrame)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
