/*
 * Builds small scenes of boxes, steps the physics world and judges joints and ragdolls by where
 * the transforms end up. The first fixture owns the world and a box-making helper; the second
 * derives from it and assembles a four-part body whose bones are children of one another under a
 * plain root. The ragdoll tests build the body, step it while it is animated, then switch it to
 * physical and step again, so the state at the switch is what they compare against.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

// Carries its object along at a constant velocity in the per-frame pass (an animated character).
class Walker final : public Component {
public:
    Vector3 velocity;
    void onUpdate() override {
        // The bones are descendants of the moved object, so they are carried along: at 3 units a
        // second and 0.02 s a frame, 0.06 units each step.
        transform().setPosition(transform().position() + velocity * time().deltaTime());
    }
};
FIELDOPS_COMPONENT(Walker);

class Joints : public ::testing::Test {
protected:
    // Fifty steps make one second; the step counts in the tests below rest on this.
    TestWorld world{0.02f};
    // Read by box() when a body is made, so it must be set before the objects are built; changing
    // it later leaves existing bodies as they are.
    bool kinematicBodies = false;
    void SetUp() override { world.makeCurrent(); }
    // The position is set after parenting and is in world space, so nested parts are placed
    // without subtracting their parent's position. With body false the object is a collider alone,
    // as the ground is.
    SceneObject& box(const std::string& name, Vector3 at, Vector3 size, bool body,
                     Transform* parent = nullptr) {
        SceneObject& o = world.createObject(name, parent);
        o.transform().setPosition(at);
        o.addComponent<BoxCollider>().size = size;
        if (body) o.addComponent<Rigidbody>().isKinematic = kinematicBodies;
        return o;
    }
    // One unit thick and centred at -0.5, so its top face lies at y = 0.
    void ground() { box("Ground", {0, -0.5f, 0}, {40, 1, 40}, false); }
    PhysicsSpace& space() { return world.system<PhysicsWorld>().space(); }
};

TEST_F(Joints, HingesAndConesHoldTheirLimits) {
    struct Case {
        JointType type;
        float limit; // the largest angle away from where the joint was made
    };
    for (Case c : {Case{JointType::Hinge, 20}, Case{JointType::ConeTwist, 30}}) {
        // Each joint type gets a fresh world, made current in place of the fixture's, so the two
        // bars cannot meet.
        TestWorld w(0.02f);
        w.makeCurrent();
        // A bar held at one end, level; gravity swings it down against the limit.
        SceneObject& bar = w.createObject("Bar");
        bar.transform().setPosition({1, 3, 0});
        bar.addComponent<BoxCollider>().size = {2, 0.2f, 0.2f};
        bar.addComponent<Rigidbody>();
        Joint& j = bar.addComponent<Joint>();
        j.type = c.type;
        // In the bar's own space: its centre is at x = 1 and it is 2 long, so the held end and
        // pivot are at (0, 3, 0).
        j.anchor = {-1, 0, 0};
        // The hinge turns about z, which lets gravity swing the bar in the x-y plane; the cone's
        // axis runs along the bar.
        j.axis = c.type == JointType::Hinge ? Vector3(0, 0, 1) : Vector3(1, 0, 0);
        j.lowerAngle = -c.limit;
        j.upperAngle = c.limit;
        j.swing1 = j.swing2 = c.limit;
        j.twist = 5;
        float worst = 0;
        for (int i = 0; i < 150; ++i) {
            w.step();
            Vector3 along = bar.transform().right();
            // The bar starts with its right along world x, so this angle is its whole deflection,
            // whichever way it turns.
            float away = Vector3::angle(along, Vector3::right());
            worst = std::max(worst, away);
            // The held end stays at the pivot.
            Vector3 end = bar.transform().position() - along;
            // right() has length 1, which is also half the bar, so the centre minus it gives the
            // held end.
            ASSERT_LT(Vector3::distance(end, {0, 3, 0}), 0.05f) << int(c.type) << " step " << i;
        }
        EXPECT_TRUE(j.isConnected());
        // Both bounds are needed: for the 20 degree hinge the worst angle must fall between 16 and
        // 23, so a joint that never moves fails too.
        EXPECT_GT(worst, c.limit * 0.8f) << "it swings to the limit";
        EXPECT_LT(worst, c.limit + 3) << "and not past it";
        if (c.type == JointType::Hinge) {
            EXPECT_NEAR(std::fabs(j.angle()), c.limit, 3);
        }
    }
}

TEST_F(Joints, FixedJointsHoldTheOffsetAndGoWithEitherBody) {
    ground();
    SceneObject& a = box("A", {0, 2, 0}, {0.5f, 0.5f, 0.5f}, true);
    SceneObject& b = box("B", {0.8f, 2.3f, 0}, {0.5f, 0.5f, 0.5f}, true);
    Joint& j = b.addComponent<Joint>();
    j.type = JointType::Fixed;
    j.connectedBody = a.getComponent<Rigidbody>();
    a.getComponent<Rigidbody>()->setAngularVelocity({0, 0, 3});
    // Measured in A's local space before the first step, so falling and spinning together leave it
    // unchanged.
    Vector3 offset = a.transform().inverseTransformPoint(b.transform().position());
    for (int i = 0; i < 100; ++i) {
        world.step();
        ASSERT_LT(Vector3::distance(a.transform().inverseTransformPoint(b.transform().position()), offset),
                  0.05f);
    }
    EXPECT_LT(a.transform().position().y, 1); // they fell together
    EXPECT_EQ(space().jointCount(), 1);
    // The connected body goes, not the joint's owner, so the reference j stays usable for the
    // check that it has let go.
    world.destroy(a);
    world.step(2);
    EXPECT_EQ(space().jointCount(), 0);
    EXPECT_FALSE(j.isConnected());
}

TEST_F(Joints, ABodyMadeKinematicFallsOnceLetGo) {
    // Created kinematic (a ragdoll's bone from data), then let go: it must be simulated.
    SceneObject& o = world.createObject("Bone");
    // Inactive while it is put together, so the kinematic flag is already set when the object
    // becomes active.
    o.setActive(false);
    o.transform().setPosition({0, 5, 0});
    o.addComponent<BoxCollider>();
    o.addComponent<Rigidbody>().isKinematic = true;
    o.setActive(true);
    world.step(10);
    // Compared exactly: a kinematic body must not sink even slightly.
    EXPECT_EQ(o.transform().position().y, 5);
    o.getComponent<Rigidbody>()->isKinematic = false;
    world.step(25);
    EXPECT_LT(o.transform().position().y, 4.5f);
}

TEST_F(Joints, BadJointDescriptionsAreRefused) {
    SceneObject& a = box("A", {0, 2, 0}, {1, 1, 1}, true);
    BodyId id = a.getComponent<Rigidbody>()->id();
    world.step();
    struct Case {
        JointDesc desc;
        const char* reason;
    };
    // Each later case copies this one and spoils a single field, so the reason in the error can
    // only come from that field.
    JointDesc base;
    base.body = id;
    std::vector<Case> cases;
    cases.push_back({JointDesc{}, "needs a body"});
    JointDesc self = base;
    self.connectedBody = id;
    cases.push_back({self, "to itself"});
    JointDesc nan = base;
    nan.axis = {0, 0, 0};
    cases.push_back({nan, "non-zero axis"});
    JointDesc wide = base;
    // Every ordered comparison with NaN is false, so a plain test for too large a value would let
    // it through.
    wide.swing1 = std::nanf("");
    cases.push_back({wide, "within 360"});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(space().createJoint(c.desc, &error).valid());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A refused description must leave no joint behind.
    EXPECT_EQ(space().jointCount(), 0);
}

class Ragdolls : public Joints {
protected:
    Ragdoll* ragdoll = nullptr;
    // The tests index this: hips, spine, head, leg. The world owns the objects; these are only
    // pointers.
    std::vector<SceneObject*> parts;
    // A small body: hips with a spine and head above and a leg below, bodies joined by cones.
    void build(Vector3 at) {
        SceneObject& root = world.createObject("Soldier");
        root.transform().setPosition(at);
        SceneObject& hips = box("Hips", at + Vector3(0, 1, 0), {0.3f, 0.2f, 0.2f}, true, &root.transform());
        SceneObject& spine =
            box("Spine", at + Vector3(0, 1.35f, 0), {0.3f, 0.4f, 0.2f}, true, &hips.transform());
        SceneObject& head =
            box("Head", at + Vector3(0, 1.7f, 0), {0.2f, 0.2f, 0.2f}, true, &spine.transform());
        SceneObject& leg =
            box("Leg", at + Vector3(0, 0.55f, 0), {0.15f, 0.8f, 0.15f}, true, &hips.transform());
        parts = {&hips, &spine, &head, &leg};
        ragdoll = &root.addComponent<Ragdoll>();
        // A bone without a parent gets no joint, so four bones give three joints.
        auto bone = [](SceneObject& o, SceneObject* parent, Vector3 anchor) {
            RagdollBone b;
            b.body = o.getComponent<Rigidbody>();
            if (parent) b.parent = parent->getComponent<Rigidbody>();
            b.anchor = anchor;
            return b;
        };
        // Anchors are in each part's own space, at the end facing its parent: the spine's is at
        // 1.35 - 0.2 = 1.15, just above the top of the hips at 1.1.
        ragdoll->bones = {bone(hips, nullptr, {}), bone(spine, &hips, {0, -0.2f, 0}),
                          bone(head, &spine, {0, -0.1f, 0}), bone(leg, &hips, {0, 0.4f, 0})};
    }
};

TEST_F(Ragdolls, AnimatedBonesCarryTheBodiesUntilTheSwitchThenTheyFallAndSleep) {
    ground();
    kinematicBodies = true;
    build({0, 0, 0});
    world.step(10);
    EXPECT_FALSE(ragdoll->IsPhysical());
    for (SceneObject* p : parts)
        EXPECT_TRUE(p->getComponent<Rigidbody>()->isKinematic);
    EXPECT_NEAR(parts[0]->transform().position().y, 1, 1e-4f); // held up, kinematic
    EXPECT_EQ(ragdoll->jointCount(), 3);
    ragdoll->SetPhysical(true);
    ragdoll->AddImpulse({0, 0, 2}, parts[1]->transform().position());
    bool slept = false;
    // 600 steps of 0.02 s are 12 s; the loop ends early once the bodies sleep.
    for (int i = 0; i < 600 && !slept; ++i) {
        world.step();
        slept = ragdoll->IsAsleep();
    }
    EXPECT_TRUE(slept) << "settled within 12 s";
    EXPECT_LT(parts[0]->transform().position().y, 0.4f); // lying on the ground
    EXPECT_GT(parts[0]->transform().position().y, 0.0f);
    for (SceneObject* p : parts) {
        Vector3 v = p->transform().position();
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

TEST_F(Ragdolls, TheSwitchKeepsThePoseAndTheVelocityOfTheAnimatedBones) {
    build({0, 0, 0});
    SceneObject& root = ragdoll->object();
    root.addComponent<Walker>().velocity = {3, 0, 0};
    world.step(20);
    std::vector<Vector3> before;
    for (SceneObject* p : parts)
        before.push_back(p->transform().position());
    ragdoll->SetPhysical(true);
    // No step runs between the switch and these checks, so the pose and velocity must be right as
    // soon as SetPhysical returns.
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_LT(Vector3::distance(parts[i]->transform().position(), before[i]), 1e-4f) << parts[i]->name();
        EXPECT_NEAR(parts[i]->getComponent<Rigidbody>()->velocity().x, 3, 0.05f) << parts[i]->name();
        EXPECT_FALSE(parts[i]->getComponent<Rigidbody>()->isKinematic);
    }
    // With the walker stopped, further movement can only come from the bodies: 5 steps at 3 units
    // a second give about 0.3, above the 0.2 asked for.
    root.getComponent<Walker>()->velocity = {};
    world.step(5);
    EXPECT_GT(parts[0]->transform().position().x, before[0].x + 0.2f); // carried on by its own momentum
    // Back to animated: kinematic again, the joints kept.
    ragdoll->SetPhysical(false);
    for (SceneObject* p : parts)
        EXPECT_TRUE(p->getComponent<Rigidbody>()->isKinematic);
    EXPECT_EQ(ragdoll->jointCount(), 3);
}

TEST_F(Ragdolls, CorpsesMoveToAnotherLayer) {
    build({0, 0, 0});
    world.step();
    ragdoll->SetLayer(kIgnoreRaycastLayer);
    for (SceneObject* p : parts)
        EXPECT_EQ(p->layer(), kIgnoreRaycastLayer);
    LogCapture log;
    // A layer that does not exist is reported in the log rather than by a return value.
    ragdoll->SetLayer(40);
    EXPECT_TRUE(log.contains("no layer 40"));
}

} // namespace
