/*
 * Drives particle systems with a fixed 0.02 s step and checks emission, lifetimes, caps, seeding,
 * motion and the quads handed to drawing. A system is configured while its object is inactive or
 * before play() is called, then advanced either by the world's steps or directly with simulate().
 * The quad tests build a particle by hand and call quad() without activating anything, so they
 * cover only the geometry and sheet coordinates.
 */
#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/ParticleSystem.h"

using namespace engine;

namespace {

struct ParticleFixture : ::testing::Test {
    TestWorld world{0.02f};
    // Returns with the object still inactive. playOnAwake acts on activation, so a test can finish
    // its settings first and then start the system with setActive(true).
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
    // 50 per second over 0.5 s gives 25. The tolerance allows for a particle falling on either
    // side of a step boundary.
    EXPECT_NEAR(p.particleCount(), 25, 1);
    world.runFor(1.0f); // steady state: rate x lifetime
    EXPECT_NEAR(p.particleCount(), 50, 2);
    p.stop();
    EXPECT_FALSE(p.isPlaying());
    // Stopping ends emission only. Particles already out live on, and isAlive() stays true until
    // the last one passes its 1 s lifetime.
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
    // Longer than the whole test, so no particle dies and the counts change only through emission
    // and clearing.
    p.startLifetime = 10;
    p.play();
    world.step();
    EXPECT_EQ(p.particleCount(), 30);
    // Runs past the 0.5 s cycle. A system that looped would have fired a second burst of 30 by
    // now.
    world.runFor(0.6f);
    EXPECT_FALSE(p.isPlaying()); // the cycle ended and it does not loop
    EXPECT_EQ(p.particleCount(), 30);
    p.maxParticles = 40;
    // With 30 alive and a cap of 40, only 10 of the 100 requested fit.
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
    // Each run uses a new system, so no random state carries over from the one before. The
    // positions are copied out because the system is destroyed before the lambda returns.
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
    // Compares floats exactly: the same seed must repeat the same arithmetic, not merely come
    // close.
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
        // The spread is measured from the axis to the edge of the cone, so 20 allows 20 degrees to
        // either side. The extra 0.01 absorbs rounding.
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

TEST_F(ParticleFixture, EachParticleShowsOneCellOfItsSheet) {
    // uv: bottom-left u, v then top-right u, v; texture v runs up from the picture's bottom.
    struct Case {
        const char* name;
        int columns, rows, first, count;
        bool animate;
        float lifeFraction;
        int frame; // a random pick among `count`, when not animated
        Vector4 uv;
    } cases[] = {
        {"the whole texture", 1, 1, 0, 1, false, 0, 0, {0, 0, 1, 1}},
        {"top-left cell", 4, 4, 0, 1, false, 0, 0, {0, 0.75f, 0.25f, 1}},
        {"a cell of the last row", 4, 4, 14, 1, false, 0, 0, {0.5f, 0, 0.75f, 0.25f}},
        {"the third of three picked", 4, 4, 0, 3, false, 0, 2, {0.5f, 0.75f, 0.75f, 1}},
        {"a flipbook early on", 4, 4, 8, 4, true, 0.1f, 0, {0, 0.25f, 0.25f, 0.5f}},
        {"a flipbook near its end", 4, 4, 8, 4, true, 0.9f, 0, {0.75f, 0.25f, 1, 0.5f}},
        {"a cell beyond the sheet", 2, 2, 9, 1, false, 0, 0, {0.5f, 0, 1, 0.5f}},
        {"a broken grid", 0, -3, 0, 0, false, 0, 0, {0, 0, 1, 1}},
    };
    // Cells count from 0 at the top left, along each row and then down. Cell 14 of a 4 x 4 sheet
    // is column 2, row 3, so u runs from 0.5 to 0.75 and v from 0 to 0.25.
    for (const Case& c : cases) {
        ParticleSystem& p = make();
        p.sheetColumns = c.columns;
        p.sheetRows = c.rows;
        // A cell past the end is held at the last one: 9 on a 2 x 2 sheet becomes 3, the bottom
        // right. Column or row counts below 1 act as 1.
        p.sheetFrame = c.first;
        p.sheetFrameCount = c.count;
        p.sheetAnimate = c.animate;
        ParticleSystem::Particle q{};
        // A lifetime of 1 makes the age equal to the life fraction. At 0.9 a four-frame flipbook
        // is at 0.9 x 4 = 3.6, so it shows its frame 3, which is cell 8 + 3 = 11.
        q.lifetime = 1;
        q.age = c.lifeFraction;
        q.frame = c.frame;
        Vector3 corners[4];
        Vector4 uv;
        p.quad(q, Vector3::right(), Vector3::up(), corners, uv);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f) << c.name;
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f) << c.name;
        EXPECT_NEAR(uv.z, c.uv.z, 1e-6f) << c.name;
        EXPECT_NEAR(uv.w, c.uv.w, 1e-6f) << c.name;
    }
}

TEST_F(ParticleFixture, QuadsTurnWithTheirParticleAndStretchAlongTheirMotion) {
    ParticleSystem& p = make();
    p.startSize = 2;
    ParticleSystem::Particle q{};
    q.lifetime = 1;
    Vector3 c[4];
    Vector4 uv;
    p.quad(q, Vector3::right(), Vector3::up(), c, uv);
    // Corner 0 is the bottom left and corner 2 the top right, each one unit from the centre on
    // both axes for a size of 2.
    EXPECT_EQ(c[0], Vector3(-1, -1, 0));
    EXPECT_EQ(c[2], Vector3(1, 1, 0));
    q.rotation = kPi / 2; // a quarter turn: the bottom-left corner goes to the bottom-right
    p.quad(q, Vector3::right(), Vector3::up(), c, uv);
    EXPECT_NEAR(Vector3::distance(c[0], Vector3(1, -1, 0)), 0, 1e-5f);
    // A spark moving up at 10 m/s drawn 0.1 s long: its quad's length runs along its motion.
    p.stretch = 0.1f;
    q.velocity = Vector3(0, 10, 0);
    p.quad(q, Vector3::right(), Vector3::up(), c, uv);
    EXPECT_NEAR(Vector3::distance(c[0], c[1]), 2 + 1, 1e-4f); // size + speed x stretch
    EXPECT_NEAR(Vector3::distance(c[1], c[2]), 2, 1e-4f);
    // The full length of 3 appears in y alone, so the long side is exactly vertical, like the
    // velocity.
    EXPECT_NEAR(c[1].y - c[0].y, 3, 1e-4f);
    // Moving straight at the camera it shows no motion: drawn as it is.
    q.velocity = Vector3(0, 0, 10);
    p.quad(q, Vector3::right(), Vector3::up(), c, uv);
    EXPECT_NEAR(Vector3::distance(c[0], c[1]), 2, 1e-4f);
}

TEST_F(ParticleFixture, GravityAndDragActInTheWorldWhateverTheEmitterFaces) {
    ParticleSystem& p = make();
    p.worldSpace = false;
    p.startSpeed = 0;
    p.gravityModifier = 1;
    p.transform().setEulerAngles({0, 0, 90}); // rolled on its side
    p.object().setActive(true);
    p.emit(1);
    p.simulate(0.1f);
    // Local particles fall down the world, not down the emitter.
    Vector3 fall = p.transform().rotation() * p.particles()[0].velocity;
    EXPECT_NEAR(fall.x, 0, 1e-4f);
    EXPECT_NEAR(fall.y, -0.981f, 1e-4f);
    p.gravityModifier = 0;
    p.drag = 0.5f;
    const float before = p.particles()[0].velocity.magnitude();
    p.simulate(0.1f);
    // Drag takes a linear share per step, 0.5 x 0.1 = 0.05 of the speed. The tolerance is tight
    // enough to tell this from exponential decay, which would leave about 0.9512.
    EXPECT_NEAR(p.particles()[0].velocity.magnitude(), before * 0.95f, 1e-4f);
}

} // namespace
