// Pooled effects: a flash and its light play out and go back to the pool, flashes follow their
// muzzle, tracers fly to where the shot lands, blasts lay capped marks at their own size.
#include "engine/fx/PooledEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/fx/ObjectPools.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/view/Light.h"
#include "engine/view/ParticleSystem.h"

using namespace engine;

namespace {

struct Effects : ::testing::Test {
    TestWorld world{0.02f};
    ObjectPools& pools() { return world.system<ObjectPools>(); }
    void SetUp() override {
        Log::setEchoToStderr(false);
        world.makeCurrent();
    }
    void TearDown() override { Log::setEchoToStderr(true); }

    // A flash: a burst of particles living `life` seconds and a light faded over `lightTime`.
    SceneObject& flashPreset(const char* name, float life = 0.2f, float lightTime = 0.1f, int cap = 4) {
        SceneObject& root = world.createObject(name);
        auto& effect = root.addComponent<PooledEffect>();
        effect.poolSize = 1;
        effect.poolCap = cap;
        effect.lightIntensity = 4;
        effect.lightDuration = lightTime;
        SceneObject& sparks = world.createObject("Sparks", &root.transform());
        auto& p = sparks.addComponent<ParticleSystem>();
        p.looping = false;
        p.duration = 0.02f;
        p.emissionRate = 0;
        p.burstCount = 5;
        p.startLifetime = life;
        p.seed = 7;
        SceneObject& lamp = world.createObject("Light", &root.transform());
        Light& l = lamp.addComponent<Light>();
        l.type = LightType::Point;
        effect.light = Ref<Light>(&l);
        root.setActive(false); // a template
        return root;
    }
    SceneObject& ground(Vector3 scale) {
        SceneObject& g = world.createObject("Ground");
        g.transform().setPosition({0, -0.5f, 0});
        g.transform().setLocalScale(scale);
        g.addComponent<BoxCollider>();
        return g;
    }
};

} // namespace

TEST_F(Effects, AFlashAndItsLightPlayOutAndGoBackToThePool) {
    SceneObject& preset = flashPreset("Flash");
    SceneObject* copy = spawnEffect(world, preset, {1, 2, 3}, Quaternion::identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().position(), Vector3(1, 2, 3));
    EXPECT_EQ(pools().takenCount("Flash"), 1);
    Light* light = copy->transform().find("Light")->object().getComponent<Light>();
    ParticleSystem* sparks = copy->transform().find("Sparks")->object().getComponent<ParticleSystem>();
    world.step();
    EXPECT_TRUE(light->enabled());
    EXPECT_EQ(sparks->particleCount(), 5);
    // The light fades every frame until it goes out at its duration.
    float last = light->intensity;
    EXPECT_GT(last, 0);
    EXPECT_LE(last, 4);
    world.step(3);
    EXPECT_LT(light->intensity, last);
    world.step(2);
    EXPECT_FALSE(light->enabled());
    EXPECT_EQ(pools().takenCount("Flash"), 1); // its sparks still fly
    world.step(6);
    EXPECT_EQ(pools().takenCount("Flash"), 0);
    EXPECT_EQ(pools().idleCount("Flash"), 1);
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(sparks->particleCount(), 0);

    // Taken again, it plays again from the start.
    EXPECT_EQ(spawnEffect(world, preset, {0, 0, 0}, Quaternion::identity()), copy);
    world.step();
    EXPECT_TRUE(light->enabled());
    EXPECT_EQ(sparks->particleCount(), 5);
}

TEST_F(Effects, AMarkThatStaysSwitchesItsBurstOffOncePlayed) {
    SceneObject& preset = flashPreset("Hole", 0.1f, 0.05f, 2);
    preset.getComponent<PooledEffect>()->stays = true;
    SceneObject* first = spawnEffect(world, preset, {0, 0, 0}, Quaternion::identity());
    ParticleSystem* burst = first->transform().find("Sparks")->object().getComponent<ParticleSystem>();
    world.step(10);
    // Still out of the pool, its burst no longer updated or drawn.
    EXPECT_EQ(pools().takenCount("Hole"), 1);
    EXPECT_FALSE(burst->enabled());
    EXPECT_TRUE(first->activeSelf());
    // Reused when the pool is full, the oldest plays again from the start.
    spawnEffect(world, preset, {1, 0, 0}, Quaternion::identity());
    EXPECT_EQ(spawnEffect(world, preset, {2, 0, 0}, Quaternion::identity()), first);
    world.step();
    EXPECT_TRUE(burst->enabled());
    EXPECT_EQ(burst->particleCount(), 5);
    EXPECT_EQ(first->transform().position(), Vector3(2, 0, 0));
}

TEST_F(Effects, SustainedFireKeepsToThePoolsCapAndEveryFlashEnds) {
    SceneObject& preset = flashPreset("Flash", 0.3f, 0.05f, 4);
    // A shot a frame, each flash living 15 frames: the oldest starts over once four are out.
    for (int shot = 0; shot < 60; ++shot) {
        ASSERT_NE(spawnEffect(world, preset, {0, 0, float(shot)}, Quaternion::identity()), nullptr);
        EXPECT_LE(pools().takenCount("Flash"), 4);
        world.step();
    }
    EXPECT_EQ(pools().takenCount("Flash") + pools().idleCount("Flash"), 4);
    world.step(20);
    EXPECT_EQ(pools().takenCount("Flash"), 0);
    EXPECT_EQ(pools().idleCount("Flash"), 4);
}

TEST_F(Effects, AFlashFollowsItsMuzzleAndEndsWhenTheGunIsPutAway) {
    SceneObject& preset = flashPreset("Flash", 2.0f, 1.0f);
    SceneObject& gun = world.createObject("Gun");
    SceneObject& muzzle = world.createObject("Muzzle", &gun.transform());
    muzzle.transform().setLocalPosition({0, 0, 1});
    SceneObject* copy = spawnEffect(world, preset, muzzle.transform().position(), Quaternion::identity(),
                                    &muzzle.transform());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().parent(), nullptr); // follows, not parented: a pool member stays its own
    gun.transform().setPosition({5, 0, 0});
    gun.transform().setEulerAngles({0, 90, 0});
    world.step();
    EXPECT_NEAR(Vector3::distance(copy->transform().position(), {6, 0, 0}), 0, 1e-4f);
    EXPECT_NEAR(Quaternion::angle(copy->transform().rotation(), gun.transform().rotation()), 0, 0.01f);
    gun.setActive(false); // weapon switched
    world.step();
    EXPECT_EQ(pools().takenCount("Flash"), 0);
    // A muzzle that is destroyed ends its flash the same way.
    gun.setActive(true);
    copy = spawnEffect(world, preset, {}, Quaternion::identity(), &muzzle.transform());
    world.destroy(gun);
    world.step(2);
    EXPECT_EQ(pools().takenCount("Flash"), 0);
}

TEST_F(Effects, ATracerFliesFromTheMuzzleToWhereTheShotLandsAndEnds) {
    SceneObject& preset = world.createObject("Tracer");
    preset.addComponent<PooledEffect>();
    auto& tracer = preset.addComponent<Tracer>();
    tracer.speed = 300;
    tracer.length = 3;
    preset.addComponent<LineRenderer>();
    preset.setActive(false);
    SceneObject* copy = spawnTracer(world, preset, {0, 1, 0}, {0, 1, 30});
    ASSERT_NE(copy, nullptr);
    auto* line = copy->getComponent<LineRenderer>();
    ASSERT_EQ(line->positions.size(), 2u);
    world.step(); // 6 m out: the tail 3 m behind the head
    EXPECT_NEAR(line->positions[0].z, 3, 1e-3f);
    EXPECT_NEAR(line->positions[1].z, 6, 1e-3f);
    world.step(4); // 30 m: the head waits at the target while the tail catches up
    EXPECT_NEAR(line->positions[1].z, 30, 1e-3f);
    EXPECT_NEAR(line->positions[0].z, 27, 1e-3f);
    world.step(2);
    EXPECT_EQ(pools().takenCount("Tracer"), 0);
    // Nowhere to go: nothing drawn, back at once.
    spawnTracer(world, preset, {0, 1, 0}, {0, 1, 0});
    world.step();
    EXPECT_EQ(pools().takenCount("Tracer"), 0);
}

TEST_F(Effects, BlastsLayMarksAtTheirOwnSizeAndTheOldestMarkGoesBeyondTheCap) {
    SceneObject& floor = ground({60, 1, 60});
    SceneObject& mark = world.createObject("Scorch");
    mark.addComponent<Decal>().size = Vector2(2, 2);
    mark.setActive(false);
    SceneObject& blast = flashPreset("Blast", 0.1f, 0.05f);
    auto* effect = blast.getComponent<PooledEffect>();
    effect->decal = mark.ref();
    effect->decalCap = 3;
    world.step(); // the ground in the physics world
    for (int i = 0; i < 5; ++i) {
        spawnEffect(world, blast, {float(i) * 4, 0.3f, 0}, Quaternion::identity());
        world.step();
    }
    EXPECT_EQ(pools().takenCount("Scorch"), 3);
    std::vector<float> xs;
    for (Transform* child : floor.transform().children()) {
        ASSERT_TRUE(child->object().getComponent<Decal>());
        EXPECT_NEAR(child->position().y, 0, 1e-3f);
        // Facing into the ground, the ground's scale of 60 undone.
        EXPECT_NEAR(Vector3::dot(child->forward(), {0, -1, 0}), 1, 1e-3f);
        EXPECT_NEAR(child->transformVector({1, 0, 0}).magnitude(), 1, 1e-3f);
        EXPECT_NEAR(child->transformVector({0, 1, 0}).magnitude(), 1, 1e-3f);
        xs.push_back(child->position().x);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{8, 12, 16})); // the first two marks were taken for the last
    // In the air, far from any surface: no mark.
    spawnEffect(world, blast, {0, 10, 0}, Quaternion::identity());
    world.step();
    EXPECT_EQ(pools().takenCount("Scorch"), 3);
    EXPECT_EQ(pools().idleCount("Scorch") + pools().takenCount("Scorch"), 3);
}

TEST_F(Effects, BadSettingsNeitherHangNorBreakAnEffect) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float lifetime, lightIntensity, lightDuration;
    } cases[] = {
        {"NaN everywhere", nan, nan, nan},
        {"no lifetime", 0, 4, 1},
        {"a light with no duration", 5, 4, 0},
        {"a negative light", 5, -3, 1},
    };
    for (const Case& c : cases) {
        SceneObject& preset = flashPreset(c.name, 0.1f);
        auto* e = preset.getComponent<PooledEffect>();
        e->lifetime = c.lifetime;
        e->lightIntensity = c.lightIntensity;
        e->lightDuration = c.lightDuration;
        SceneObject* copy = spawnEffect(world, preset, {}, Quaternion::identity());
        ASSERT_NE(copy, nullptr) << c.name;
        world.step(10);
        EXPECT_EQ(pools().takenCount(c.name), 0) << c.name;
        Light* l = copy->transform().find("Light")->object().getComponent<Light>();
        EXPECT_TRUE(std::isfinite(l->intensity) && l->intensity >= 0) << c.name;
    }
    // A template that is no effect preset is left to the caller.
    SceneObject& plain = world.createObject("Plain");
    EXPECT_EQ(spawnEffect(world, plain, {}, Quaternion::identity()), nullptr);
    EXPECT_FALSE(pools().hasPool("Plain"));
}
