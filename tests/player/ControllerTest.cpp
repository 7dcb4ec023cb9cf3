// First-person movement: walking and running rules, jumps and ledges, crouching, ladders, water,
// slopes and stairs, pushing bodies, the movement lock and the walker stop.
#include "PlayerFixture.h"
#include "engine/physics/Rigidbody.h"
#include "game/player/Marking.h"

using namespace playertest;
using game::FPController;

namespace {

struct Controller : PlayerWorld {
    // Null until build() runs or a test assigns player() itself, and position() follows it
    // unchecked. A test that calls SetUp() again must assign it anew.
    FPController* fp = nullptr;
    // The default height is where the player rests on ground at 0. Two frames then run, so tests
    // begin with a player that has already been updated.
    void build(Vector3 at = {0, 1.01f, 0}) {
        ground();
        fp = &player(at);
        frames(2);
    }
    Vector3 position() const { return fp->transform().position(); }
    // Makes an ordinary box and turns its collider into a trigger, so the player can enter it. The
    // ladder test relies on the tag, the water test on a Marking component added afterwards.
    SceneObject& trigger(const char* name, Vector3 at, Vector3 size, const char* tag = "Untagged") {
        SceneObject& t = box(name, at, size);
        t.getComponent<engine::BoxCollider>()->isTrigger = true;
        t.setTag(tag);
        return t;
    }
};

} // namespace

TEST_F(Controller, RunningIsForwardOnlyAndNeverWhileAimingOrCrouched) {
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        float speed;  // 0: the walk speed, -1: the crouch speed, else this
        bool walking; // m_IsWalking
    };
    // The speed and the flag are separate results. With shift held m_IsWalking is false in every
    // row, even where strafing, backing up or aiming keeps the player at walk speed.
    const std::vector<Case> cases = {
        {"walk", {KeyCode::W}, 0, true},
        {"run", {KeyCode::W, KeyCode::LeftShift}, 8, false},
        {"run while strafing", {KeyCode::W, KeyCode::D, KeyCode::LeftShift}, 0, false},
        {"run backwards", {KeyCode::S, KeyCode::LeftShift}, 0, false},
        {"run while aiming", {KeyCode::W, KeyCode::LeftShift, KeyCode::Mouse1}, 0, false},
        {"run while crouched", {KeyCode::W, KeyCode::LeftShift, KeyCode::C}, -1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        build();
        for (KeyCode k : c.keys)
            key(k, true);
        // The axes ease towards full input, so the speed is only measured after 30 frames.
        frames(30);
        // The codes 0 and -1 are looked up on the live player, so the test follows its walk and
        // crouch settings; only the run speed of 8 is fixed here.
        const float expected = c.speed == 0 ? fp->wasWalkSpeed : c.speed < 0 ? fp->m_FPCrouch.speed : c.speed;
        EXPECT_FLOAT_EQ(fp->fpSpeed, expected) << c.what;
        EXPECT_EQ(fp->m_IsWalking, c.walking) << c.what;
        // Full input moves at the chosen speed along the ground.
        engine::Vector3 v = fp->FPCharacterController()->velocity();
        // Height is dropped to compare speed along the ground. In the strafing case two keys are
        // held, and the diagonal must still not exceed the walk speed.
        EXPECT_NEAR(engine::Vector3(v.x, 0, v.z).magnitude(), expected, 0.05f) << c.what;
        TearDown();
    }
}

TEST_F(Controller, TheForcedRunGoesForwardAtTenWhateverTheAxesAndCountsAsRunning) {
    build();
    fp->RunPlayerOn(true);
    key(KeyCode::S, true);
    key(KeyCode::A, true);
    frames(10);
    const Vector3 start = position();
    // Fifty frames of 0.02 s at speed 10 cover 10 m, and the held A key must add no sideways
    // drift.
    frames(50); // one second
    EXPECT_NEAR(position().z - start.z, 10, 0.05f);
    EXPECT_NEAR(position().x - start.x, 0, 1e-3f);
    EXPECT_FALSE(fp->m_IsWalking);
    fp->RunPlayerOn(false);
    frames(30);
    // S is still held, so the player should turn back from the 10 m mark; the half metre allows
    // for a little travel after the release.
    EXPECT_LT(position().z - start.z, 10.5f); // walking backwards again
    EXPECT_TRUE(fp->m_IsWalking);
}

TEST_F(Controller, WalkingOffALedgeFallsFromRestAndJumpsClearAGap) {
    // A platform ending at z = 2 over a pit, and the far side at z = 4.5.
    box("Platform", {0, 1.5f, -3}, {4, 1, 10});
    box("FarSide", {0, 1.5f, 8}, {4, 1, 7});
    fp = &player({0, 3.02f, 0});
    frames(5);
    ASSERT_TRUE(fp->FPCharacterController()->isGrounded());
    key(KeyCode::W, true);
    float firstAirborne = 0;
    for (int i = 0; i < 200 && firstAirborne == 0; ++i) {
        frames(1);
        // Frames in which the vertical speed is still the stick-to-ground value or 0 are passed
        // over, so the first value kept already includes one step of gravity.
        if (!fp->FPCharacterController()->isGrounded() && fp->m_MoveDir.y != -fp->m_StickToGroundForce &&
            fp->m_MoveDir.y != 0)
            firstAirborne = fp->m_MoveDir.y;
    }
    // The first airborne step starts from 0, not from the stick-to-ground speed.
    EXPECT_NEAR(firstAirborne, -9.81f * fp->m_GravityMultiplier * 0.02f, 0.01f);
    frames(60);
    EXPECT_LT(position().y, 1.5f); // in the pit

    // A jump from the edge carries over the gap.
    SetUp();
    box("Platform", {0, 1.5f, -3}, {4, 1, 10});
    box("FarSide", {0, 1.5f, 8}, {4, 1, 7});
    fp = &player({0, 3.02f, 0.5f});
    frames(5);
    key(KeyCode::W, true);
    key(KeyCode::LeftShift, true);
    // Running at 8 covers 0.16 m a frame, so the jump starts between about 1.6 and 1.76, still
    // short of the edge at 2.
    while (position().z < 1.6f)
        frames(1);
    key(KeyCode::Space, true);
    frames(1);
    key(KeyCode::Space, false);
    frames(40);
    EXPECT_GT(position().z, 5);
    // Distance alone would also hold for a player falling past the far side. Standing on a top at
    // height 2 puts the position near 3.01, so 2.9 shows a landing.
    EXPECT_GT(position().y, 2.9f);
}

TEST_F(Controller, LockedMovementNeitherLooksNorMoves) {
    build();
    fp->LockMovement(true);
    const Vector3 start = position();
    const engine::Quaternion rot = fp->transform().rotation();
    key(KeyCode::W, true);
    device().setAxis("mouse_axis_0", 30);
    frames(20);
    // The comparison is exact: a locked frame may not shift the player at all, not even downwards.
    EXPECT_EQ(position(), start);
    EXPECT_EQ(fp->transform().rotation(), rot);
    // W has been held all along, so walking resumes without a new key press.
    fp->LockMovement(false);
    frames(20);
    EXPECT_GT(position().z, start.z + 0.5f);
}

TEST_F(Controller, TheWalkerStopHoldsForTheRestOfTheLevel) {
    build();
    key(KeyCode::W, true);
    frames(20);
    fp->StopPlayerWalker();
    // A few frames pass before the reference position is taken, so only movement after the stop
    // counts. W stays held to the end.
    frames(5);
    const Vector3 stopped = position();
    frames(50);
    EXPECT_NEAR((position() - stopped).magnitude(), 0, 1e-3f);
    fp->RunPlayerOn(true); // not even the forced run moves it
    frames(20);
    EXPECT_NEAR((position() - stopped).magnitude(), 0, 1e-3f);
}

TEST_F(Controller, CrouchingLowersTheCapsuleAndStandingWaitsForRoomAboveTheHead) {
    build();
    const float standing = fp->FPCharacterController()->height;
    key(KeyCode::C, true);
    frames(60);
    // crouchHeight is a fraction of the standing height, not a length.
    const float crouched = standing * fp->m_FPCrouch.crouchHeight;
    EXPECT_NEAR(fp->FPCharacterController()->height, crouched, 0.01f);
    // Feet kept on the ground.
    EXPECT_NEAR(position().y - fp->FPCharacterController()->height / 2, 0, 0.05f);

    // Under a ceiling 1.5 high, letting go of crouch rises only to the ceiling.
    box("Ceiling", {0, 2, 4}, {4, 1, 4});
    // C is still held, so the player goes in crouched. The ceiling covers z from 2 to 6 and the
    // walk ends at its middle.
    key(KeyCode::W, true);
    while (position().z < 4)
        frames(1);
    key(KeyCode::W, false);
    key(KeyCode::C, false);
    frames(60);
    const float h = fp->FPCharacterController()->height;
    EXPECT_LT(h, 1.51f);
    EXPECT_GT(h, crouched);
    // Height alone could pass with the capsule in the wrong place, so the head is checked against
    // the ceiling and the feet against the floor.
    EXPECT_LT(position().y + h / 2, 1.51f);
    EXPECT_GT(position().y - h / 2, -0.05f);
    // Out from under it, the player stands up fully.
    key(KeyCode::S, true);
    // From z = 4 the player has to back out past the ceiling's edge at z = 2 before there is room;
    // the second wait is for standing up.
    frames(60);
    key(KeyCode::S, false);
    frames(60);
    EXPECT_NEAR(fp->FPCharacterController()->height, standing, 0.01f);
}

TEST_F(Controller, ARampOverTheSlopeLimitIsAWallAndStairsAreClimbed) {
    build();
    // Stairs of 0.2 m to the left, a 60 degree ramp to the right, both ahead.
    for (int i = 0; i < 6; ++i) {
        const float top = 0.2f * float(i + 1);
        const float depth = i == 5 ? 4 : 0.4f; // the last one a landing
        // Each step is a solid block from the ground to its top, with front faces at z 2.8, 3.2
        // and so on to 4.8. The last is 1.2 high and runs to 8.8, so the climb ends on flat
        // ground.
        box("Step", {-6, top / 2, 2.8f + 0.4f * float(i) + depth / 2}, {3, top, depth});
    }
    SceneObject& ramp = box("Ramp", {6, 0, 5}, {3, 0.2f, 8});
    // Tilted, the 8 m slab runs from about z = 3 to 7 and crosses ground level near z = 5. The
    // limits on y and z below therefore mean the player was held at its foot.
    ramp.transform().setRotation(engine::Quaternion::euler(-60, 0, 0));

    fp->transform().setPosition({6, 1.01f, 0});
    frames(2);
    key(KeyCode::W, true);
    frames(150);
    EXPECT_LT(position().y, 1.3f);
    EXPECT_LT(position().z, 5.5f);

    key(KeyCode::W, false);
    fp->transform().setPosition({-6, 1.01f, 0});
    frames(5);
    key(KeyCode::W, true);
    frames(80);
    EXPECT_NEAR(position().y, 1.2f + 1.01f, 0.02f);
}

TEST_F(Controller, LaddersClimbAndAJumpLetsGoUntilTheTriggerIsLeft) {
    build();
    // The trigger covers z from 0.2 to 1.4, close enough for the player standing at z = 0 to be on
    // the ladder before any key is pressed.
    trigger("Ladder", {0, 3, 0.8f}, {1.2f, 6, 1.2f}, "Ladder");
    box("Wall", {0, 3, 2}, {2, 6, 0.5f});
    frames(3);
    ASSERT_TRUE(fp->m_FPClimb.onLadder);
    key(KeyCode::W, true);
    frames(50);
    EXPECT_GT(position().y, 2.5f); // climbing, no gravity
    key(KeyCode::W, false);
    frames(30); // the axis eases back to rest
    const float held = position().y;
    frames(20);
    EXPECT_NEAR(position().y, held, 0.01f); // holding on

    key(KeyCode::Space, true);
    frames(1);
    key(KeyCode::Space, false);
    EXPECT_FALSE(fp->m_FPClimb.onLadder);
    // useLadder is what keeps the player off: while it is false, being inside the trigger does not
    // put the player back on the ladder. Leaving the trigger sets it again.
    EXPECT_FALSE(fp->m_FPClimb.useLadder);
    frames(30);
    EXPECT_FALSE(fp->m_FPClimb.onLadder); // still inside, not taken again
    EXPECT_LT(position().y, held);        // falling
    key(KeyCode::S, true);
    frames(60);
    key(KeyCode::S, false);
    frames(2);
    EXPECT_TRUE(fp->m_FPClimb.useLadder); // re-armed once left
    key(KeyCode::W, true);
    frames(60);
    EXPECT_TRUE(fp->m_FPClimb.onLadder);
}

TEST_F(Controller, WaterBeginsAtTheMarkedSurfaceAndEndsOnLeavingTheWater) {
    build();
    // Two triggers share the same footprint from z = 3 to 9. The one marked EnterWater is the
    // surface that starts the swim, and the one marked Water is the body whose exit ends it.
    SceneObject& water = trigger("Water", {0, 1, 6}, {6, 4, 6});
    water.addComponent<game::Marking>().markItem = game::MarkItem::Water;
    SceneObject& surface = trigger("Surface", {0, 1, 6}, {6, 3.6f, 6});
    surface.addComponent<game::Marking>().markItem = game::MarkItem::EnterWater;
    fp->m_FPSwimming.landWaterSound = clip("splash");
    key(KeyCode::W, true);
    int frame = 0;
    // The frame limit keeps a swim that never starts from hanging the test; the assertion after
    // the loop then fails. The same counter carries on into the loop at the end.
    while (!fp->m_FPSwimming.isSwim && frame++ < 200)
        frames(1);
    ASSERT_TRUE(fp->m_FPSwimming.isSwim);
    EXPECT_EQ(fp->m_FPSwimming.waterState, game::WaterState::In);
    frames(5);
    int splashes = 0;
    // Only the splash clip is counted, so other one-shot sounds do not matter. Entering two
    // overlapping triggers must still give a single splash.
    for (auto& e : sound->eventsOf(engine::AudioEventKind::OneShot))
        splashes += e.clip == "splash";
    EXPECT_EQ(splashes, 1);
    // Jump rises.
    key(KeyCode::W, false);
    const float y = position().y;
    key(KeyCode::Space, true);
    frames(10);
    key(KeyCode::Space, false);
    EXPECT_GT(position().y, y + 0.3f);
    // Swimming back out of the water trigger ends the swim.
    key(KeyCode::S, true);
    while (fp->m_FPSwimming.isSwim && frame++ < 600)
        frames(1);
    EXPECT_FALSE(fp->m_FPSwimming.isSwim);
}

TEST_F(Controller, WalkingIntoALooseBodyPushesItButStandingOnOneDoesNot) {
    build();
    SceneObject& crate = box("Crate", {0, 0.5f, 2}, {1, 1, 1});
    // The Rigidbody makes the crate a loose body that can be pushed.
    crate.addComponent<engine::Rigidbody>().mass = 2;
    frames(10);
    const float crateZ = crate.transform().position().z;
    key(KeyCode::W, true);
    frames(60);
    EXPECT_GT(crate.transform().position().z, crateZ + 0.3f);
    key(KeyCode::W, false);

    SetUp();
    ground();
    SceneObject& raft = box("Raft", {0, 0.25f, 0}, {3, 0.5f, 3});
    auto& body = raft.addComponent<engine::Rigidbody>();
    body.mass = 50;
    // The raft's top is at 0.5, so 1.52 sets the player down just above it.
    fp = &player({0, 1.52f, 0});
    // The first 30 frames let the raft and player settle, so that settling is not mistaken for a
    // push. Over the next 30 the raft may not move by more than 0.01 in any direction.
    frames(30);
    const Vector3 at = raft.transform().position();
    frames(30);
    EXPECT_NEAR((raft.transform().position() - at).magnitude(), 0, 0.01f);
}
