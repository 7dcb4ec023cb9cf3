#pragma once
// A world with the game's input configuration, a recording sound device and a data folder of its
// own, plus stand-ins for the components of other subsystems the weapons talk to, and test
// receivers that log every damage call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../data/TempData.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/DamageReceivers.h"

namespace weaponstest {

// Every receiver call, in order: "Kind.Op(args)@object".
std::vector<std::string>& calls();
std::string fmt(float v);
std::string fmt(engine::Vector3 v);

// Receivers: `kills` answers the zero-health question.
struct TestSquadHitBox : engine::Component, game::SquadHitBoxReceiver {
    bool kills = false;
    bool IsHealthAfterDamageGetsZero(float d) override;
    void ApplyDamage(float d, engine::Vector3 dir) override;
    static void describe(engine::Describe<TestSquadHitBox>& d);
};
struct TestGenericHealth : engine::Component, game::GenericHealthReceiver {
    void ApplyDamage(float d) override;
};
struct TestLocationDamage : engine::Component, game::LocationDamageReceiver {
    void ApplyDamage(float d, engine::Vector3 dir, engine::Vector3 pos, bool isPlayer,
                     bool isExplosion) override;
};
struct TestHeliController : engine::Component, game::HeliControllerReceiver {
    bool kills = false;
    int killAnswers = -1; // how many questions answer `kills` before the answer turns to no; -1 all
    bool IsHealthAfterDamageGetsZero(float d) override;
    void ApplyDamage(float d, engine::Vector3 pos) override;
    static void describe(engine::Describe<TestHeliController>& d);
};
struct TestHeliHealth : engine::Component, game::HeliHealthReceiver {
    void ApplyDamage() override;
};
struct TestDrone : engine::Component, game::DroneReceiver {
    void ApplyDamage(float d, engine::Vector3 pos) override;
};
struct TestGenericHitBox : engine::Component, game::GenericHitBoxReceiver {
    bool kills = false;
    bool IsHealthAfterDamageGetsZero(float d) override;
    void ApplyDamage(float d, engine::Vector3 pos) override;
    static void describe(engine::Describe<TestGenericHitBox>& d);
};
struct TestHealth : engine::Component, game::IHealth {
    float health = 100, maxHealth = 100;
    float Health() const override { return health; }
    void Health(float v) override { health = v; }
    float MaxHealth() const override { return maxHealth; }
    void MaxHealth(float v) override { maxHealth = v; }
    bool IsAlive() const override { return health > 0; }
    void TakeDamage(float d) override;
};

// Stand-ins for the components of later subsystems, found by type and operation name.
struct BulletSimulationScript : engine::Component {
    float minBulletTimeDistance = 20;
    std::vector<std::string> fired;
    void FireBullet(engine::SceneObject* barrel);
    float MinBulletTimeDistance() const { return minBulletTimeDistance; }
    static void describe(engine::Describe<BulletSimulationScript>& d);
};

struct WeaponsFixture : ::testing::Test {
    TempData data;
    std::unique_ptr<engine::TestWorld> world;
    engine::RecordingAudioDevice* audio = nullptr;
    engine::LogCapture log;

    void SetUp() override;
    void TearDown() override;
    // A world at this frame time with the data written so far.
    void start(float frameTime = 1.0f / 60.0f);
    // Loads data/scenes/<name>.json (written with data.write) now.
    void load(const std::string& name);
    engine::SceneObject& at(const std::string& path);
    template <class T>
    T& get(const std::string& path) {
        T* c = at(path).getComponent<T>();
        if (!c) throw std::runtime_error("no component on " + path);
        return *c;
    }
    engine::InputDevice& device() { return world->system<engine::InputSystem>().device(); }
    void fire(bool down) { device().setMouseButton(0, down); }
    void key(engine::KeyCode k, bool down) { device().setKey(k, down); }
    // One-shot sounds of that clip played so far.
    int played(const std::string& clip) const;
    void step(int frames = 1) { world->step(frames); }
};

// The standard weapon assets: a rifle, a shotgun and a pistol in two groups.
void writeWeaponAssets(const TempData& data);

} // namespace weaponstest
