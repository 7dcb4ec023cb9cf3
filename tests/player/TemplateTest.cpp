// The shipped player template in a small world: it wires itself up, and its body follows the
// controller's walk, run and crouch.
#include "PlayerFixture.h"
#include "engine/anim/Animator.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "game/player/FPSBody.h"
#include "game/player/SpawnManager.h"

using namespace playertest;

namespace {

struct Template : PlayerWorld {
    game::FPController* fp = nullptr;
    game::FPSBody* body = nullptr;
    engine::Animator* animator = nullptr;
    std::filesystem::path previous;

    void SetUp() override {
        PlayerWorld::SetUp();
        previous = engine::dataDirectory();
        engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
        auto& resources = engine::Resources::install(*world);
        ground("Concrete");
        SceneObject* original = resources.loadTemplate("Player/FPSPlayer");
        ASSERT_TRUE(original);
        SceneObject& player = world->spawn(*original, {0, 0.92f, 0}, engine::Quaternion::identity());
        fp = player.getComponent<game::FPController>();
        body = player.getComponentInChildren<game::FPSBody>();
        ASSERT_TRUE(fp && body);
        animator = body->getComponent<engine::Animator>();
        frames(5);
    }
    void TearDown() override {
        PlayerWorld::TearDown();
        engine::setDataDirectory(previous);
    }
};

} // namespace

TEST_F(Template, ItWiresItselfUpWithoutAnError) {
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    EXPECT_TRUE(fp->FPCharacterController());
    EXPECT_TRUE(fp->m_PlayerInventory);
    EXPECT_EQ(engine::Camera::main(*world), fp->Camera());
    EXPECT_TRUE(game::AimAssistScript::instance);
    // The spawn point stays where the player began.
    auto* spawn = world->findFirst<game::SpawnManager>();
    ASSERT_TRUE(spawn);
    key(KeyCode::W, true);
    frames(50);
    EXPECT_GT(fp->PlayerPosition().z, 2);
    EXPECT_NEAR(spawn->transform().position().z, 0, 1e-4f);
}

TEST_F(Template, TheBodyWalksRunsAndCrouchesWithTheController) {
    struct Case {
        std::vector<KeyCode> keys;
        float speed;
        bool crouching;
        float height;
    };
    for (const Case& c : {Case{{KeyCode::W}, 1, false, body->default_Y},
                          Case{{KeyCode::W, KeyCode::LeftShift}, 2, false, body->default_Y},
                          Case{{KeyCode::W, KeyCode::C}, 1, true, body->crouch_Y}}) {
        for (KeyCode k : c.keys)
            key(k, true);
        frames(40);
        EXPECT_NEAR(animator->GetFloat("Speed"), c.speed, 1e-3f);
        EXPECT_NEAR(animator->GetFloat("Direction"), 0, 1e-3f);
        EXPECT_EQ(animator->GetBool("IsCrouching"), c.crouching);
        EXPECT_NEAR(body->transform().localPosition().y, c.height, 1e-3f);
        EXPECT_EQ(animator->currentStateName(), "Walk");
        for (KeyCode k : c.keys)
            key(k, false);
        frames(40);
    }
    // At rest the parameters keep their last values and the body stands.
    EXPECT_NEAR(body->transform().localPosition().y, body->default_Y, 1e-3f);
}

TEST_F(Template, FeetArePlantedOnTheGroundUnderThemUnlessFootIKIsOff) {
    // The body alone, away from the player's capsule, with a step under its left foot.
    SceneObject& copy = world->spawn(body->object(), {10, 0, 0}, engine::Quaternion::identity());
    auto* legs = copy.getComponent<game::FPSBody>();
    auto* rig = copy.getComponent<engine::Animator>();
    legs->controller.reset(); // no controller: the height stays where it was put
    frames(3);
    engine::Transform* left = rig->boneTransform(engine::HumanBone::LeftFoot);
    engine::Transform* right = rig->boneTransform(engine::HumanBone::RightFoot);
    ASSERT_TRUE(left && right);
    const float standing = right->position().y;
    const Vector3 under = left->position();
    box("Step", {under.x - 0.05f, 0.1f, under.z}, {0.15f, 0.2f, 0.6f});
    frames(3);
    EXPECT_FLOAT_EQ(legs->inverseKinematics.leftFootWeight, 1); // from the idle clip's curve
    EXPECT_NEAR(left->position().y, 0.2f + legs->inverseKinematics.offsetY, 0.02f);
    EXPECT_NEAR(right->position().y, standing, 0.02f);

    legs->inverseKinematics.SetFootIKActive(false);
    frames(3);
    EXPECT_NEAR(left->position().y, standing, 0.02f);
}
