#include "engine/core/Random.h"
#include "engine/physics/PhysicsSpace.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace engine;

namespace {

constexpr float kStep = 0.02f;

ColliderId addGround(PhysicsSpace& space, int layer = 0) {
    ColliderDesc d;
    d.shape = ShapeDesc::box({40, 1, 40});
    d.pose.position = {0, -0.5f, 0};
    d.layer = layer;
    return space.createCollider(d);
}

struct Dropped {
    BodyId body;
    ColliderId collider;
};

Dropped addBody(PhysicsSpace& space, Vector3 at, ShapeDesc shape, int layer = 0, bool gravity = true) {
    BodyDesc bd;
    bd.pose.position = at;
    bd.useGravity = gravity;
    BodyId body = space.createBody(bd);
    ColliderDesc cd;
    cd.shape = shape;
    cd.body = body;
    cd.layer = layer;
    return {body, space.createCollider(cd)};
}

// The events of one step, as text, for compact expectations.
std::string eventsText(const PhysicsSpace& space) {
    std::string s;
    for (const ContactEvent& e : space.events()) {
        s += e.phase == ContactPhase::Enter ? "E" : e.phase == ContactPhase::Stay ? "S" : "X";
        s += e.trigger ? "t" : "c";
    }
    return s;
}

} // namespace

TEST(PhysicsContacts, TriggerEnterStayExitOverSteps) {
    PhysicsSpace space;
    addGround(space);
    ColliderDesc td;
    td.shape = ShapeDesc::box({2, 2, 2});
    td.pose.position = {0, 1, 0};
    td.isTrigger = true;
    ColliderId trigger = space.createCollider(td);
    // Floating sphere moving along x at 5 units per second, through the trigger (x -1..1).
    Dropped ball = addBody(space, {-3, 1, 0}, ShapeDesc::sphere(0.25f), 0, false);
    space.setVelocity(ball.body, {5, 0, 0});
    std::string timeline;
    int enters = 0, stays = 0, exits = 0;
    for (int i = 0; i < 100; ++i) {
        space.step(kStep);
        for (const ContactEvent& e : space.events()) {
            ASSERT_TRUE(e.trigger);
            EXPECT_TRUE((e.a == trigger && e.b == ball.collider) || (e.b == trigger && e.a == ball.collider));
            if (e.phase == ContactPhase::Enter) ++enters, timeline += "E";
            if (e.phase == ContactPhase::Stay) ++stays, timeline += "S";
            if (e.phase == ContactPhase::Exit) ++exits, timeline += "X";
        }
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    // Inside for 2.5 units of travel: about 25 steps; enter and exit steps are not stays.
    EXPECT_GE(stays, 20);
    EXPECT_LE(stays, 26);
    EXPECT_EQ(timeline, "E" + std::string(static_cast<size_t>(stays), 'S') + "X");
}

TEST(PhysicsContacts, TriggersIgnoreStaticGeometryAndStaticTriggers) {
    PhysicsSpace space;
    addGround(space);
    ColliderDesc td;
    td.shape = ShapeDesc::box({4, 4, 4});
    td.pose.position = {0, 0, 0}; // half buried in the ground
    td.isTrigger = true;
    space.createCollider(td);
    td.pose.position = {1, 0, 0};
    space.createCollider(td);
    for (int i = 0; i < 5; ++i) {
        space.step(kStep);
        EXPECT_TRUE(space.events().empty());
    }
}

TEST(PhysicsContacts, CollisionEnterWithContactsThenQuietWhenAsleep) {
    PhysicsSpace space;
    ColliderId ground = addGround(space);
    Dropped box = addBody(space, {0, 1, 0}, ShapeDesc::box({1, 1, 1}));
    int enters = 0, exits = 0;
    bool checkedEnter = false;
    for (int i = 0; i < 400; ++i) {
        space.step(kStep);
        for (const ContactEvent& e : space.events()) {
            EXPECT_FALSE(e.trigger);
            if (e.phase == ContactPhase::Exit) ++exits;
            if (e.phase != ContactPhase::Enter) continue;
            ++enters;
            ASSERT_GT(e.contactCount, 0u);
            // Ground was made first, so it is a; normals point at it, down.
            EXPECT_EQ(e.a, ground);
            EXPECT_EQ(e.b, box.collider);
            const ContactPoint& p = space.contactPoints()[e.firstContact];
            EXPECT_NEAR(p.normal.y, -1, 1e-3f);
            EXPECT_NEAR(p.point.y, 0, 0.05f);
            // The box came down at about sqrt(2 g h) with h = 0.5.
            EXPECT_NEAR(e.relativeVelocity.y, -3.1f, 0.3f);
            checkedEnter = true;
        }
    }
    EXPECT_TRUE(checkedEnter);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(space.isSleeping(box.body));
    EXPECT_TRUE(space.events().empty()); // asleep: no stays
    EXPECT_NEAR(space.bodyPose(box.body).position.y, 0.5f, 0.02f);
    // Lifted away: exit once.
    space.setBodyPose(box.body, {{0, 5, 0}, {}});
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "Xc");
}

TEST(PhysicsContacts, DisablingAColliderInsideATriggerExits) {
    PhysicsSpace space;
    ColliderDesc td;
    td.shape = ShapeDesc::box({2, 2, 2});
    td.isTrigger = true;
    space.createCollider(td);
    Dropped ball = addBody(space, {0, 0, 0}, ShapeDesc::sphere(0.25f), 0, false);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "Et");
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "St");
    space.setEnabled(ball.collider, false);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "Xt");
    space.setEnabled(ball.collider, true);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "Et");
    // A destroyed collider leaves silently: there is nothing left to tell about.
    space.destroyCollider(ball.collider);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "");
}

TEST(PhysicsContacts, LayerMatrixAndIgnorePairs) {
    PhysicsSpace space;
    addGround(space, 0);
    // Layer 9 is told not to collide with the ground's layer: falls through.
    space.setLayerCollision(9, 0, false);
    EXPECT_FALSE(space.layersCollide(0, 9));
    Dropped ghost = addBody(space, {-3, 1, 0}, ShapeDesc::sphere(0.5f), 9);
    // Two boxes: the upper one ignores the lower one and lands on the ground through it.
    Dropped lower = addBody(space, {3, 0.5f, 0}, ShapeDesc::box({1, 1, 1}));
    Dropped upper = addBody(space, {3, 3, 0}, ShapeDesc::box({1, 1, 1}));
    space.setIgnoreCollision(lower.collider, upper.collider, true);
    EXPECT_TRUE(space.isIgnoringCollision(upper.collider, lower.collider));
    for (int i = 0; i < 150; ++i)
        space.step(kStep);
    EXPECT_LT(space.bodyPose(ghost.body).position.y, -5);
    EXPECT_NEAR(space.bodyPose(upper.body).position.y, 0.5f, 0.05f);
    EXPECT_NEAR(space.bodyPose(lower.body).position.y, 0.5f, 0.05f);

    // Turning the pair back on pushes them apart again.
    space.setIgnoreCollision(lower.collider, upper.collider, false);
    space.setLayerCollision(9, 0, true);
    for (int i = 0; i < 100; ++i)
        space.step(kStep);
    float dy = space.bodyPose(upper.body).position.y - space.bodyPose(lower.body).position.y;
    float dx = space.bodyPose(upper.body).position.x - space.bodyPose(lower.body).position.x;
    float dz = space.bodyPose(upper.body).position.z - space.bodyPose(lower.body).position.z;
    EXPECT_GT(std::fabs(dx) + std::fabs(dy) + std::fabs(dz), 0.9f);
}

TEST(PhysicsContacts, CompoundPartsFollowTheirOwnLayers) {
    PhysicsSpace space;
    addGround(space, 0);
    space.setLayerCollision(11, 0, false);
    BodyDesc bd;
    bd.pose.position = {0, 2, 0};
    BodyId body = space.createBody(bd);
    ColliderDesc part;
    part.shape = ShapeDesc::box({1, 0.2f, 1});
    part.body = body;
    part.layer = 11; // the lower part passes through the ground
    part.pose.position = {0, -1, 0};
    ColliderId low = space.createCollider(part);
    part.layer = 10;
    part.pose.position = {0, 0, 0};
    ColliderId high = space.createCollider(part);
    int lowEnters = 0, highEnters = 0;
    for (int i = 0; i < 200; ++i) {
        space.step(kStep);
        for (const ContactEvent& e : space.events()) {
            if (e.phase != ContactPhase::Enter) continue;
            if (e.a == low || e.b == low) ++lowEnters;
            if (e.a == high || e.b == high) ++highEnters;
        }
    }
    EXPECT_EQ(lowEnters, 0);
    EXPECT_EQ(highEnters, 1);
    // Resting on the upper part, with the lower one below the ground's top.
    EXPECT_NEAR(space.colliderWorldPose(high).position.y, 0.1f, 0.03f);
}

TEST(PhysicsBodies, ForcesPerMode) {
    struct Case {
        ForceMode mode;
        float expectedDv; // for 10 units along x on a body of mass 2, one step of 0.02
    };
    const Case cases[] = {
        {ForceMode::Force, 10.0f / 2 * kStep},
        {ForceMode::Acceleration, 10.0f * kStep},
        {ForceMode::Impulse, 10.0f / 2},
        {ForceMode::VelocityChange, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        PhysicsSpace space;
        Dropped d = addBody(space, {0, 0, 0}, ShapeDesc::sphere(0.5f), 0, false);
        space.setMass(d.body, 2);
        space.addForce(d.body, {10, 0, 0}, c.mode);
        space.step(kStep);
        EXPECT_NEAR(space.velocity(d.body).x, c.expectedDv, 1e-4f);
        space.step(kStep); // forces last one step
        EXPECT_NEAR(space.velocity(d.body).x, c.expectedDv, 1e-4f);

        // A frozen axis takes nothing; a kinematic body takes nothing.
        space.setVelocity(d.body, {});
        space.setConstraints(d.body, FreezePositionX);
        space.addForce(d.body, {10, 10, 0}, c.mode);
        space.step(kStep);
        EXPECT_EQ(space.velocity(d.body).x, 0);
        EXPECT_NEAR(space.velocity(d.body).y, c.expectedDv, 1e-4f);
        space.setKinematic(d.body, true);
        space.addForce(d.body, {10, 0, 0}, c.mode);
        space.step(kStep);
        EXPECT_EQ(space.velocity(d.body).x, 0);
    }
}

TEST(PhysicsBodies, ForceAtPointTorqueExplosionDrag) {
    PhysicsSpace space;
    Dropped d = addBody(space, {0, 0, 0}, ShapeDesc::sphere(0.5f), 0, false);
    // An impulse off centre spins the body as well.
    space.addForceAtPosition(d.body, {0, 0, 1}, {1, 0, 0}, ForceMode::Impulse);
    EXPECT_NEAR(space.velocity(d.body).z, 1, 1e-4f);
    EXPECT_LT(space.angularVelocity(d.body).y, -0.1f);
    space.setAngularVelocity(d.body, {});
    space.addTorque(d.body, {0, 3, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(space.angularVelocity(d.body).y, 3, 1e-4f);

    // Explosion 2 units away with radius 4: half strength, pushing away.
    space.setVelocity(d.body, {});
    space.setAngularVelocity(d.body, {});
    space.addExplosionForce(d.body, 10, {-2, 0, 0}, 4, 0, ForceMode::VelocityChange);
    EXPECT_NEAR(space.velocity(d.body).x, 5, 1e-4f);
    space.setVelocity(d.body, {});
    space.addExplosionForce(d.body, 10, {-5, 0, 0}, 4, 0, ForceMode::VelocityChange);
    EXPECT_EQ(space.velocity(d.body).x, 0);
    // The upwards modifier lifts the push.
    space.addExplosionForce(d.body, 10, {-2, 0, 0}, 4, 2, ForceMode::VelocityChange);
    EXPECT_GT(space.velocity(d.body).y, 1);

    // Drag divides the velocity by 1 + drag * dt each step.
    space.setVelocity(d.body, {10, 0, 0});
    space.setDrag(d.body, 5);
    space.step(kStep);
    EXPECT_NEAR(space.velocity(d.body).x, 10 / (1 + 5 * kStep), 1e-3f);

    // NaN is refused; the body goes on as before.
    Vector3 v = space.velocity(d.body);
    space.addForce(d.body, {std::nanf(""), 0, 0}, ForceMode::Impulse);
    space.setVelocity(d.body, {0, std::nanf(""), 0});
    space.setBodyPose(d.body, {{std::nanf(""), 0, 0}, {}});
    EXPECT_EQ(space.velocity(d.body).x, v.x);
    EXPECT_TRUE(std::isfinite(space.bodyPose(d.body).position.x));
}

TEST(PhysicsBodies, KinematicMovePushesAndGravityFlag) {
    PhysicsSpace space;
    addGround(space);
    Dropped floating = addBody(space, {0, 3, 0}, ShapeDesc::sphere(0.5f), 0, false);
    Dropped falling = addBody(space, {3, 3, 0}, ShapeDesc::sphere(0.5f));
    for (int i = 0; i < 10; ++i)
        space.step(kStep);
    EXPECT_EQ(space.bodyPose(floating.body).position.y, 3);
    EXPECT_LT(space.bodyPose(falling.body).position.y, 3);

    BodyDesc kd;
    kd.isKinematic = true;
    kd.pose.position = {-2, 3, 0};
    BodyId pusher = space.createBody(kd);
    ColliderDesc cd;
    cd.shape = ShapeDesc::box({1, 1, 1});
    cd.body = pusher;
    space.createCollider(cd);
    for (int i = 1; i <= 50; ++i)
        space.moveBody(pusher, {{-2 + i * 0.05f, 3, 0}, {}}), space.step(kStep);
    EXPECT_NEAR(space.bodyPose(pusher).position.x, 0.5f, 1e-4f);
    EXPECT_GT(space.bodyPose(floating.body).position.x, 0.9f);
}

TEST(PhysicsBodies, DeterministicBitForBit) {
    auto run = [] {
        PhysicsSpace space;
        addGround(space);
        Random rng(1234);
        std::vector<BodyId> bodies;
        for (int i = 0; i < 40; ++i) {
            Vector3 at(rng.range(-3.0f, 3.0f), 1 + i * 0.6f, rng.range(-3.0f, 3.0f));
            ShapeDesc shape = i % 3 == 0 ? ShapeDesc::sphere(rng.range(0.2f, 0.5f))
                              : i % 3 == 1
                                  ? ShapeDesc::box({rng.range(0.3f, 1.0f), 0.5f, rng.range(0.3f, 1.0f)})
                                  : ShapeDesc::capsule(0.25f, 1.0f, i % 2 * 2);
            Dropped d = addBody(space, at, shape);
            space.setAngularVelocity(d.body, rng.onUnitSphere());
            bodies.push_back(d.body);
        }
        std::vector<float> out;
        for (int s = 0; s < 300; ++s) {
            if (s == 50) space.addExplosionForce(bodies[3], 20, {0, 0, 0}, 10, 1, ForceMode::Impulse);
            space.step(kStep);
        }
        for (BodyId b : bodies) {
            Pose p = space.bodyPose(b);
            out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                                   p.rotation.z, p.rotation.w});
        }
        return out;
    };
    std::vector<float> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // And something did happen: the stack fell over.
    EXPECT_LT(a[1 * 7 + 1], 1 + 0.6f);
}

TEST(PhysicsBodies, ContinuousDetectionStopsFastProjectiles) {
    for (bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        PhysicsSpace space;
        ColliderDesc wall;
        wall.shape = ShapeDesc::box({0.1f, 4, 4});
        wall.pose.position = {10, 0, 0};
        space.createCollider(wall);
        Dropped shot = addBody(space, {0, 0, 0}, ShapeDesc::sphere(0.05f), 0, false);
        if (continuous) space.setCollisionDetection(shot.body, CollisionDetectionMode::Continuous);
        space.setVelocity(shot.body, {200, 0, 0});
        for (int i = 0; i < 10; ++i)
            space.step(kStep);
        float x = space.bodyPose(shot.body).position.x;
        if (continuous)
            EXPECT_LT(x, 10);
        else
            EXPECT_GT(x, 10); // four units a step: straight through
    }
}

// Level data is authored for the average of the two surfaces, not the product nor either one.
TEST(PhysicsMaterials, FrictionAndBouncinessCombineByTheAverage) {
    struct Case {
        float ground, body;
    };
    const Case cases[] = {{0.2f, 0.6f}, {0.8f, 0.0f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ground) + " on " + std::to_string(c.body));
        // Friction: a box slid at 5 units per second stops after v^2 / (2 mu g).
        {
            PhysicsSpace space;
            ColliderId ground = addGround(space);
            Dropped box = addBody(space, {0, 0.5f, 0}, ShapeDesc::box({1, 1, 1}));
            space.setConstraints(box.body, FreezeRotation);
            space.setMaterial(ground, {"", c.ground, c.ground, 0});
            space.setMaterial(box.collider, {"", c.body, c.body, 0});
            space.setVelocity(box.body, {5, 0, 0});
            for (int i = 0; i < 250; ++i)
                space.step(kStep);
            float mu = (c.ground + c.body) / 2;
            float expected = 25 / (2 * mu * 9.81f);
            EXPECT_NEAR(space.bodyPose(box.body).position.x, expected, expected * 0.08f);
        }
        // Bounciness: a ball dropped on the ground leaves it at that fraction of its impact speed.
        {
            PhysicsSpace space;
            ColliderId ground = addGround(space);
            Dropped ball = addBody(space, {0, 3, 0}, ShapeDesc::sphere(0.5f));
            space.setMaterial(ground, {"", 0.6f, 0.6f, c.ground});
            space.setMaterial(ball.collider, {"", 0.6f, 0.6f, c.body});
            float impact = 0, rebound = 0;
            for (int i = 0; i < 100; ++i) {
                float before = space.velocity(ball.body).y;
                space.step(kStep);
                float after = space.velocity(ball.body).y;
                if (impact == 0 && after > before) impact = -before;
                if (impact != 0) rebound = std::max(rebound, after);
            }
            ASSERT_GT(impact, 5);
            EXPECT_NEAR(rebound / impact, (c.ground + c.body) / 2, 0.06f);
        }
    }
}

// Pairs of sleeping bodies are carried from step to step without being looked at; whatever ends one
// (the ground moved, disabled or filtered away under a body still asleep) still reports its exit,
// and the pairs nobody touched stay silent.
TEST(PhysicsContacts, SleepingPairsHoldUntilSomethingEndsThem) {
    PhysicsSpace space;
    std::vector<ColliderId> pads;
    std::vector<Dropped> boxes;
    for (int i = 0; i < 4; ++i) {
        ColliderDesc d;
        d.shape = ShapeDesc::box({2, 1, 2});
        d.pose.position = {i * 4.0f, -0.5f, 0};
        pads.push_back(space.createCollider(d));
        boxes.push_back(addBody(space, {i * 4.0f, 0.5f, 0}, ShapeDesc::box({1, 1, 1})));
    }
    for (int i = 0; i < 300 && space.awakeBodyCount() > 0; ++i)
        space.step(kStep);
    ASSERT_EQ(space.awakeBodyCount(), 0);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "");

    space.setColliderPose(pads[0], {{0, -0.5f, 30}, {}});
    space.setEnabled(pads[1], false);
    space.setIgnoreCollision(pads[2], boxes[2].collider, true);
    space.step(kStep);
    std::vector<ColliderId> ended;
    for (const ContactEvent& e : space.events()) {
        EXPECT_EQ(e.phase, ContactPhase::Exit);
        ended.push_back(e.a);
    }
    EXPECT_EQ(ended, (std::vector<ColliderId>{pads[0], pads[1], pads[2]}));
    EXPECT_TRUE(space.isSleeping(boxes[3].body));

    // Woken, the last one reports its pair again as it stays.
    space.wakeUp(boxes[3].body);
    space.step(kStep);
    EXPECT_EQ(eventsText(space), "Sc");
}

// A body is rebuilt where it stands: a part added, kinematic on and off, a part's shape changed,
// and it keeps resting on the ground with its contacts found again.
TEST(PhysicsBodies, RebuiltBodiesKeepTheirContacts) {
    PhysicsSpace space;
    ColliderId ground = addGround(space);
    Dropped box = addBody(space, {0, 0.5f, 0}, ShapeDesc::box({1, 1, 1}));
    for (int i = 0; i < 50; ++i)
        space.step(kStep);
    ColliderDesc part;
    part.shape = ShapeDesc::box({1, 1, 1});
    part.pose.position = {1, 0, 0};
    part.body = box.body;
    ColliderId second = space.createCollider(part);
    space.setKinematic(box.body, true);
    space.step(kStep);
    space.setKinematic(box.body, false);
    ASSERT_TRUE(space.setShape(second, ShapeDesc::box({1, 2, 1}), {0, 0.5f, 0}, {1, 1, 1}));
    space.wakeUp(box.body);
    bool touchingGround = false;
    for (int i = 0; i < 100; ++i) {
        space.step(kStep);
        for (const ContactEvent& e : space.events())
            touchingGround = touchingGround || (e.a == ground && e.phase != ContactPhase::Exit);
    }
    EXPECT_TRUE(touchingGround);
    EXPECT_NEAR(space.bodyPose(box.body).position.y, 0.5f, 0.05f);
    QueryHit hit;
    ASSERT_TRUE(space.raycast({1, 5, 0}, {0, -1, 0}, 10, hit));
    EXPECT_EQ(hit.collider, second);
    EXPECT_NEAR(hit.point.y, 2.0f, 0.05f); // its top: body at 0.5, centre up 0.5, half height 1
}

namespace {

std::string bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return std::to_string(u);
}
std::string bits(Vector3 v) {
    return bits(v.x) + "," + bits(v.y) + "," + bits(v.z);
}

// Everything a step reports, exactly, for comparing two runs.
std::string stepReport(const PhysicsSpace& space) {
    std::string s;
    for (const ContactEvent& e : space.events()) {
        s += std::to_string(int(e.phase)) + (e.trigger ? "t " : "c ") + std::to_string(e.a.key()) + "/" +
             std::to_string(e.b.key()) + " v" + bits(e.relativeVelocity) + " i" + bits(e.impulse);
        for (uint32_t k = 0; k < e.contactCount; ++k) {
            const ContactPoint& p = space.contactPoints()[e.firstContact + k];
            s += " p" + bits(p.point) + " n" + bits(p.normal) + " d" + bits(p.separation);
        }
        s += "\n";
    }
    s += "awake " + std::to_string(space.awakeBodyCount()) + "\n";
    return s;
}

// A yard of resting crates that a kinematic sweeper, a trigger, a fast continuous ball, a
// two-part body and a series of edits keep disturbing here and there.
std::vector<std::string> disturbedYard(bool walkAll) {
    PhysicsSpace space;
    space.impl().walkEverything = walkAll;
    ColliderId ground = addGround(space);
    ColliderDesc pad;
    pad.shape = ShapeDesc::box({2, 1, 2});
    pad.pose.position = {16, 0.5f, 16};
    ColliderId padId = space.createCollider(pad);
    std::vector<Dropped> crates;
    for (int i = 0; i < 256; ++i) {
        Vector3 at{(i % 16) * 1.5f - 11, 0.5f, (i / 16) * 1.5f - 11};
        crates.push_back(addBody(space, at, i % 3 ? ShapeDesc::box({1, 1, 1}) : ShapeDesc::sphere(0.5f)));
    }
    addBody(space, {16, 1.5f, 16}, ShapeDesc::box({1, 1, 1}));
    Dropped pair = addBody(space, {16, 0.5f, -16}, ShapeDesc::box({1, 1, 1}));
    ColliderDesc part;
    part.shape = ShapeDesc::sphere(0.5f);
    part.pose.position = {1, 0, 0};
    part.body = pair.body;
    space.createCollider(part);
    ColliderDesc trigger;
    trigger.shape = ShapeDesc::box({3, 2, 3});
    trigger.pose.position = {-4, 1, -4};
    trigger.isTrigger = true;
    space.createCollider(trigger);

    std::vector<std::string> reports;
    for (int i = 0; i < 150; ++i) {
        space.step(kStep);
        reports.push_back(stepReport(space));
    }
    EXPECT_LE(space.awakeBodyCount(), 2); // settled: the walk now has few objects to look at

    BodyDesc kd;
    kd.isKinematic = true;
    kd.pose.position = {-14, 0.6f, -3.5f};
    BodyId sweeper = space.createBody(kd);
    ColliderDesc sd;
    sd.shape = ShapeDesc::box({1, 1, 1});
    sd.body = sweeper;
    space.createCollider(sd);
    BodyDesc ball;
    ball.pose.position = {0, 6, 20};
    ball.collisionDetection = CollisionDetectionMode::Continuous;
    BodyId fast = space.createBody(ball);
    ColliderDesc bd;
    bd.shape = ShapeDesc::sphere(0.1f);
    bd.body = fast;
    space.createCollider(bd);
    space.setVelocity(fast, {0, -40, -60});
    for (int i = 0; i < 300; ++i) {
        if (i < 30) {
            Pose p = space.bodyPose(sweeper);
            p.position.x += 0.1f;
            space.moveBody(sweeper, p);
        }
        switch (i) {
        case 40:
            space.setColliderPose(padId, {{16, 0.5f, 30}, {}});
            break;
        case 60:
            space.destroyBody(crates[255].body);
            break;
        case 80:
            space.setIgnoreCollision(crates[254].collider, ground, true);
            break;
        case 100:
            space.wakeUp(crates[253].body);
            break;
        case 101:
            space.sleep(crates[253].body);
            break;
        case 120:
            space.setEnabled(crates[252].collider, false);
            break;
        case 140:
            space.setBodyPose(crates[251].body, {{20, 3, 0}, {}});
            break;
        case 160:
            space.destroyCollider(crates[250].collider);
            break;
        case 180:
            space.addForce(pair.body, {0, 300, 0}, ForceMode::Impulse);
            break;
        case 290:
            space.setLayerCollision(0, 5, false);
            space.setLayer(crates[249].collider, 5);
            break;
        default:
            break;
        }
        space.step(kStep);
        reports.push_back(stepReport(space));
    }
    if (!walkAll) {
        EXPECT_GT(space.impl().markedWalks, 250u); // it did most of the steps
    }
    return reports;
}

} // namespace

// The contact walk looks only at objects that can change; it must report exactly what the walk of
// every contact of the world reports, step by step.
TEST(PhysicsContacts, WalkingOnlyWhatCanChangeReportsWhatTheWalkOfAllDoes) {
    std::vector<std::string> some = disturbedYard(false), all = disturbedYard(true);
    ASSERT_EQ(some.size(), all.size());
    for (size_t i = 0; i < some.size(); ++i)
        ASSERT_EQ(some[i], all[i]) << "step " << i;
}

// Bodies leave the simulated list in constant time; whatever order they go in, and with bodies
// made kinematic and let go between, every dynamic body left still falls and no kinematic one does.
TEST(PhysicsBodies, BodiesLeftAfterRemovalsInAnyOrderAreStillSimulated) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {5, 4, 3}, {2, 5, 0, 3}, {1, 3, 5}};
    for (const auto& order : orders) {
        PhysicsSpace space;
        std::vector<Dropped> bodies;
        for (int i = 0; i < 6; ++i)
            bodies.push_back(addBody(space, {i * 3.0f, 10, 0}, ShapeDesc::box({1, 1, 1})));
        space.setKinematic(bodies[1].body, true);
        space.setKinematic(bodies[4].body, true);
        space.step(kStep);
        space.setKinematic(bodies[1].body, false);
        std::vector<bool> gone(bodies.size(), false);
        for (int i : order) {
            space.destroyBody(bodies[static_cast<size_t>(i)].body);
            gone[static_cast<size_t>(i)] = true;
        }
        for (int k = 0; k < 10; ++k)
            space.step(kStep);
        for (size_t i = 0; i < bodies.size(); ++i) {
            if (gone[i]) continue;
            SCOPED_TRACE("body " + std::to_string(i));
            float y = space.bodyPose(bodies[i].body).position.y;
            if (space.isKinematic(bodies[i].body))
                EXPECT_FLOAT_EQ(y, 10);
            else
                EXPECT_LT(y, 9.9f);
        }
    }
}

// A body rebuilt in place (new mass, new shape, a second part, continuous detection) keeps its pair
// with the ground: no exit and no new enter, awake or asleep, and the pair goes on reporting once the
// body is awake.
TEST(PhysicsBodies, RebuildingABodyKeepsItsPairWithTheGround) {
    struct Edit {
        const char* name;
        void (*apply)(PhysicsSpace&, const Dropped&);
    };
    const Edit edits[] = {
        {"mass", [](PhysicsSpace& s, const Dropped& d) { s.setMass(d.body, 3); }},
        {"same shape",
         [](PhysicsSpace& s, const Dropped& d) {
             ASSERT_TRUE(s.setShape(d.collider, ShapeDesc::box({1, 1, 1}), {}, {1, 1, 1}));
         }},
        {"wider shape",
         [](PhysicsSpace& s, const Dropped& d) {
             ASSERT_TRUE(s.setShape(d.collider, ShapeDesc::box({2, 1, 2}), {}, {1, 1, 1}));
         }},
        {"second part",
         [](PhysicsSpace& s, const Dropped& d) {
             ColliderDesc part;
             part.shape = ShapeDesc::sphere(0.5f);
             part.pose.position = {0, 1, 0};
             part.body = d.body;
             s.createCollider(part);
         }},
        {"continuous",
         [](PhysicsSpace& s, const Dropped& d) {
             s.setCollisionDetection(d.body, CollisionDetectionMode::Continuous);
         }},
    };
    for (const Edit& edit : edits)
        for (bool asleep : {false, true}) {
            SCOPED_TRACE(std::string(edit.name) + (asleep ? ", asleep" : ", awake"));
            PhysicsSpace space;
            ColliderId ground = addGround(space);
            Dropped box = addBody(space, {0, 0.5f, 0}, ShapeDesc::box({1, 1, 1}));
            for (int i = 0; i < 300 && !space.isSleeping(box.body); ++i)
                space.step(kStep);
            ASSERT_TRUE(space.isSleeping(box.body));
            if (!asleep) space.wakeUp(box.body);
            space.step(kStep);
            edit.apply(space, box);
            std::string seen;
            for (int i = 0; i < 5; ++i) {
                space.step(kStep);
                for (const ContactEvent& e : space.events())
                    if (e.a == ground && e.b == box.collider)
                        seen += e.phase == ContactPhase::Enter  ? "E"
                                : e.phase == ContactPhase::Stay ? "S"
                                                                : "X";
            }
            EXPECT_EQ(seen.find_first_of("EX"), std::string::npos) << seen;
            if (!asleep) {
                EXPECT_EQ(seen, "SSSSS");
            }
            space.wakeUp(box.body);
            space.step(kStep);
            EXPECT_EQ(eventsText(space).find('X'), std::string::npos);
            EXPECT_NE(eventsText(space).find('S'), std::string::npos);
            EXPECT_NEAR(space.bodyPose(box.body).position.y, 0.5f, 0.05f);
        }
}

// The flat table the pair cache keeps its places in, against an ordered map: through its growth,
// and erases inside probe runs, also runs that wrap round the end of its array (a small key set,
// so runs are long and full).
TEST(PhysicsPairIndex, AgreesWithAMapThroughGrowthAndErases) {
    FlatIndex index;
    std::map<uint64_t, uint32_t> reference;
    std::mt19937_64 draw(7);
    auto key = [&] {
        // Pair keys as the cache makes them: a proxy id in each half.
        return (uint64_t(draw() % 40) << 32) | (draw() % 40);
    };
    for (int op = 0; op < 40000; ++op) {
        const uint64_t k = key();
        if (draw() % 5 < 3) {
            const uint32_t v = uint32_t(op);
            index.set(k, v);
            reference[k] = v;
        } else {
            ASSERT_EQ(index.erase(k), reference.erase(k) == 1) << "op " << op;
        }
        const uint32_t* found = index.find(k);
        auto it = reference.find(k);
        ASSERT_EQ(found != nullptr, it != reference.end()) << "op " << op;
        if (found) {
            ASSERT_EQ(*found, it->second) << "op " << op;
        }
    }
    for (uint64_t a = 0; a < 40; ++a)
        for (uint64_t b = 0; b < 40; ++b) {
            const uint64_t k = (a << 32) | b;
            const uint32_t* found = index.find(k);
            auto it = reference.find(k);
            ASSERT_EQ(found != nullptr, it != reference.end()) << a << "," << b;
            if (found) {
                EXPECT_EQ(*found, it->second);
            }
        }
}
