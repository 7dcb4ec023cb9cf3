/*
 * Drives the rifle of the range scene frame by frame and checks when shots leave it, what they
 * cost and where they go. A test first calls range(), which writes the assets and the scene and
 * loads them; rifle(), ammo() and the trigger are used after that. Results are read from the
 * bullet count, the played sounds and the calls recorded by the damage receivers. Frame counts
 * rest on the frame time given to range(), 1/60 second unless a test passes another.
 */
#include "RangeScene.h"
#include "WeaponsFixture.h"
#include "engine/scene/SceneObject.h"
#include "game/level/InGameController.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponReloadSystem.h"
#include "game/squad/SquadAgent.h"

using namespace engine;
using namespace game;
using namespace weaponstest;

namespace {

struct Attack : WeaponsFixture {
    void range(const RangeOptions& o = {}, float frameTime = 1.0f / 60.0f) {
        writeWeaponAssets(data);
        writeRange(data, o);
        start(frameTime);
        load("Range");
    }
    WeaponAttackSystem& rifle() { return get<WeaponAttackSystem>("Player/Camera/Rifle"); }
    WeaponReloadSystem& ammo() { return get<WeaponReloadSystem>("Player/Camera/Rifle"); }
    // Frames (from 0) in which a shot left the rifle while "Fire" was held.
    std::vector<int> shotFrames(int frames) {
        std::vector<int> shots;
        fire(true);
        for (int f = 0; f < frames; ++f) {
            // A shot is recognised by the magazine count dropping within the frame, so several
            // pellets from one pull count once, and a reload that raises the count is not taken
            // for a shot.
            int before = ammo().bulletCount;
            step();
            if (ammo().bulletCount < before) shots.push_back(f);
        }
        fire(false);
        return shots;
    }
};

} // namespace

TEST_F(Attack, HeldFireShootsOncePerIntervalCountingTheShotsOwnFrame) {
    struct Case {
        float frameTime, delay;
        std::vector<int> shots; // over the frames up to the last one + 1
    } cases[] = {
        {0.03f, 0.1f, {0, 4, 8}},       // 0.07, 0.04, 0.01, then below 0 at the end of frame 3
        {1.0f / 60, 0.09f, {0, 6, 12}}, // 60 fps: 5.4 frames of countdown, so a shot every 6
        {0.03f, 0.05f, {0, 2, 4}},
        {1.0f / 60, 0.005f, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, // shorter than a frame: every frame (9 frames)
    };
    for (const Case& c : cases) {
        range({.delay = c.delay}, c.frameTime);
        // With a delay longer than a frame the run goes one frame past the last expected shot, to
        // show that no extra shot follows: {0, 4, 8} runs 10 frames. When every frame fires, that
        // extra frame would add a shot, so the run ends on the last one: 8 + 1 = 9 frames.
        const bool everyFrame = c.delay < c.frameTime;
        EXPECT_EQ(shotFrames(c.shots.back() + (everyFrame ? 1 : 2)), c.shots)
            << c.frameTime << " " << c.delay;
        EXPECT_EQ(played("sounds/shot.wav"), int(c.shots.size()));
    }
}

TEST_F(Attack, ARayHitsTheTargetAndCostsOneBullet) {
    range({.target = R"(, {"type": "TestGenericHealth"})"});
    shotFrames(1);
    EXPECT_EQ(calls(), std::vector<std::string>{"GenericHealthScript.ApplyDamage(25)@Target"});
    EXPECT_EQ(ammo().bulletCount, 29);
}

TEST_F(Attack, PelletsAreSeparateRaysInACone_OneBulletPerPull) {
    range({.target = R"(, {"type": "TestGenericHealth"})", .rifleAmmo = "weapons/Pellets"});
    shotFrames(1);
    EXPECT_EQ(calls().size(), 8u);
    EXPECT_EQ(ammo().bulletCount, 29);
    // After the pellets the attack point faces forward again.
    EXPECT_EQ(at("Player/Camera/Rifle/AttackPoint").transform().localRotation(), Quaternion::identity());
}

TEST_F(Attack, EmptyMagazineClicksOncePerPressAndRepeatsOnlyWithAutoFire) {
    range({.target = R"(, {"type": "TestGenericHealth"})",
           .objects = R"(, {"name": "Level", "components": [{"type": "InGameController"}]})",
           .bulletCount = 0,
           .clipCount = 0});
    fire(true);
    step(30); // held for half a second: one click
    EXPECT_EQ(played("sounds/empty.wav"), 1);
    fire(false);
    step(10);
    fire(true);
    step();
    fire(false);
    EXPECT_EQ(played("sounds/empty.wav"), 2);
    step(10);
    // Auto fire on a target tagged "HitBox" clicks once per interval without the button.
    at("Target").setTag("HitBox");
    get<InGameController>("Level").isAutoFire = true;
    step(60);
    // 60 frames are one second. The two clicks from the presses are already in the count, so auto
    // fire adds nine or ten, depending on how the interval falls against the frames.
    EXPECT_GE(played("sounds/empty.wav"), 2 + 9);
    EXPECT_LE(played("sounds/empty.wav"), 2 + 10);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Attack, NothingPlaysWhileAReloadIsUnderWay) {
    range();
    ammo().bulletCount = 0; // the empty magazine starts a reload on the next frame
    step();
    ASSERT_TRUE(ammo().IsReloading());
    fire(true);
    step(5);
    EXPECT_EQ(played("sounds/empty.wav"), 0);
    EXPECT_EQ(played("sounds/shot.wav"), 0);
}

TEST_F(Attack, AThrowReleasesItsProjectileAfterTheDelayFromWhereTheAttackPointIsThen) {
    data.write("resources/Throwables/Ball.json", R"({"name": "Ball", "components": [
        {"type": "SphereCollider", "fields": {"radius": 0.1}}, {"type": "Rigidbody", "fields": {"useGravity": false}}]})");
    range(
        {.attack = R"("attackType": "Throw", "bullet": {"template": "Throwables/Ball"}, "attackImpulse": 1,)",
         .delay = 2});
    // For a throw, attackRange is the delay in seconds before the release. The first 1 + 20 frames
    // make 0.35 s, so no ball exists yet; 10 more make about 0.52 s.
    rifle().attackRange = 0.5f;
    shotFrames(1);
    step(20);
    EXPECT_EQ(world->findByName("Ball"), nullptr);
    // The camera moves while the throw is pending, so a ball near x = 5 shows that its position is
    // taken at the release and not at the trigger pull.
    at("Player/Camera").transform().setLocalPosition({5, 1.6f, 0});
    step(10); // 31 frames: past half a second
    SceneObject* ball = world->findByName("Ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_NEAR(ball->transform().position().x, 5, 0.1);
    EXPECT_EQ(ammo().bulletCount, 29);
}

TEST_F(Attack, BulletSpreadFollowsTheActionStateAndTheLastMatchingEntry) {
    range({.attack = R"("spreadSystem": {"bulletSpreadParams": [
        {"state": "Idle", "maxX": 1, "minX": 1, "maxY": 1, "minY": 1},
        {"state": "Idle", "maxX": 4, "minX": 4, "maxY": -2, "minY": -2},
        {"state": "Walk", "maxX": 9, "minX": 9, "maxY": 9, "minY": 9}]},)"});
    Transform& point = at("Player/Camera/Rifle/AttackPoint").transform();
    step(); // idle
    shotFrames(1);
    // Minimum equals maximum in these entries, which leaves the spread one possible value. Both
    // Idle entries match and the second one stands: x is 4, and y of -2 reads back as 358 degrees.
    EXPECT_NEAR(point.localEulerAngles().x, 4, 1e-3);
    EXPECT_NEAR(point.localEulerAngles().y, 358, 1e-3);
    // Running has no entry: the last rotation stays.
    get<WeaponAnimationSystem>("Player/Camera/Rifle").RunPlayerOn(true);
    step(10);
    shotFrames(1);
    EXPECT_NEAR(point.localEulerAngles().x, 4, 1e-3);
}

TEST_F(Attack, TheFirstShotOfEachWeaponObjectAlertsTheEnemiesOnce) {
    range({.objects = R"(, {"name": "Squad", "components": [{"type": "SquadController"}]},
        {"name": "Soldier", "transform": {"position": [0, 0, 30]}, "components": [{"type": "SquadAgent"}]})"});
    EXPECT_FALSE(get<game::SquadAgent>("Soldier").alerted);
    shotFrames(30);
    step(30);
    EXPECT_TRUE(get<game::SquadAgent>("Soldier").alerted);
}

TEST_F(Attack, TargetDetectionSeesOnlyHitBoxesOnTheLayerMask) {
    range(
        {.objects =
             R"(, {"name": "Level", "components": [{"type": "InGameController", "fields": {"wpLayerMask": 1}}]})"});
    step();
    EXPECT_FALSE(WeaponAttackSystem::targetDetected);
    at("Target").setTag("HitBox");
    step();
    EXPECT_TRUE(WeaponAttackSystem::targetDetected);
    // A mask of 1 has only bit 0 set, so layer 4 (bit value 16) is outside it even though the tag
    // still matches.
    at("Target").setLayer(4); // off the mask
    step(2);
    EXPECT_FALSE(WeaponAttackSystem::targetDetected);
}
