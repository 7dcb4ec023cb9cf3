/*
 * Lets shots, a rocket, a grenade and a blade strike objects in the range scene and checks which
 * damage receivers are called, with what arguments and, for most rays, in which exact order. The
 * receivers are components placed on objects through JSON, and they record their calls as text
 * that ends in the name of the object. calls() returns that record, while BulletSimulationScript
 * keeps its own list of the shots it was given. Extra asset files have to be written before the
 * scene that uses them is loaded.
 */
#include "RangeScene.h"
#include "WeaponsFixture.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"
#include "game/player/weapons/PhysicsBullet.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponHit.h"
#include "game/player/weapons/WeaponReloadSystem.h"

using namespace engine;
using namespace game;
using namespace weaponstest;
using Calls = std::vector<std::string>;

namespace {

// A JSON fragment that begins with a comma, because it is appended to the components the target
// already has.
const char* kAllReceivers = R"(, {"type": "TestSquadHitBox"}, {"type": "TestGenericHealth"},
    {"type": "TestLocationDamage"}, {"type": "TestHeliController"}, {"type": "TestHeliHealth"},
    {"type": "TestDrone"}, {"type": "TestGenericHitBox"}, {"type": "TestHealth"})";

struct Dispatch : WeaponsFixture {
    void range(RangeOptions o) {
        writeWeaponAssets(data);
        writeRange(data, o);
        start();
        load("Range");
    }
    WeaponReloadSystem& ammo() { return get<WeaponReloadSystem>("Player/Camera/Rifle"); }
    // One trigger pull: the button is released only after the step, since the weapon sees the held
    // button while the frame runs.
    void shoot() {
        fire(true);
        step();
        fire(false);
    }
};

} // namespace

TEST_F(Dispatch, ARayProbesEveryReceiverInOrderWithTheStruckObjectsOwnDirectionAndPosition) {
    range({.target = kAllReceivers});
    // The shot itself travels along +z, so the (1,0,0) in the expected calls can only come from
    // the target's own rotation and not from the ray.
    at("Target").transform().setLocalEulerAngles({0, 90, 0}); // its forward is +x
    shoot();
    EXPECT_EQ(calls(),
              (Calls{"HitBox.ApplyDamage(25,(1,0,0))@Target", // not the last enemy: no question
                     "GenericHealthScript.ApplyDamage(25)@Target",
                     "Location.ApplyDamage(25,(1,0,0),(0,1.6,10),true,false)@Target",
                     "Heli.IsZero(25)@Target", "Heli.ApplyDamage(25,(1,0,0))@Target",
                     "Drone.ApplyDamage(25,(0,1.6,10))@Target", "GenericHitBox.IsZero(25)@Target",
                     "GenericHitBox.ApplyDamage(25,(1,0,0))@Target", "IHealth.TakeDamage(25)@Target"}));
}

TEST_F(Dispatch, TheHealthOfTheStruckHierarchysRootTakesTheRayDamage) {
    // The box at z = 8 stands in front of the target at z = 10 and takes the ray. Arm has a
    // collider but no receiver, so the damage is recorded on Body, the root above it.
    range({.objects = R"(, {"name": "Body", "transform": {"position": [0, 1.6, 8]},
        "components": [{"type": "TestHealth"}],
        "children": [{"name": "Arm", "components": [{"type": "BoxCollider"}]}]})"});
    shoot();
    EXPECT_EQ(calls(), Calls{"IHealth.TakeDamage(25)@Body"});
}

// The bullet camera's hold-back: only for a kill beyond its minimum distance (20), when the camera
// exists and the weapon has a fire reference; a withheld kill is dealt when the camera does not go.
TEST_F(Dispatch, KillingShotsGoToTheBulletCameraOnlyWhenItCanShowThem) {
    const std::string camera =
        R"(, {"name": "BulletCam", "components": [{"type": "BulletSimulationScript"}]})";
    const std::string level = R"(, {"name": "Level", "components": [{"type": "InGameController"}]},
        {"name": "Manager", "components": [{"type": "_LevelManager"}]})";
    // The scene text is the same for both; whether the enemy is the last one comes from
    // enemiesLeft, which is set on the manager after loading.
    const std::string lastEnemy = level;
    const std::string fireRef = R"("fireReference": "barrel",)";
    // calls is the full record expected after one pull, and fired is the number of shots handed to
    // the bullet camera. A kill that stays withheld shows as IsZero without the matching
    // ApplyDamage. The squad box is asked IsZero only when a level manager reports one enemy left,
    // while the helicopter and the generic hit box are asked in every case here, even without a
    // camera or a fire reference.
    struct Case {
        const char* name;
        std::string target, objects, attack;
        float z;
        Calls calls;
        int fired;
        // Has no effect in the cases whose scene holds no _LevelManager.
        int enemiesLeft = 1; // with a level manager
    } cases[] = {
        {"squad box, last enemy, far",
         R"(, {"type": "TestSquadHitBox", "fields": {"kills": true}})",
         camera + lastEnemy,
         fireRef,
         30,
         {"HitBox.IsZero(25)@Target"},
         1},
        {"squad box, two enemies left",
         R"(, {"type": "TestSquadHitBox", "fields": {"kills": true}})",
         camera + level,
         fireRef,
         30,
         {"HitBox.ApplyDamage(25,(0,0,1))@Target"},
         0,
         2},
        {"squad box, last enemy, near",
         R"(, {"type": "TestSquadHitBox", "fields": {"kills": true}})",
         camera + lastEnemy,
         fireRef,
         10,
         {"HitBox.IsZero(25)@Target", "HitBox.ApplyDamage(25,(0,0,1))@Target"},
         0},
        {"squad box, no level manager",
         R"(, {"type": "TestSquadHitBox", "fields": {"kills": true}})",
         camera,
         fireRef,
         30,
         {"HitBox.ApplyDamage(25,(0,0,1))@Target"},
         0},
        {"helicopter far, any number of enemies",
         R"(, {"type": "TestHeliController", "fields": {"kills": true}})",
         camera,
         fireRef,
         30,
         {"Heli.IsZero(25)@Target"},
         1},
        {"helicopter far, no bullet camera",
         R"(, {"type": "TestHeliController", "fields": {"kills": true}})",
         "",
         fireRef,
         30,
         {"Heli.IsZero(25)@Target", "Heli.ApplyDamage(25,(0,0,1))@Target"},
         0},
        {"hit box far, no fire reference",
         R"(, {"type": "TestGenericHitBox", "fields": {"kills": true}})",
         camera,
         "",
         30,
         {"GenericHitBox.IsZero(25)@Target", "GenericHitBox.ApplyDamage(25,(0,0,1))@Target"},
         0},
        {"hit box far, not a kill",
         R"(, {"type": "TestGenericHitBox"})",
         camera,
         fireRef,
         30,
         {"GenericHitBox.IsZero(25)@Target", "GenericHitBox.ApplyDamage(25,(0,0,1))@Target"},
         0},
        // The helicopter's kill is withheld, then the hit box on the same object says no kill: the
        // camera does not go, so the withheld damage is dealt.
        {"withheld, then overruled",
         R"(, {"type": "TestHeliController", "fields": {"kills": true}},
            {"type": "TestGenericHitBox"})",
         camera,
         fireRef,
         30,
         {"Heli.IsZero(25)@Target", "GenericHitBox.IsZero(25)@Target",
          "GenericHitBox.ApplyDamage(25,(0,0,1))@Target", "Heli.ApplyDamage(25,(0,0,1))@Target"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record of the case before, so that the comparison below covers one shot.
        calls().clear();
        range({.attack = c.attack, .target = c.target, .objects = c.objects, .targetZ = c.z});
        // The enemy count below has to be set after this frame, or the manager's own count would
        // replace it.
        step(); // the manager counts its waves when it first runs
        auto* manager = world->findFirst<_LevelManager>();
        auto* level = world->findFirst<InGameController>();
        // Both components come from the same JSON fragment, so they are present or absent
        // together; the block below uses level after testing manager alone.
        ASSERT_EQ(manager != nullptr, level != nullptr);
        if (manager) {
            level->_levelManager = manager;
            manager->totalEnemiesLeft = c.enemiesLeft;
        }
        shoot();
        EXPECT_EQ(calls(), c.calls);
        auto* cam = world->findFirst<BulletSimulationScript>();
        // A scene without the camera gives a null cam, which counts as zero shots.
        EXPECT_EQ(cam ? int(cam->fired.size()) : 0, c.fired);
        if (c.fired) {
            EXPECT_EQ(cam->fired.front(), "Barrel");
        }
        // The flag has to be down again after the pull whatever the outcome, whether the kill was
        // shown, dealt at once or withheld and then dealt.
        EXPECT_FALSE(get<WeaponAttackSystem>("Player/Camera/Rifle").canPlayBulletSimulation);
    }
}

TEST_F(Dispatch, APelletsWithheldKillIsDealtWhenALaterPelletStopsTheBulletCamera) {
    // The first pellet would kill (withheld); the later ones would not, so the camera stays off and
    // every pellet's damage is dealt, the withheld one included.
    range({.attack = R"("fireReference": "barrel",)",
           .target = R"(, {"type": "TestHeliController", "fields": {"kills": true, "killAnswers": 1}})",
           .objects = R"(, {"name": "BulletCam", "components": [{"type": "BulletSimulationScript"}]})",
           .rifleAmmo = "weapons/Pellets",
           .targetZ = 30});
    at("Target").transform().setLocalScale({20, 20, 1}); // every pellet strikes it
    step();
    shoot();
    int asked = 0, dealt = 0;
    for (const std::string& c : calls()) {
        // starts_with() yields a bool, which adds 1 for a match and 0 otherwise. Eight pellets ask
        // eight questions; killAnswers lets the first answer be a kill, so the eight damages are
        // seven ordinary ones and the withheld one.
        asked += c.starts_with("Heli.IsZero");
        dealt += c.starts_with("Heli.ApplyDamage");
    }
    EXPECT_EQ(asked, 8);
    EXPECT_EQ(dealt, 8);
    EXPECT_TRUE(get<BulletSimulationScript>("BulletCam").fired.empty());
}

TEST_F(Dispatch, AProjectileDealsTenthsToHealthHoldersOnContactAndOncePerColliderInItsBlast) {
    data.write("resources/Projectiles/Rocket.json", R"({"name": "Rocket", "components": [
        {"type": "SphereCollider", "fields": {"radius": 0.2}},
        {"type": "Rigidbody", "fields": {"useGravity": false, "collisionDetectionMode": "Continuous"}},
        {"type": "PhysicsBullet", "fields": {"damage": 100, "radius": 3, "power": 5, "lifetime": 5, "destroyOnHit": true}}]})");
    range(
        {.attack =
             R"("attackType": "Physics", "bullet": {"template": "Projectiles/Rocket"}, "attackImpulse": 20,)",
         .objects = R"(, {"name": "Tank", "transform": {"position": [0, 1.6, 6]},
                "components": [{"type": "TestHealth"}],
                "children": [{"name": "Hull", "components": [{"type": "BoxCollider", "fields": {"size": [2, 2, 1]}},
                                                             {"type": "TestHealth"}]},
                             {"name": "Turret", "transform": {"position": [0, 1, 0]},
                              "components": [{"type": "BoxCollider"}, {"type": "TestHealth"}, {"type": "TestDrone"}]}]})"});
    // The hull is 1 deep and centred on z = 6, so its front face is at 5.5 and the rocket meets it
    // before the target at z = 10. The turret, one unit higher, lies within the blast radius of 3.
    shoot();
    step(60);
    EXPECT_EQ(world->findByName("Rocket"), nullptr); // destroyed on its first contact
    Calls got = calls();
    // Contact on the hull: the hull's receivers, then a tenth to the root's health; the blast: a
    // tenth to each collider's own health holder plus its other receivers.
    ASSERT_FALSE(got.empty());
    // A tenth of the rocket's 100 is 10. It goes to Tank first although Hull, the object that was
    // struck, has a health of its own.
    EXPECT_EQ(got.front(), "IHealth.TakeDamage(10)@Tank");
    // The calls of the blast are counted and not compared as a list, so the test does not depend
    // on the order in which the blast meets the colliders.
    int tenths = 0;
    for (const std::string& c : got)
        tenths += c.starts_with("IHealth.TakeDamage(10)");
    EXPECT_EQ(tenths, 3); // root on contact + hull + turret in the blast
    // The drone receives the full 100 and not a tenth, along with its own position: the tank's
    // height of 1.6 plus the turret's offset of 1 gives 2.6.
    EXPECT_NE(std::find(got.begin(), got.end(), "Drone.ApplyDamage(100,(0,2.6,6))@Turret"), got.end());
    EXPECT_TRUE(log.contains("Hit Hull"));
}

TEST_F(Dispatch, AGrenadeWithoutAnEffectStillExplodesAndHurtsOnlyHealthHolders) {
    writeWeaponAssets(data);
    writeRange(data, {.objects = R"(, {"name": "Grenade", "transform": {"position": [3, 0, 0]},
            "components": [{"type": "Grenade", "fields": {"radius": 4, "power": 10, "damage": 60, "time": 1}}]},
        {"name": "Soldier", "transform": {"position": [4, 0, 0]}, "components": [
            {"type": "CapsuleCollider"}, {"type": "TestHealth"}, {"type": "TestGenericHealth"}]},
        {"name": "Far", "transform": {"position": [30, 0, 0]}, "components": [{"type": "BoxCollider"}, {"type": "TestHealth"}]})"});
    start();
    load("Range");
    // The fuse is 1 s. 50 frames are about 0.83 s, so nothing has happened yet; the 20 after them
    // bring the total to about 1.17 s.
    step(50);
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(world->findByName("Grenade"), nullptr);
    step(20);
    // Soldier is 1 unit from the grenade and Far is 27, against a radius of 4. The soldier's
    // health takes the full 60, not a tenth as with the rocket, and its TestGenericHealth is not
    // called at all.
    EXPECT_EQ(calls(), Calls{"IHealth.TakeDamage(60)@Soldier"});
    EXPECT_EQ(world->findByName("Grenade"), nullptr);
}

TEST_F(Dispatch, SurfaceEffectsUseEveryMatchingEntryAndCapTheirDecals) {
    data.write("resources/Decals/Hole.json", R"({"name": "Hole", "components": [{"type": "Decal"}]})");
    data.write("assets/weapons/MetalAmmo.json",
               R"({"type": "RayBullet", "fields": {"damage": 1, "bulletHitEffects": [
        {"SurfaceName": "metal", "HitDecal": [{"template": "Decals/Hole"}], "HitSound": ["sounds/hit.wav"]},
        {"SurfaceName": "metal", "HitSound": ["sounds/hit.wav"]},
        {"SurfaceName": "wood", "HitDecal": [{"template": "Decals/Hole"}]}]}})");
    // MetalAmmo is written before this call because range() loads the scene whose rifle refers to
    // it. The delay is far below a frame, so held fire can shoot on every frame that has a bullet.
    range({.rifleAmmo = "weapons/MetalAmmo", .delay = 0.001f});
    shoot();
    // One shot matches both metal entries and each plays the sound, which makes two. Only the
    // first of them has a decal, and the wood entry does not match.
    EXPECT_EQ(played("sounds/hit.wav"), 2);
    ASSERT_EQ(at("Target").transform().childCount(), 1); // the decal sticks to what it struck
    fire(true);
    step(200);
    fire(false);
    // Holding the trigger must bring the decals exactly to the cap: enough shots land to reach it,
    // and none may take the count beyond it.
    EXPECT_EQ(at("Target").transform().childCount(), WeaponHit::kDecalCap);
}

TEST_F(Dispatch, AMeleeBladeHurtsTheHealthItStrikesAndPushesItBack) {
    writeWeaponAssets(data);
    writeRange(data, {.objects = R"(, {"name": "Blade", "transform": {"position": [20, 3, 0]}, "components": [
            {"type": "BoxCollider", "fields": {"size": [0.1, 0.1, 0.6]}}, {"type": "Rigidbody"},
            {"type": "MeleeWeapon", "fields": {"damage": 35, "force": 2}}]},
        {"name": "Victim", "transform": {"position": [20, 0.5, 0]}, "components": [
            {"type": "BoxCollider"}, {"type": "Rigidbody", "fields": {"useGravity": false}}, {"type": "TestHealth"}]})"});
    start();
    load("Range");
    // The blade falls under gravity from y = 3 onto the victim below it at y = 0.5, which stays in
    // place because its own gravity is off. A drop of 2.5 units takes about 0.7 s under ordinary
    // gravity, so 1.5 s is enough for the strike.
    world->runFor(1.5f);
    ASSERT_FALSE(calls().empty());
    // Comparing only the first call leaves room for further contacts while the blade settles.
    EXPECT_EQ(calls().front(), "IHealth.TakeDamage(35)@Victim");
}
