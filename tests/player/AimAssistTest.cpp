// The aim assist's search, its hold on the view and its switch.
#include "PlayerFixture.h"

using namespace playertest;
using game::AimAssistScript;
using game::AimAssistUi;

namespace {

struct AimAssist : PlayerWorld {
    game::FPController* fp = nullptr;
    AimAssistScript* assist = nullptr;

    void build(float assistYaw = 0) {
        ground();
        fp = &player();
        // The cone is measured from the assist's own object; here it may face elsewhere.
        SceneObject& o = world->createObject("Assist");
        o.transform().setRotation(engine::Quaternion::euler(0, assistYaw, 0));
        o.transform().setPosition({0, 1, 0});
        assist = &o.addComponent<AimAssistScript>();
        assist->cameraCenter = &fp->GetCamTransform()->object();
        frames(1);
    }
    SceneObject& hitBox(Vector3 at) {
        SceneObject& b = box("Enemy", at, {1, 1, 1});
        b.setTag("HitBox");
        return b;
    }
    float yawToward(Vector3 p) const {
        Vector3 d = p - fp->GetCamTransform()->position();
        return std::atan2(d.x, d.z) * 57.2957795f;
    }
    float yaw() const {
        float y = fp->transform().eulerAngles().y;
        return y > 180 ? y - 360 : y;
    }
};

} // namespace

TEST_F(AimAssist, AcquiresAHitBoxUnderTheCentreAndTurnsTheViewUntilLookInput) {
    build();
    SceneObject& enemy = hitBox({0.3f, 1.7f, 10});
    frames(2);
    ASSERT_EQ(assist->finalTarget.get(), &enemy);
    EXPECT_TRUE(assist->targetFound);
    EXPECT_NEAR(yaw(), yawToward(enemy.transform().position()), 0.01f);

    // A frame with look input is the player's own.
    const float before = yaw();
    device().setAxis("mouse_axis_0", 5);
    frames(1);
    EXPECT_NEAR(yaw(), before + 10, 0.01f);
    // Without input the assist takes the view back to the target it still sees.
    frames(2);
    EXPECT_NEAR(yaw(), yawToward(enemy.transform().position()), 0.01f);
}

TEST_F(AimAssist, NothingButHitBoxesAndNothingBehindWalls) {
    build();
    box("Crate", {0, 1.7f, 6}, {1, 1, 1}); // in front of the enemy, not a hit box
    hitBox({0, 1.7f, 10});
    frames(3);
    EXPECT_FALSE(assist->finalTarget);
    EXPECT_FALSE(assist->targetTransform);
    EXPECT_NEAR(assist->hitDistance, 6 - 0.5f, 0.01f);
}

TEST_F(AimAssist, ACandidateIsDroppedWhenAWallComesBetween) {
    build();
    SceneObject& enemy = hitBox({0, 1.7f, 10});
    frames(2);
    ASSERT_EQ(assist->finalTarget.get(), &enemy);
    box("Wall", {0, 1.7f, 5}, {4, 4, 0.2f});
    frames(2);
    EXPECT_FALSE(assist->finalTarget);
    EXPECT_FALSE(assist->targetTransform);
    EXPECT_FALSE(assist->targetFound);
}

TEST_F(AimAssist, TheConeIsMeasuredFromThePlayersForward) {
    for (auto [yaw, kept] : {std::pair{40.0f, true}, std::pair{50.0f, false}}) {
        SetUp();
        build(yaw);
        hitBox({0, 1.7f, 10});
        frames(2);
        EXPECT_EQ(bool(assist->finalTarget), kept) << "at " << yaw << " degrees";
        TearDown();
    }
}

TEST_F(AimAssist, SwitchedOffItClearsTheTargetAndLeavesTheView) {
    build();
    SceneObject& ui = world->createObject("AimUi");
    SceneObject& on = world->createObject("On", &ui.transform());
    SceneObject& off = world->createObject("Off", &ui.transform());
    auto& toggle = ui.addComponent<AimAssistUi>();
    toggle.onImage = &on;
    toggle.offImage = &off;
    EXPECT_EQ(engine::prefs().getInt("AimAssistOn", -1), 1); // created on first start
    hitBox({0.3f, 1.7f, 10});
    frames(2);
    ASSERT_TRUE(assist->finalTarget);

    toggle.SwitchAimAssist();
    EXPECT_FALSE(on.activeSelf());
    EXPECT_TRUE(off.activeSelf());
    EXPECT_EQ(engine::prefs().getInt("AimAssistOn"), 0);
    frames(1);
    EXPECT_FALSE(assist->finalTarget);
    fp->LookAtPlayerTarget(engine::Quaternion::euler(0, 30, 0));
    frames(3);
    EXPECT_NEAR(yaw(), 30, 0.01f);

    // Switched on for a weapon while the player's choice is off: the button shows, the assist stays off.
    toggle.EnableAimAssistAndUI(false);
    EXPECT_FALSE(ui.activeSelf());
    toggle.EnableAimAssistAndUI(true);
    EXPECT_TRUE(ui.activeSelf());
    EXPECT_FALSE(AimAssistUi::aimAssistOn);
    toggle.SwitchAimAssist();
    EXPECT_TRUE(AimAssistUi::aimAssistOn);
    EXPECT_EQ(engine::prefs().getInt("AimAssistOn"), 1);
}
