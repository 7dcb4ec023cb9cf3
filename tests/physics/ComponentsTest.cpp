/*
 * Drives small scenes through a world frame by frame and checks what the physics components do to
 * transforms, queries, callbacks and the log. Recorder components turn each callback into a line
 * of text in one shared log, and the tests count or order those lines after stepping. The fixture
 * empties that log before a test and gives the world a frame time equal to one physics step, so a
 * step count is also a frame count. The last test builds its own world with frames shorter than a
 * step. Edits to fields and transforms are followed by a step, a sync or a controller move before
 * the physics is checked.
 */
#include "engine/core/Log.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// Shared by all recorders, so its order is the order in which callbacks ran across objects. It
// outlives a single test, which is why the fixture clears it.
std::vector<std::string> g_log;

// Records each physics callback as "label:kind:other object".
class ContactRecorder : public Component, public ControllerColliderHitReceiver {
public:
    // Read once, by the initializer of label while a recorder is being constructed. It has to be
    // set before the component is added, since addComponent is called without arguments here.
    static inline std::string nextLabel;
    std::string label = nextLabel;
    int contacts = 0;
    Vector3 firstNormal;
    // Name of the object holding the other side's Rigidbody, which may be a parent of the
    // collider's object. Empty when the other collider has no body.
    std::string otherBodyObject;
    std::function<void(ContactRecorder&)> onEnter;

    // Logs the object that owns the other collider, not the one that owns its body. For a compound
    // body this is the child's name.
    void note(const char* kind, const Collider& other) {
        g_log.push_back(label + ":" + kind + ":" + other.object().name());
    }
    void onTriggerEnter(Collider& o) override {
        note("tenter", o);
        if (onEnter) onEnter(*this);
    }
    void onTriggerStay(Collider& o) override { note("tstay", o); }
    void onTriggerExit(Collider& o) override { note("texit", o); }
    void onCollisionEnter(const Collision& c) override {
        note("center", *c.collider);
        // Contact data is copied out during the callback, so the test can check it after stepping.
        // firstNormal keeps its initial value if there is no first contact.
        contacts = c.contactCount();
        if (c.contact(0)) firstNormal = c.contact(0)->normal;
        otherBodyObject = c.rigidbody ? c.rigidbody->object().name() : "";
        if (onEnter) onEnter(*this);
    }
    void onCollisionStay(const Collision& c) override { note("cstay", *c.collider); }
    void onCollisionExit(const Collision& c) override { note("cexit", *c.collider); }
    void onControllerColliderHit(const ControllerColliderHit& hit) override {
        g_log.push_back(label + ":hit:" + hit.collider->object().name());
    }
};
FIELDOPS_COMPONENT(ContactRecorder);

// Adds a recorder under the given label. One object can carry several with different labels, which
// shows whether each component on it was told.
ContactRecorder& record(SceneObject& o, std::string label) {
    ContactRecorder::nextLabel = std::move(label);
    return o.addComponent<ContactRecorder>();
}

// Counts entries equal to the whole string, so "crate:center:ground" does not also count stays or
// exits.
int count(const std::string& entry) {
    return static_cast<int>(std::count(g_log.begin(), g_log.end(), entry));
}

class PhysicsComponents : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    TestWorld world{0.02f}; // one physics step per frame

    // The box is 1 high and centred at y = -0.5, so its top face lies at y = 0. Heights in the
    // tests are measured from there.
    SceneObject& ground() {
        SceneObject& g = world.createObject("ground");
        g.transform().setPosition({0, -0.5f, 0});
        auto& box = g.addComponent<BoxCollider>();
        box.size = {40, 1, 40};
        box.material = "Concrete";
        return g;
    }
};

} // namespace

// The crate has the body but no collider, and its child has the collider. A contact must therefore
// reach the ground, the child and the body's object, while the ground is told of the child's
// collider, "part", and finds "crate" only through the rigidbody.
TEST_F(PhysicsComponents, CollisionsReachEveryComponentAndTheBodyObject) {
    SceneObject& g = ground();
    record(g, "ground");
    SceneObject& crate = world.createObject("crate");
    crate.transform().setPosition({0, 2, 0});
    crate.addComponent<Rigidbody>();
    record(crate, "crate");
    SceneObject& part = world.createObject("part", &crate.transform());
    // The child's box spans local y from -1 to 0, so the crate comes to rest with its origin at y
    // = 1 and the child at 0.5. From y = 2 it has 1 m to fall.
    part.transform().setLocalPosition({0, -0.5f, 0});
    part.addComponent<BoxCollider>().size = {1, 1, 1};
    ContactRecorder& partRecorder = record(part, "part");
    ContactRecorder& disabled = record(part, "disabledPart");
    disabled.setEnabled(false); // still told, so that it can wake itself up

    world.step(100);
    EXPECT_EQ(count("ground:center:part"), 1);
    EXPECT_EQ(count("part:center:ground"), 1);
    EXPECT_EQ(count("disabledPart:center:ground"), 1);
    EXPECT_EQ(count("crate:center:ground"), 1);
    EXPECT_EQ(count("ground:center:crate"), 0);
    EXPECT_GT(partRecorder.contacts, 0);
    EXPECT_NEAR(partRecorder.firstNormal.y, 1, 1e-3f); // from the ground towards the part
    auto* groundRecorder = g.getComponent<ContactRecorder>();
    EXPECT_EQ(groundRecorder->otherBodyObject, "crate");
    // The body carried its transform (and the child) down onto the ground.
    EXPECT_NEAR(crate.transform().position().y, 1, 0.03f);
    EXPECT_NEAR(part.transform().position().y, 0.5f, 0.03f);
}

// The zone spans x from -1 to 1. The ball has radius 0.25 and covers 5 * 0.02 = 0.1 per step, so
// it overlaps from about x = -1.25 to 1.25, roughly 25 steps, and is well past after 100.
TEST_F(PhysicsComponents, TriggerCallbacksInOrderAndQueriesWithTheirTransform) {
    ground();
    SceneObject& zone = world.createObject("zone");
    zone.transform().setPosition({0, 1, 0});
    auto& box = zone.addComponent<BoxCollider>();
    box.size = {2, 2, 2};
    box.isTrigger = true;
    record(zone, "zone");
    SceneObject& ball = world.createObject("ball");
    ball.transform().setPosition({-3, 1, 0});
    auto& rb = ball.addComponent<Rigidbody>();
    rb.useGravity = false;
    auto& sphere = ball.addComponent<SphereCollider>();
    sphere.radius = 0.25f;
    sphere.material = "Rubber";
    world.step(); // let the body exist for a step before pushing it
    rb.setVelocity({5, 0, 0});
    world.step(100);
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(g_log.front(), "zone:tenter:ball");
    EXPECT_EQ(g_log.back(), "zone:texit:ball");
    EXPECT_EQ(count("zone:tenter:ball"), 1);
    EXPECT_EQ(count("zone:texit:ball"), 1);
    // One enter and one exit are known to be at the ends, so this proves that everything between
    // them is a stay and nothing else was logged.
    EXPECT_EQ(count("zone:tstay:ball"), static_cast<int>(g_log.size()) - 2);

    RaycastHit hit;
    Vector3 at = ball.transform().position();
    ASSERT_TRUE(Physics::raycast(at + Vector3(0, 5, 0), {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider.get(), &sphere);
    EXPECT_EQ(hit.rigidbody.get(), &rb);
    EXPECT_EQ(hit.transform.get(), &ball.transform());
    EXPECT_EQ(hit.materialName, "Rubber");
    EXPECT_NEAR(hit.distance, 5 - 0.25f, 1e-3f);
    // Put on "Ignore Raycast", it drops out of mask-less queries at the next sync.
    ball.setLayer(kIgnoreRaycastLayer);
    Physics::syncTransforms();
    ASSERT_TRUE(Physics::raycast(at + Vector3(0, 5, 0), {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider->object().name(), "ground");
    EXPECT_EQ(hit.materialName, "Concrete");
    EXPECT_FALSE(hit.rigidbody);
    // An explicit mask of all layers still finds the ball. The query sphere reaches down only to y
    // = 0.5, so the ground is not among the results.
    auto inBlast = Physics::overlapSphere(at, 0.5f, kAllLayers);
    ASSERT_EQ(inBlast.size(), 1u);
    EXPECT_EQ(inBlast[0], &sphere);
}

TEST_F(PhysicsComponents, TransformsDriveStaticCollidersAndTeleportBodies) {
    SceneObject& wall = world.createObject("wall");
    wall.addComponent<BoxCollider>();
    wall.transform().setPosition({10, 0, 0});
    world.step();
    EXPECT_NEAR(Physics::overlapSphere({10, 0, 0}, 0.1f).size(), 1u, 0);
    EXPECT_TRUE(Physics::overlapSphere({0, 0, 0}, 0.1f).empty());
    // Scale grows the box.
    wall.transform().setLocalScale({4, 1, 1});
    world.step();
    // The query covers x from 11.7 to 11.9. A box of unit size ends at 10.5 unscaled and at 12
    // with a scale of 4, so a hit needs the scale to have been applied.
    EXPECT_EQ(Physics::overlapSphere({11.8f, 0, 0}, 0.1f).size(), 1u);

    SceneObject& body = world.createObject("body");
    auto& rb = body.addComponent<Rigidbody>();
    rb.useGravity = false;
    body.addComponent<SphereCollider>();
    world.step();
    body.transform().setPosition({0, 50, 0});
    world.step();
    EXPECT_NEAR(rb.position().y, 50, 1e-4f);
    // Fields assigned by game code take effect at the next step.
    rb.useGravity = true;
    world.step(10);
    EXPECT_LT(body.transform().position().y, 50);
    rb.isKinematic = true;
    // This step lets the kinematic flag take hold before the height is sampled. After it the body
    // must not move at all, hence the exact comparison below.
    world.step();
    float y = body.transform().position().y;
    world.step(10);
    EXPECT_EQ(body.transform().position().y, y);
}

TEST_F(PhysicsComponents, IgnoreCollisionBetweenComponents) {
    SceneObject& g = ground();
    SceneObject& crate = world.createObject("crate");
    crate.transform().setPosition({0, 2, 0});
    crate.addComponent<Rigidbody>();
    auto& box = crate.addComponent<BoxCollider>();
    Physics::ignoreCollision(box, *g.getComponent<BoxCollider>());
    EXPECT_TRUE(Physics::getIgnoreCollision(box, *g.getComponent<BoxCollider>()));
    // 50 steps are one second, about 4.9 m of free fall from y = 2. Ending below -1 means the
    // crate went through the ground, whose top is at 0.
    world.step(50);
    EXPECT_LT(crate.transform().position().y, -1);
    Physics::ignoreLayerCollision(0, 0);
    EXPECT_TRUE(Physics::getIgnoreLayerCollision(0, 0));
}

TEST_F(PhysicsComponents, DestroyingFromACallbackIsSafe) {
    ground();
    std::vector<SceneObject*> crates;
    for (int i = 0; i < 3; ++i) {
        SceneObject& crate = world.createObject("crate");
        crate.transform().setPosition({i * 2.0f, 1, 0});
        crate.addComponent<Rigidbody>();
        crate.addComponent<BoxCollider>();
        // The recorder writes its entry before it calls onEnter, so the contact is logged even
        // though the callback destroys the recorder's own object. A crate that survived would show
        // up in the Rigidbody search at the end.
        record(crate, "crate").onEnter = [](ContactRecorder& r) { r.world().destroy(r.object()); };
        // A second receiver on the same object still hears of the contact.
        record(crate, "second");
    }
    world.step(100);
    EXPECT_EQ(count("crate:center:ground"), 3);
    EXPECT_EQ(count("second:center:ground"), 3);
    EXPECT_TRUE(world.findAll<Rigidbody>().empty());
}

TEST_F(PhysicsComponents, CharacterControllerMovesRaisesTriggersAndReportsHits) {
    ground();
    SceneObject& zone = world.createObject("zone");
    zone.transform().setPosition({3, 1, 0});
    auto& trig = zone.addComponent<BoxCollider>();
    trig.isTrigger = true;
    record(zone, "zone");
    SceneObject& wall = world.createObject("wall");
    wall.transform().setPosition({8, 1, 0});
    wall.addComponent<BoxCollider>().size = {1, 2, 4};

    SceneObject& player = world.createObject("player");
    player.setTag("Player");
    player.transform().setPosition({0, 0.05f, 0});
    auto& cc = player.addComponent<CharacterController>();
    cc.center = {0, 1, 0};
    record(player, "player");
    // The 100 moves ask for 10 m, but the wall's face is at x = 7.5, so a capsule of radius 0.5
    // stops at 7 after passing through the zone. The small downward part of each move keeps it
    // pressed to the ground, and the world step runs the physics between moves.
    for (int i = 0; i < 100; ++i) {
        cc.Move({0.1f, -0.05f, 0});
        world.step();
    }
    EXPECT_TRUE(cc.isGrounded());
    EXPECT_NEAR(player.transform().position().x, 8 - 0.5f - 0.5f, 0.03f);
    EXPECT_TRUE(cc.collisionFlags() & CollisionSides);
    EXPECT_EQ(count("zone:tenter:player"), 1);
    EXPECT_EQ(count("zone:texit:player"), 1);
    EXPECT_GT(count("player:hit:wall"), 0);
    EXPECT_GT(count("player:hit:ground"), 0);
    // A ray from inside the player's capsule does not see it.
    RaycastHit hit;
    ASSERT_TRUE(Physics::raycast(player.transform().position() + Vector3(0, 1, 0), {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider->object().name(), "ground");
    // Teleported by its transform (a respawn), it carries on from there.
    player.transform().setPosition({-5, 0.05f, 0});
    // No world step comes between the teleport and this move, so the controller has to pick up the
    // new transform position itself. The 0.1 drop covers the 0.05 gap to the ground.
    cc.Move({0, -0.1f, 0});
    EXPECT_NEAR(player.transform().position().x, -5, 1e-4f);
    EXPECT_TRUE(cc.isGrounded());
}

TEST_F(PhysicsComponents, BadShapesAreReportedWithTheObjectAndSkipped) {
    LogCapture log;
    // Configured before it first runs, as a loader does: refused, and nothing is made.
    SceneObject& o = world.createObject("broken");
    o.setActive(false);
    o.addComponent<BoxCollider>().size = {0, 1, 1};
    SceneObject& s = world.createObject("badSphere", &o.transform());
    s.addComponent<SphereCollider>().radius = -1;
    o.setActive(true);
    world.step(3);
    // Two errors after three steps: one for each bad collider, not one for each step.
    ASSERT_EQ(log.count(LogLevel::Error), 2);
    EXPECT_EQ(log.records()[0].context, "broken");
    EXPECT_NE(log.records()[0].text.find("BoxCollider refused"), std::string::npos);
    EXPECT_EQ(log.records()[1].context, "broken/badSphere");
    EXPECT_TRUE(Physics::overlapSphere({0, 0, 0}, 2, kAllLayers).empty());

    // A good collider edited to a bad size keeps its old shape and says so once.
    SceneObject& good = world.createObject("good");
    good.transform().setPosition({10, 0, 0});
    auto& sphere = good.addComponent<SphereCollider>();
    world.step();
    log.clear();
    sphere.radius = std::nanf("");
    world.step(3);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    // The query covers y from 0.35 to 0.45, away from the centre, so it finds the sphere only if
    // it kept its earlier size.
    EXPECT_EQ(Physics::overlapSphere({10, 0.4f, 0}, 0.05f, kAllLayers).size(), 1u);

    // A position that is not a number is refused by the transform already; the physics stays put.
    SceneObject& body = world.createObject("body");
    body.transform().setPosition({20, 0, 0});
    body.addComponent<Rigidbody>().useGravity = false;
    body.addComponent<SphereCollider>();
    world.step();
    log.clear();
    body.transform().setPosition({std::nanf(""), 0, 0});
    good.transform().setPosition({0, std::nanf(""), 0});
    world.step(5);
    EXPECT_EQ(log.count(LogLevel::Error), 2); // once each, from the transforms
    EXPECT_EQ(Physics::overlapSphere({20, 0, 0}, 0.1f, kAllLayers).size(), 1u);
    EXPECT_EQ(Physics::overlapSphere({10, 0, 0}, 0.1f, kAllLayers).size(), 1u);
    // A refused position must not leave the body stuck: the next valid one still moves it.
    body.transform().setPosition({25, 0, 0});
    world.step();
    EXPECT_EQ(Physics::overlapSphere({25, 0, 0}, 0.1f, kAllLayers).size(), 1u);
}

TEST(PhysicsInterpolation, InterpolatedBodiesMoveEveryFrameOthersOnlyOnSteps) {
    TestWorld world(1.0f / 60); // 60 frames a second against 50 steps: some frames have no step
    auto make = [&](const char* name, RigidbodyInterpolation mode) -> SceneObject& {
        SceneObject& o = world.createObject(name);
        auto& rb = o.addComponent<Rigidbody>();
        rb.useGravity = false;
        rb.interpolation = mode;
        o.addComponent<SphereCollider>();
        return o;
    };
    SceneObject& smooth = make("smooth", RigidbodyInterpolation::Interpolate);
    SceneObject& plain = make("plain", RigidbodyInterpolation::None);
    plain.transform().setPosition({0, 0, 10});
    world.step(3);
    smooth.getComponent<Rigidbody>()->setVelocity({6, 0, 0});
    plain.getComponent<Rigidbody>()->setVelocity({6, 0, 0});
    int smoothStill = 0, plainStill = 0;
    float lastSmooth = smooth.transform().position().x, lastPlain = plain.transform().position().x;
    // 60 frames at 1/60 s make one second and hold about 50 steps, so around 10 frames have none.
    // The plain body stands still in those, while the interpolated one must move in every frame.
    for (int i = 0; i < 60; ++i) {
        world.step();
        float s = smooth.transform().position().x, p = plain.transform().position().x;
        smoothStill += s == lastSmooth;
        plainStill += p == lastPlain;
        // At 6 m/s one step covers 0.12 m, which is the largest gap allowed between the drawn
        // position and the stepped one.
        EXPECT_LE(std::fabs(s - p), 6 * 0.02f + 1e-4f); // at most one step behind
        lastSmooth = s;
        lastPlain = p;
    }
    EXPECT_EQ(smoothStill, 0);
    EXPECT_GT(plainStill, 5);
    // Interpolated drawing never feeds back as a teleport: the body keeps its speed.
    EXPECT_NEAR(smooth.getComponent<Rigidbody>()->velocity().x, 6, 1e-4f);
}
