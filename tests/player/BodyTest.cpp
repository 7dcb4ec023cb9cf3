// The shipped player's body: the soldier rig on the humanoid bones, walking, running, strafing
// and crouching with the controller, feet planted on steps, and out of the first-person view
// except for the legs when looking down. FIELDOPS_KEEP_PICTURES=DIR keeps the pictures.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "PlayerFixture.h"
#include "WindowShot.h"
#include "app/WindowedGame.h"
#include "engine/anim/Animator.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Bitmap.h"
#include "engine/render/FrameBuilder.h"
#include "engine/render/MeshLibrary.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "game/player/FPSBody.h"

using namespace playertest;
using engine::HumanBone;
namespace fs = std::filesystem;

namespace {

struct Body : PlayerWorld {
    game::FPController* fp = nullptr;
    game::FPSBody* body = nullptr;
    engine::Animator* animator = nullptr;
    fs::path previous;

    void SetUp() override {
        PlayerWorld::SetUp();
        previous = engine::dataDirectory();
        engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
        engine::Resources::install(*world);
    }
    void TearDown() override {
        PlayerWorld::TearDown();
        engine::setDataDirectory(previous);
    }
    void spawnPlayer(Vector3 at = {0, 0.92f, 0}) {
        SceneObject* original = world->system<engine::Resources>().loadTemplate("Player/FPSPlayer");
        ASSERT_TRUE(original);
        SceneObject& player = world->spawn(*original, at, engine::Quaternion::identity());
        fp = player.getComponent<game::FPController>();
        body = player.getComponentInChildren<game::FPSBody>();
        ASSERT_TRUE(fp && body);
        animator = body->getComponent<engine::Animator>();
        ASSERT_TRUE(animator);
        frames(5);
    }
    engine::Transform& bone(HumanBone b) { return *animator->boneTransform(b); }
    // The body's shapes that cameras see (not the shadow-only ones).
    std::vector<engine::MeshRenderer*> seenShapes() {
        std::vector<engine::MeshRenderer*> out;
        for (auto* r : body->object().getComponentsInChildren<engine::MeshRenderer>())
            if (!r->shadowsOnly) out.push_back(r);
        return out;
    }
    void look(float pitch) { fp->m_MouseLook.m_CameraTargetRot = engine::Quaternion::euler(pitch, 0, 0); }
};

// Angles of a limb bone's downward direction in the body's frame: forward swing (toward +z) and
// outward swing (toward +x), in degrees.
Vector3 swing(engine::Transform& limb, engine::Transform& bodyRoot) {
    Vector3 d = bodyRoot.inverseTransformDirection(limb.rotation() * Vector3::down());
    const float toDeg = 57.2957795f;
    return {std::atan2(d.x, -d.y) * toDeg, 0, std::atan2(d.z, -d.y) * toDeg};
}

} // namespace

TEST_F(Body, TheTemplatesBodyIsTheAllySoldierRigOnTheHumanBonesSeenButNeverTouched) {
    ground("Concrete");
    spawnPlayer();
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    // Every humanoid bone of the soldier maps to its child of the body.
    const std::map<HumanBone, const char*> paths = {
        {HumanBone::Hips, "Hips"},
        {HumanBone::Chest, "Hips/Spine/Chest"},
        {HumanBone::Head, "Hips/Spine/Chest/Neck/Head"},
        {HumanBone::RightHand, "Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand"},
        {HumanBone::LeftUpperLeg, "Hips/LeftUpperLeg"},
        {HumanBone::LeftFoot, "Hips/LeftUpperLeg/LeftLowerLeg/LeftFoot"},
        {HumanBone::RightFoot, "Hips/RightUpperLeg/RightLowerLeg/RightFoot"}};
    for (auto& [b, path] : paths)
        EXPECT_EQ(animator->boneTransform(b), body->transform().find(path)) << path;
    EXPECT_EQ(animator->parameterId("IsCrouching") >= 0, true);
    EXPECT_EQ(body->inverseKinematics.leftFoot.get(), &bone(HumanBone::LeftFoot));
    EXPECT_EQ(body->inverseKinematics.rightFoot.get(), &bone(HumanBone::RightFoot));

    // The player's faction: the ally soldier's colours, shape for shape.
    SceneObject* ally = world->system<engine::Resources>().loadTemplate("Models/SoldierAlly");
    ASSERT_TRUE(ally);
    for (const char* part : {"Hips/LeftUpperLeg/LeftUpperLegMesh", "Hips/Spine/Chest/Vest"}) {
        auto* mine = body->transform().find(part)->object().getComponent<engine::MeshRenderer>();
        auto* theirs = ally->transform().find(part)->object().getComponent<engine::MeshRenderer>();
        EXPECT_EQ(mine->material.color, theirs->material.color) << part;
    }

    // Seen, never touched: no collider, body or ragdoll of the rig takes part in physics.
    for (auto* c : body->object().getComponentsInChildren<engine::Collider>(true))
        EXPECT_FALSE(c->enabled()) << c->object().path();
    for (auto* r : body->object().getComponentsInChildren<engine::Rigidbody>(true))
        EXPECT_FALSE(r->enabled()) << r->object().path();
    EXPECT_FALSE(body->getComponent<engine::Ragdoll>()->enabled());
    engine::RaycastHit hit;
    const Vector3 shin = bone(HumanBone::LeftLowerLeg).position();
    const bool struck = engine::Physics::raycast(shin + Vector3(0, 0, 2), Vector3::back(), hit, 4);
    EXPECT_TRUE(!struck || !hit.collider->transform().isChildOf(body->transform()))
        << "a ray through the shin meets " << hit.collider->object().path();

    // The legs are seen; the hips, upper body, arms, head and rifle only cast the shadow.
    auto* thigh = body->transform().find("Hips/LeftUpperLeg/LeftUpperLegMesh");
    auto* boot = body->transform().find("Hips/RightUpperLeg/RightLowerLeg/RightFoot/RightFootMesh");
    EXPECT_FALSE(thigh->object().getComponent<engine::MeshRenderer>()->shadowsOnly);
    EXPECT_FALSE(boot->object().getComponent<engine::MeshRenderer>()->shadowsOnly);
    for (const char* hidden : {"Hips/HipsMesh", "Hips/Spine/Chest/Vest", "Hips/Spine/Chest/Neck/Head/Helmet",
                               "Hips/Spine/Chest/LeftUpperArm/LeftLowerArm/LeftHand/LeftHandMesh",
                               "Hips/Spine/Chest/Rifle/Barrel"}) {
        auto* r = body->transform().find(hidden)->object().getComponent<engine::MeshRenderer>();
        EXPECT_TRUE(r->shadowsOnly && r->castShadows) << hidden;
    }
    EXPECT_EQ(seenShapes().size(), 6u); // two thighs, two shins, two boots
}

TEST_F(Body, ItWalksRunsStrafesAndCrouchesWithTheControllerAndStandsAtRest) {
    ground("Concrete");
    spawnPlayer();
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        float speed, direction;
        bool crouching;
        const char* state;
    };
    const Case cases[] = {
        {"walk", {KeyCode::W}, 1, 0, false, "Locomotion"},
        {"run", {KeyCode::W, KeyCode::LeftShift}, 2, 0, false, "Locomotion"},
        {"back", {KeyCode::S}, -1, 0, false, "Locomotion"},
        {"strafe left", {KeyCode::A}, 0, -1, false, "Locomotion"},
        {"strafe right", {KeyCode::D}, 0, 1, false, "Locomotion"},
        {"crouch walk", {KeyCode::W, KeyCode::C}, 1, 0, true, "Crouch"},
        {"crouch", {KeyCode::C}, 0, 0, true, "Crouch"},
        {"rest", {}, 0, 0, false, "Locomotion"},
    };
    std::map<std::string, Vector3> swings; // largest swings of the left thigh over a second
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (KeyCode k : c.keys)
            key(k, true);
        frames(60);
        EXPECT_NEAR(animator->GetFloat("Speed"), c.speed, 2e-3f);
        EXPECT_NEAR(animator->GetFloat("Direction"), c.direction, 2e-3f);
        EXPECT_EQ(animator->GetBool("IsCrouching"), c.crouching);
        EXPECT_EQ(animator->currentStateName(), c.state);
        EXPECT_NEAR(body->transform().localPosition().y, c.crouching ? body->crouch_Y : body->default_Y,
                    0.03f);
        Vector3 lo(1e9f, 0, 1e9f), hi(-1e9f, 0, -1e9f);
        for (int i = 0; i < 50; ++i) {
            frames(1);
            Vector3 s = swing(bone(HumanBone::LeftUpperLeg), body->transform());
            lo = Vector3::min(lo, s);
            hi = Vector3::max(hi, s);
        }
        swings[c.name] = hi - lo;
        if (c.crouching)
            EXPECT_LT(bone(HumanBone::Hips).localPosition().y, 0.7f) << "the hips sink";
        else
            EXPECT_GT(bone(HumanBone::Hips).localPosition().y, 0.85f);
        for (KeyCode k : c.keys)
            key(k, false);
    }
    // Forward gaits swing the thigh forward and back, running the most; strafing swings it out.
    EXPECT_GT(swings["walk"].z, 30);
    EXPECT_GT(swings["run"].z, swings["walk"].z + 20);
    EXPECT_GT(swings["back"].z, 20);
    EXPECT_GT(swings["strafe left"].x, 10);
    EXPECT_GT(swings["strafe right"].x, 10);
    EXPECT_GT(swings["strafe left"].x, swings["walk"].x + 5);
    EXPECT_GT(swings["crouch walk"].z, 15);
    // Standing still is still, however the keys were let go.
    EXPECT_LT(swings["rest"].z, 3);
    EXPECT_LT(swings["crouch"].z, 3);
}

TEST_F(Body, FeetArePlantedOnStepsThroughIKAndHangWithoutIt) {
    ground("Concrete");
    // Steps of 0.2 m rising ahead, 0.45 m deep: the player's capsule comes to rest on the edge of
    // the third while its feet, behind it, stand over the second.
    for (int i = 0; i < 4; ++i)
        box("Step", {0, 0.1f * float(i + 1), 1 + 0.45f * float(i)}, {3, 0.2f * float(i + 1), 0.45f});
    spawnPlayer({0, 2, 1.55f});
    frames(60);
    engine::Transform& left = bone(HumanBone::LeftFoot);
    engine::Transform& right = bone(HumanBone::RightFoot);
    const float offset = body->inverseKinematics.offsetY;
    const float capsuleBottom = fp->transform().position().y - 0.9f;
    ASSERT_GT(capsuleBottom, 0.5f) << "the capsule rests on the third step's edge";
    EXPECT_NEAR(left.position().y, 0.4f + offset, 0.02f);
    EXPECT_NEAR(right.position().y, 0.4f + offset, 0.02f);
    EXPECT_LT(body->transform().position().y, capsuleBottom - 0.1f) << "the body sank for its feet";

    body->inverseKinematics.SetFootIKActive(false);
    frames(30);
    EXPECT_GT(left.position().y, 0.4f + offset + 0.1f) << "without IK the feet hang over the tread";
    EXPECT_NEAR(body->transform().position().y, capsuleBottom, 0.01f);

    // The body alone on flat ground, away from the capsule, with a block under its left foot.
    SceneObject& copy = world->spawn(body->object(), {10, 0, 0}, engine::Quaternion::identity());
    auto* legs = copy.getComponent<game::FPSBody>();
    legs->controller.reset(); // no controller: its height stays where it was put
    legs->inverseKinematics.SetFootIKActive(true);
    frames(5);
    auto* rig = copy.getComponent<engine::Animator>();
    engine::Transform& l = *rig->boneTransform(HumanBone::LeftFoot);
    engine::Transform& r = *rig->boneTransform(HumanBone::RightFoot);
    EXPECT_NEAR(l.position().y, offset, 0.02f);
    const Vector3 under = l.position();
    box("Block", {under.x - 0.05f, 0.075f, under.z}, {0.2f, 0.15f, 0.5f});
    frames(20);
    EXPECT_FLOAT_EQ(legs->inverseKinematics.leftFootWeight, 1); // from the idle clip's curve
    EXPECT_NEAR(l.position().y, 0.15f + offset, 0.02f);
    EXPECT_NEAR(r.position().y, offset, 0.02f);
    EXPECT_NEAR(copy.transform().position().y, 0, 0.01f) << "the body needs not sink";
}

namespace {

// Counts the body's shapes that the player's camera would submit (its frustum culls them by their
// bounds, so this is generous).
int bodyShapesInView(engine::World& w, const std::vector<engine::MeshRenderer*>& shapes) {
    engine::TextureTable textures{"/nonexistent"};
    engine::MeshLibrary meshes{"/nonexistent"};
    engine::FrameBuilder builder{textures, meshes};
    engine::DrawList list;
    builder.build(w, list, nullptr);
    int all = builder.stats().meshesDrawn;
    for (auto* r : shapes)
        r->shadowsOnly = true;
    builder.build(w, list, nullptr);
    for (auto* r : shapes)
        r->shadowsOnly = false;
    return all - builder.stats().meshesDrawn;
}

} // namespace

TEST_F(Body, NothingOfTheBodyIsInViewLookingAheadInAnyGait) {
    ground("Concrete");
    spawnPlayer();
    auto shapes = seenShapes();
    look(0);
    for (auto keys : std::vector<std::vector<KeyCode>>{{},
                                                       {KeyCode::W},
                                                       {KeyCode::W, KeyCode::LeftShift},
                                                       {KeyCode::S},
                                                       {KeyCode::A},
                                                       {KeyCode::D},
                                                       {KeyCode::C},
                                                       {KeyCode::C, KeyCode::W}}) {
        for (KeyCode k : keys)
            key(k, true);
        for (int i = 0; i < 60; ++i) {
            frames(1);
            ASSERT_EQ(bodyShapesInView(*world, shapes), 0)
                << "frame " << i << " of gait " << int(keys.size());
        }
        for (KeyCode k : keys)
            key(k, false);
    }
    look(80);
    frames(3);
    EXPECT_GE(bodyShapesInView(*world, shapes), 4) << "looking down sees the legs";
}

TEST_F(Body, PicturesShowNoBodyLookingAheadAndTheLegsLookingDown) {
    SceneObject& g = ground("Concrete");
    g.transform().setLocalScale({60, 1, 60});
    auto& floor = g.addComponent<engine::MeshRenderer>();
    floor.material.color = engine::Color(0.55f, 0.55f, 0.5f);
    world->createObject("Sun").addComponent<engine::Light>().transform().setEulerAngles({50, 30, 0});
    spawnPlayer();
    auto shapes = seenShapes();
    const char* keep = std::getenv("FIELDOPS_KEEP_PICTURES");
    fs::path dir =
        keep ? fs::path(keep) : fs::temp_directory_path() / ("fieldops-body-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto shot = [&](const std::string& name) {
        app::WindowOptions o;
        o.width = 480;
        o.height = 270;
        o.frames = 1;
        o.screenshotPath = (dir / (name + ".png")).string();
        return playertest::windowShot(*world, o);
    };
    // Pixels that differ from the same frame with the whole body drawn into the shadow map only:
    // what the camera sees of the body, its shadow left out of the count.
    auto bodyPixels = [&](const std::string& name) {
        engine::Bitmap with = shot(name);
        for (auto* r : shapes)
            r->shadowsOnly = true;
        engine::Bitmap without = shot(name + "-without");
        for (auto* r : shapes)
            r->shadowsOnly = false;
        int n = 0;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x)
                n += with.at(x, y) != without.at(x, y);
        return n;
    };
    // The pictures hold the frame still, so both of a pair show one pose.
    auto still = [&](bool on) { world->time().setTimeScale(on ? 0.0f : 1.0f); };
    look(0);
    frames(2);
    still(true);
    EXPECT_EQ(bodyPixels("ahead"), 0);
    still(false);
    key(KeyCode::W, true);
    frames(20);
    still(true);
    EXPECT_EQ(bodyPixels("ahead-walking"), 0);
    still(false);
    key(KeyCode::W, false);
    look(80);
    frames(20);
    still(true);
    EXPECT_GT(bodyPixels("down"), 480 * 270 / 50) << "the legs fill a good part of the view";
    if (!keep) fs::remove_all(dir);
}
