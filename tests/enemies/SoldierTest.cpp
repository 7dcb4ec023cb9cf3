/*
 * Covers foot soldiers from being hit to being removed, and the sight checks that decide when they
 * fire. Damage enters through a body part, which passes it to the health on the soldier's root;
 * death then takes one of several forms depending on how many bodies the soldier has and whether a
 * replacement is set. The sight tests place a player and a wall and let time run, because
 * detection is renewed by periodic checks and its answer stands in between. Runs of 1.3 s are
 * chosen to outlast one check interval.
 */
#include "EnemiesFixture.h"
#include "engine/fx/ObjectPools.h"
#include "engine/scene/Layers.h"
#include "game/enemies/MachineGunEnemyController.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/enemies/RemoveBody.h"
#include "game/enemies/TargetDetectionScript.h"
#include "game/squad/BulletScript.h"

namespace enemiestest {

using namespace engine;
using game::MachineGunEnemyController;
using game::MachineGunEnemyHealth;
using game::MachineGunEnemyLocationDamage;

struct Soldier : EnemiesFixture {
    // A soldier with a head part (multiplier 3) and, when asked, a second body part.
    MachineGunEnemyHealth& soldier(float hitPoints, bool twoBodies, Vector3 at = {}) {
        // The root is activated last, after the parts are in place beneath it. The bodies are
        // kinematic so that physics does not move a living soldier's limbs.
        SceneObject& root = make("Soldier", at);
        auto& h = root.addComponent<MachineGunEnemyHealth>();
        h.hitPoints = hitPoints;
        root.addComponent<game::RemoveBody>();
        SceneObject& head = make("Head", {0, 1.7f, 0}, &root);
        box(head, {0.3f, 0.3f, 0.3f});
        head.addComponent<Rigidbody>().isKinematic = true;
        head.addComponent<MachineGunEnemyLocationDamage>().damageMultiplier = 3;
        head.setActive(true);
        // The number of bodies decides the kind of death: with two the soldier can go limp as a
        // ragdoll, with one he depends on a replacement.
        if (twoBodies) {
            SceneObject& chest = make("Chest", {0, 1.2f, 0}, &root);
            box(chest, {0.5f, 0.6f, 0.3f});
            chest.addComponent<Rigidbody>().isKinematic = true;
            chest.addComponent<MachineGunEnemyLocationDamage>();
            chest.setActive(true);
        }
        root.setActive(true);
        return h;
    }
    // Dereferences without a check, which holds for soldiers made by soldier(), since it gives
    // each of them a Head.
    MachineGunEnemyLocationDamage& head(MachineGunEnemyHealth& h) {
        return *h.transform().find("Head")->object().getComponent<MachineGunEnemyLocationDamage>();
    }
};

TEST_F(Soldier, HitZonesMultiplyOnlyThePlayersDamageAndHitPointsStopAtZero) {
    MachineGunEnemyHealth& h = soldier(200, true);
    // The fourth argument marks the player's hit and brings in the multiplier: 200 - 40 * 3 = 80.
    // Without it the same 40 counts once, leaving 40.
    head(h).ApplyDamage(40, Vector3::forward(), {}, true, false);
    EXPECT_FLOAT_EQ(h.hitPoints, 80);
    head(h).ApplyDamage(40, Vector3::forward(), {}, false, true);
    EXPECT_FLOAT_EQ(h.hitPoints, 40);
    // 150 against the remaining 40 would give -110; the value must stop at 0.
    head(h).ApplyDamage(150, Vector3::forward(), {}, false, false);
    EXPECT_FLOAT_EQ(h.hitPoints, 0);
}

TEST_F(Soldier, ARagdollDeathIsCountedOnceAndLetsShotsThroughTheCorpse) {
    countingLevel();
    MachineGunEnemyHealth& h = soldier(100, true);
    int died = 0;
    h.onDie.addListener([&] { ++died; });
    // Lets start-up code run first, so the checks below describe a settled, living soldier.
    step(2);
    auto* chest = h.transform().find("Chest")->object().getComponent<Rigidbody>();
    EXPECT_TRUE(chest->isKinematic);
    EXPECT_FALSE(h.getComponent<game::RemoveBody>()->enabled()); // never while he lives
    head(h).ApplyDamage(50, Vector3::forward(), {}, true, false);
    // The first hit already took 150 of 100 points. This one strikes a corpse and must add neither
    // a kill nor an onDie call.
    head(h).ApplyDamage(50, Vector3::forward(), {}, true, false);
    EXPECT_EQ(kills(), 1);
    EXPECT_EQ(died, 1);
    EXPECT_TRUE(h.ragdollActive);
    // The layer changes within the hit itself, so a shot later in the same frame already passes
    // the body. The bodies are checked for their release from kinematic after a step.
    EXPECT_EQ(h.transform().find("Head")->object().layer(), kIgnoreRaycastLayer);
    step();
    EXPECT_FALSE(chest->isKinematic);
    EXPECT_FALSE(h.getComponent<game::RemoveBody>()->enabled()); // removeBody is off
}

TEST_F(Soldier, ASingleBodyWithoutAReplacementIsCountedButStaysStanding) {
    countingLevel();
    MachineGunEnemyHealth& h = soldier(100, false);
    // With a single body and no deadReplacement there is nothing to put in his place, so the kill
    // counts and the object stays.
    head(h).ApplyDamage(100, Vector3::forward(), {}, false, false);
    EXPECT_EQ(kills(), 1);
    step();
    EXPECT_NE(world->findByName("Soldier"), nullptr);
}

TEST_F(Soldier, AReplacementCopyTakesThePoseAndTheSoldierGoes) {
    countingLevel();
    SceneObject& corpse = make("Corpse");
    SceneObject& cHead = make("Head", {}, &corpse);
    box(cHead, {0.3f, 0.3f, 0.3f});
    cHead.addComponent<Rigidbody>();
    cHead.setActive(true);
    // The corpse becomes a template, so the soldier's death has to make a copy of it.
    world->reparentToTemplates(corpse);
    MachineGunEnemyHealth& h = soldier(100, false, {3, 0, 4});
    h.deadReplacement = Ref<Transform>(&corpse.transform());
    h.isToDropBomb = true;
    head(h).ApplyDamage(100, Vector3::forward(), {3, 1, 0}, false, false);
    ASSERT_TRUE(h.dead);
    Transform* copyHead = h.dead->find("Head");
    ASSERT_NE(copyHead, nullptr);
    // The template's head lies at the origin of its corpse, so this position can only come from
    // the soldier: (3, 0, 4) plus the head's offset of 1.7 in height.
    EXPECT_NEAR(Vector3::distance(copyHead->position(), Vector3(3, 1.7f, 4)), 0, 1e-4f);
    EXPECT_EQ(copyHead->object().tag(), "Dead");
    EXPECT_EQ(copyHead->object().layer(), kIgnoreRaycastLayer);
    step();
    EXPECT_EQ(world->findByName("Soldier"), nullptr);
    EXPECT_EQ(kills(), 1);
}

TEST_F(Soldier, ABodyPartWithoutAHealthLogsAndIgnoresTheHit) {
    SceneObject& part = make("Stray");
    auto& l = part.addComponent<MachineGunEnemyLocationDamage>();
    part.setActive(true);
    // The part has no soldier above it, so the hit must end in a log line instead of reaching
    // through a null reference.
    l.ApplyDamage(10, {}, {}, true, false);
    EXPECT_TRUE(
        logged("<color=red>LocationDamage:</color> NPC body part hit without reference to its main AI "
               "script component, please set reference in inspector."));
}

struct Gunner : EnemiesFixture {
    MachineGunEnemyController* gun = nullptr;
    // The pool has to exist under this name before shots are counted. Sixty bullets are ample: at
    // 0.2 s a burst, 2.6 s of fire at three bullets each takes about 39.
    void post(int bulletsPerShot = 1) {
        SceneObject& bullet = make("Bullet");
        // Slow and long-lived: every bullet fired is still out when counted.
        auto& b = bullet.addComponent<game::BulletScript>();
        b.speed = 0.5f;
        b.maxLifeTime = 30;
        world->system<ObjectPools>().createPool(bullet, 60, "Bullet_MachineGun2");
        SceneObject& s = make("Gunner", {0, 1.5f, 0});
        SceneObject& eye = make("Eye", {}, &s);
        eye.setActive(true);
        gun = &s.addComponent<MachineGunEnemyController>();
        gun->enemySightTransform = Ref<Transform>(&eye.transform());
        gun->playerLayer = 1 << 8;
        // Sight includes layer 0 besides the player's layer, so a wall can be the first thing the
        // ray meets and hide the player.
        gun->sightLayer = (1 << 8) | 1;
        gun->bulletsPerShot = bulletsPerShot;
        gun->fireRate = 0.2f;
        s.setActive(true);
    }
    int taken() { return world->system<ObjectPools>().takenCount("Bullet_MachineGun2"); }
};

TEST_F(Gunner, AWallBetweenKeepsTheSoldierIdle) {
    post();
    player({0, 1.5f, 10});
    wall({0, 1.5f, 5}, {4, 4, 0.5f});
    // Long enough for at least two checks, so idle is a repeated verdict and not the state before
    // the first look.
    runFor(2.5f);
    EXPECT_EQ(gun->enemyState, MachineGunEnemyController::EnemyState::idle);
    EXPECT_EQ(taken(), 0);
}

TEST_F(Gunner, ASeenPlayerDrawsBurstsUntilTheNextCheckEvenBehindCover) {
    post(3);
    SceneObject& p = player({0, 1.5f, 10});
    runFor(1.3f); // a check falls within 0.8 to 1.2 s
    ASSERT_EQ(gun->enemyState, MachineGunEnemyController::EnemyState::detected);
    EXPECT_EQ(gun->target.get(), &p.transform());
    EXPECT_GT(taken(), 0);
    EXPECT_EQ(taken() % 3, 0); // three bullets per burst, at the same instant
    // Behind a wall now: still detected until the next check.
    wall({0, 1.5f, 5}, {4, 4, 0.5f});
    // The last check came at 0.8 s or later and the next is at least 0.8 s after it, so none falls
    // into this step at 1.3 s. The soldier goes on with what he last saw.
    step();
    EXPECT_EQ(gun->enemyState, MachineGunEnemyController::EnemyState::detected);
    runFor(1.3f);
    EXPECT_EQ(gun->enemyState, MachineGunEnemyController::EnemyState::idle);
}

struct Detection : EnemiesFixture {
    game::TargetDetectionScript* d = nullptr;
    // Detection starts on hold; the tests have to call SearchTarget() before a player can be seen.
    void SetUp() override {
        EnemiesFixture::SetUp();
        SceneObject& o = make("Drone", {0, 1.5f, 0});
        d = &o.addComponent<game::TargetDetectionScript>();
        d->sightTransfrom = Ref<Transform>(&o.transform());
        d->playerLayer = 1 << 8;
        d->sightLayer = (1 << 8) | 1;
        o.setActive(true);
    }
};

TEST_F(Detection, OnHoldThePlayerInPlainViewIsNeverSeen) {
    player({0, 1.5f, 10});
    runFor(3);
    EXPECT_FALSE(d->CanSeeTheTarget());
    d->SearchTarget();
    runFor(1.3f);
    EXPECT_TRUE(d->CanSeeTheTarget());
    // Holding takes effect at once, without waiting for the next check.
    d->HoldDetection();
    EXPECT_FALSE(d->CanSeeTheTarget());
}

TEST_F(Detection, AWallLeavesItSearchingAndALeavingPlayerIsSeenUntilTheNextCheck) {
    SceneObject& p = player({0, 1.5f, 10});
    SceneObject& w = wall({0, 1.5f, 5}, {4, 4, 0.5f});
    d->SearchTarget();
    runFor(2.5f);
    EXPECT_EQ(d->enemyState, game::TargetDetectionScript::EnemyState::search);
    world->destroy(w);
    runFor(1.3f);
    ASSERT_TRUE(d->CanSeeTheTarget());
    // The player is now far out of reach, yet the answer stays true for the moment, because it
    // reports the result of the last check and casts no new ray.
    p.transform().setPosition({0, 1.5f, 500});
    step();
    EXPECT_TRUE(d->CanSeeTheTarget());
    runFor(1.3f);
    EXPECT_FALSE(d->CanSeeTheTarget());
    // A target that is set therefore does not mean a player in view; CanSeeTheTarget() is what
    // tells.
    EXPECT_EQ(d->target.get(), &p.transform()); // never cleared
}

} // namespace enemiestest
