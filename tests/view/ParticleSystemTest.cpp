#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/ParticleSystem.h"

using namespace engine;

namespace {

struct ParticleFixture : ::testing::Test {
    TestWorld world{0.02f};
    ParticleSystem& make(bool playOnAwake = false) {
        SceneObject& o = world.createObject("fx");
        o.setActive(false);
        auto& p = o.addComponent<ParticleSystem>();
        p.playOnAwake = playOnAwake;
        p.seed = 1234;
        return p;
    }
};

TEST_F(ParticleFixture, EmitsAtItsRateAndParticlesDieAtTheirLifetime) {
    ParticleSystem& p = make(true);
    p.emissionRate = 50;
    p.startLifetime = 1;
    p.looping = true;
    p.object().setActive(true);
    EXPECT_TRUE(p.isPlaying());
    world.runFor(0.5f);
    EXPECT_NEAR(p.particleCount(), 25, 1);
    world.runFor(1.0f); // steady state: rate x lifetime
    EXPECT_NEAR(p.particleCount(), 50, 2);
    p.stop();
    EXPECT_FALSE(p.isPlaying());
    EXPECT_TRUE(p.isAlive());
    world.runFor(1.05f);
    EXPECT_EQ(p.particleCount(), 0);
    EXPECT_FALSE(p.isAlive());
}

TEST_F(ParticleFixture, BurstsOneShotCyclesAndTheCap) {
    ParticleSystem& p = make();
    p.object().setActive(true);
    p.looping = false;
    p.duration = 0.5f;
    p.emissionRate = 0;
    p.burstCount = 30;
    p.startLifetime = 10;
    p.play();
    world.step();
    EXPECT_EQ(p.particleCount(), 30);
    world.runFor(0.6f);
    EXPECT_FALSE(p.isPlaying()); // the cycle ended and it does not loop
    EXPECT_EQ(p.particleCount(), 30);
    p.maxParticles = 40;
    p.emit(100);
    EXPECT_EQ(p.particleCount(), 40);
    p.maxParticles = -5; // nonsense data means none, not a crash
    p.clear();
    p.emit(3);
    EXPECT_EQ(p.particleCount(), 0);
    // By name, as a timeline or button would.
    p.maxParticles = 100;
    EXPECT_TRUE(invokeOp(p, "Emit", 7));
    EXPECT_EQ(p.particleCount(), 7);
    EXPECT_TRUE(invokeOp(p, "Clear"));
    EXPECT_EQ(p.particleCount(), 0);
}

TEST_F(ParticleFixture, TheSameSeedGivesTheSameParticles) {
    auto run = [&](int seed) {
        ParticleSystem& p = make();
        p.seed = seed;
        p.object().setActive(true);
        p.spread = 90;
        p.speedVariation = 0.5f;
        p.gravityModifier = 1;
        p.emit(20);
        p.simulate(0.25f);
        std::vector<Vector3> at;
        for (auto& q : p.particles())
            at.push_back(q.position);
        world.destroyImmediate(p.object());
        return at;
    };
    auto a = run(99), b = run(99), c = run(100);
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(ParticleFixture, DirectionsStayInsideTheSpreadCone) {
    ParticleSystem& p = make();
    p.object().setActive(true);
    p.object().transform().setEulerAngles({0, 90, 0}); // forward is +x
    p.spread = 20;
    p.startSpeed = 5;
    p.emit(200);
    for (auto& q : p.particles()) {
        float angle = Vector3::angle(q.velocity, Vector3::right());
        EXPECT_LE(angle, 20.01f);
        EXPECT_NEAR(q.velocity.magnitude(), 5, 1e-3f);
    }
}

TEST_F(ParticleFixture, DeactivatingStopsAndClears) {
    ParticleSystem& p = make(true);
    p.object().setActive(true);
    p.emit(10);
    p.object().setActive(false);
    EXPECT_EQ(p.particleCount(), 0);
    EXPECT_FALSE(p.isPlaying());
    p.object().setActive(true); // plays on awake again
    EXPECT_TRUE(p.isPlaying());
}

} // namespace
