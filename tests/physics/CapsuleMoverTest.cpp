#include "engine/physics/CapsuleMover.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

constexpr float kStep = 0.02f;

ColliderId addBox(PhysicsSpace& space, Vector3 at, Vector3 size, Quaternion rotation = Quaternion::identity(),
                  bool trigger = false) {
    ColliderDesc d;
    d.shape = ShapeDesc::box(size);
    d.pose = {at, rotation};
    d.isTrigger = trigger;
    return space.createCollider(d);
}

// Capsule of radius 0.5 and height 2, its feet at the position.
CapsuleMoverSettings feetSettings() {
    CapsuleMoverSettings s;
    s.center = {0, 1, 0};
    return s;
}

// Walks along dir at speed for the given steps with a small downward pull, as a character does.
uint32_t walk(CapsuleMover& m, Vector3 dir, float speed, int steps) {
    uint32_t flags = 0;
    for (int i = 0; i < steps; ++i)
        flags = m.move(dir * (speed * kStep) + Vector3(0, -0.1f, 0), kStep);
    return flags;
}

Quaternion aboutZ(float degrees) {
    float h = degrees * kDeg2Rad * 0.5f;
    return {0, 0, std::sin(h), std::cos(h)};
}

} // namespace

TEST(CapsuleMover, WalksOnFlatGround) {
    PhysicsSpace space;
    ColliderId ground = addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    CapsuleMover m(space, {0, 0.5f, 0}, feetSettings());
    ASSERT_TRUE(m.valid());
    // Falls onto the ground and stays there.
    int hitsOnGround = 0;
    uint32_t flags =
        m.move({0, -1, 0}, kStep, [&](const MoverHit& h) { hitsOnGround += h.collider == ground; });
    EXPECT_EQ(flags, CollisionBelow);
    EXPECT_TRUE(m.isGrounded());
    EXPECT_EQ(hitsOnGround, 1);
    EXPECT_NEAR(m.position().y, 0, 0.02f);
    flags = walk(m, {1, 0, 0}, 5, 50);
    EXPECT_EQ(flags, CollisionBelow);
    EXPECT_NEAR(m.position().x, 5, 0.01f);
    EXPECT_NEAR(m.position().y, 0, 0.02f);
    EXPECT_NEAR(m.velocity().x, 5, 0.01f);
    // Off the edge of the ground (x = 20) it falls.
    walk(m, {1, 0, 0}, 10, 200);
    EXPECT_FALSE(m.isGrounded());
    EXPECT_LT(m.position().y, -1);
}

TEST(CapsuleMover, StepsUpLowLedgesOnly) {
    PhysicsSpace space;
    addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    addBox(space, {3, 0.1f, 0}, {2, 0.2f, 4});  // 0.2 high: a step (x 2..4)
    addBox(space, {3, 0.25f, 6}, {2, 0.5f, 4}); // 0.5 high: a wall for a 0.3 step offset
    CapsuleMover low(space, {0, 0.02f, 0}, feetSettings());
    CapsuleMover high(space, {0, 0.02f, 6}, feetSettings());
    low.move({0, -0.1f, 0}, kStep);
    high.move({0, -0.1f, 0}, kStep);
    walk(low, {1, 0, 0}, 3, 50); // to x = 3, on top of the step
    walk(high, {1, 0, 0}, 3, 50);
    EXPECT_NEAR(low.position().x, 3, 0.02f);
    EXPECT_NEAR(low.position().y, 0.2f, 0.03f);
    EXPECT_TRUE(low.isGrounded());
    EXPECT_NEAR(high.position().x, 2 - 0.5f, 0.03f);
    EXPECT_NEAR(high.position().y, 0, 0.03f);
    EXPECT_TRUE(high.collisionFlags() & CollisionSides);
}

// A step is climbed when it is no higher than the step offset and its top can be stood on, whatever
// normal the sweep reports at its edge. Each case walks at a step of its own; the capsule must end
// well past the edge (x = 2) with its feet on the top, or stay on the ground before it.
TEST(CapsuleMover, StepHeightsAndTopsAroundTheLimits) {
    struct Case {
        float height;   // of the edge above the ground
        float topSlope; // degrees the top rises along the walk
        bool climbed;
    };
    const Case cases[] = {
        {0.10f, 0, true},  {0.20f, 0, true},   {0.25f, 0, true},   {0.28f, 0, true},
        {0.30f, 0, true},  {0.32f, 0, false},  {0.40f, 0, false},  {0.20f, 30, true},
        {0.20f, 42, true}, {0.20f, 48, false}, {0.20f, 60, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "height " << k.height << " top slope " << k.topSlope);
        PhysicsSpace space;
        addBox(space, {0, -0.5f, 0}, {40, 1, 40});
        // The top-left edge of a 3 m box sits at (2, height); the box turns about that edge.
        const float a = k.topSlope * kDeg2Rad, len = 3, depth = 4;
        Vector3 toCentre(std::cos(a) * len * 0.5f + std::sin(a) * depth * 0.5f,
                         std::sin(a) * len * 0.5f - std::cos(a) * depth * 0.5f, 0);
        addBox(space, Vector3(2, k.height, 0) + toCentre, {len, depth, 4}, aboutZ(k.topSlope));
        CapsuleMoverSettings s = feetSettings();
        s.stepOffset = 0.3f;
        CapsuleMover m(space, {0, 0.02f, 0}, s);
        m.move({0, -0.1f, 0}, kStep);
        walk(m, {1, 0, 0}, 3, 60); // 3.6 m of walking
        if (k.climbed) {
            EXPECT_GT(m.position().x, 2.6f);
            // On a slope the round bottom sits above the surface under its axis.
            float topAtFeet = k.height + std::tan(a) * (m.position().x - 2) + 0.5f * (1 / std::cos(a) - 1);
            EXPECT_NEAR(m.position().y, topAtFeet, 0.05f);
            EXPECT_TRUE(m.isGrounded());
        } else {
            EXPECT_LT(m.position().x, 2.0f);
            EXPECT_LT(m.position().y, 0.05f);
        }
    }
}

TEST(CapsuleMover, SlopeLimit) {
    PhysicsSpace space;
    addBox(space, {0, -0.5f, 0}, {60, 1, 60});
    // Two ramps rising along +x from x = 2: 30 degrees at z = 0, 60 degrees at z = 10.
    auto ramp = [&](float degrees, float z) {
        float len = 10;
        float a = degrees * kDeg2Rad;
        Vector3 c(2 + std::cos(a) * len * 0.5f, std::sin(a) * len * 0.5f - 0.25f, z);
        addBox(space, c, {len, 0.5f, 4}, aboutZ(degrees));
    };
    ramp(30, 0);
    ramp(60, 10);
    CapsuleMover gentle(space, {0, 0.02f, 0}, feetSettings());
    CapsuleMover steep(space, {0, 0.02f, 10}, feetSettings());
    gentle.move({0, -0.1f, 0}, kStep);
    steep.move({0, -0.1f, 0}, kStep);
    walk(gentle, {1, 0, 0}, 3, 100);
    walk(steep, {1, 0, 0}, 3, 100);
    EXPECT_GT(gentle.position().y, 1.5f); // climbed
    EXPECT_TRUE(gentle.isGrounded());
    EXPECT_LT(steep.position().y, 0.35f); // at most a step's height up the foot of the slope
    EXPECT_LT(steep.position().x, 2.5f);
    EXPECT_NEAR(steep.position().z, 10, 0.05f);
}

TEST(CapsuleMover, StopsInACornerWithoutEnteringTheWalls) {
    PhysicsSpace space;
    addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    addBox(space, {5.5f, 2, 0}, {1, 4, 20}); // wall face at x = 5
    addBox(space, {0, 2, 5.5f}, {20, 4, 1}); // wall face at z = 5
    CapsuleMover m(space, {0, 0.02f, 0}, feetSettings());
    m.move({0, -0.1f, 0}, kStep);
    Vector3 diagonal = Vector3(1, 0, 1).normalized();
    uint32_t flags = 0;
    for (int i = 0; i < 200; ++i) {
        flags = m.move(diagonal * (6 * kStep) + Vector3(0, -0.1f, 0), kStep);
        ASSERT_LE(m.position().x, 4.5f + 1e-3f);
        ASSERT_LE(m.position().z, 4.5f + 1e-3f);
    }
    EXPECT_NEAR(m.position().x, 4.5f, 0.03f);
    EXPECT_NEAR(m.position().z, 4.5f, 0.03f);
    EXPECT_TRUE(flags & CollisionSides);
    EXPECT_TRUE(flags & CollisionBelow);
    // Along one wall it slides rather than sticks.
    CapsuleMover slider(space, {0, 0.02f, -5}, feetSettings());
    slider.move({0, -0.1f, 0}, kStep);
    walk(slider, Vector3(1, 0, 0.3f).normalized(), 6, 200);
    EXPECT_NEAR(slider.position().x, 4.5f, 0.03f);
    EXPECT_GT(slider.position().z, 0);
}

TEST(CapsuleMover, CeilingStopsAJump) {
    PhysicsSpace space;
    addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    addBox(space, {0, 3, 0}, {4, 1, 4}); // underside at y = 2.5
    CapsuleMover m(space, {0, 0.02f, 0}, feetSettings());
    m.move({0, -0.1f, 0}, kStep);
    uint32_t flags = m.move({0, 2, 0}, kStep);
    EXPECT_TRUE(flags & CollisionAbove);
    EXPECT_FALSE(flags & CollisionBelow);
    EXPECT_NEAR(m.position().y, 0.5f, 0.03f); // head (y + 2) just under the ceiling
}

TEST(CapsuleMover, QueriesFromInsideDoNotSeeItAndTriggersDo) {
    PhysicsSpace space;
    ColliderId ground = addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    ColliderId trigger = addBox(space, {3, 1, 0}, {1, 2, 2}, Quaternion::identity(), true);
    CapsuleMover m(space, {0, 0.02f, 0}, feetSettings());
    m.move({0, -0.1f, 0}, kStep);
    QueryHit hit;
    ASSERT_TRUE(space.raycast(m.position() + Vector3(0, 1, 0), {0, -1, 0}, 10, hit));
    EXPECT_EQ(hit.collider, ground);
    ASSERT_TRUE(space.sphereCast(m.position() + Vector3(0, 1, 0), 0.5f, {0, -1, 0}, 1, hit, kAllLayers,
                                 QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider, ground);
    // The capsule walks through the trigger (it is not a wall to it) and raises enter and exit.
    int enters = 0, exits = 0;
    for (int i = 0; i < 100; ++i) {
        m.move({0.1f, -0.01f, 0}, kStep);
        space.step(kStep);
        for (const ContactEvent& e : space.events()) {
            ASSERT_TRUE(e.trigger);
            EXPECT_TRUE(e.a == m.collider() || e.b == m.collider());
            EXPECT_TRUE(e.a == trigger || e.b == trigger);
            enters += e.phase == ContactPhase::Enter;
            exits += e.phase == ContactPhase::Exit;
        }
    }
    EXPECT_GT(m.position().x, 9);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
}

TEST(CapsuleMover, BadInputIsRefused) {
    PhysicsSpace space;
    addBox(space, {0, -0.5f, 0}, {40, 1, 40});
    CapsuleMoverSettings bad = feetSettings();
    bad.radius = -1;
    CapsuleMover refused(space, {0, 0, 0}, bad);
    EXPECT_FALSE(refused.valid());
    EXPECT_EQ(refused.move({1, 0, 0}, kStep), CollisionNone);

    CapsuleMover m(space, {0, 0.02f, 0}, feetSettings());
    m.move({std::nanf(""), 0, 0}, kStep);
    EXPECT_TRUE(std::isfinite(m.position().x));
    m.setPosition({std::nanf(""), 0, 0});
    EXPECT_TRUE(std::isfinite(m.position().x));
    EXPECT_FALSE(m.setSettings(bad));
    EXPECT_EQ(m.settings().radius, 0.5f);
    // Teleported into a wall: pushed out on the next move rather than stuck.
    addBox(space, {0, 1, 3}, {4, 2, 2});
    m.setPosition({0, 0.02f, 2.4f});
    m.move({0, -0.01f, 0}, kStep);
    EXPECT_LE(m.position().z, 1.5f + 1e-2f);
    m.setEnabled(false);
    Vector3 before = m.position();
    m.move({1, 0, 0}, kStep);
    EXPECT_EQ(m.position().x, before.x);
}
