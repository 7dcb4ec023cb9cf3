/*
 * Exercises object pools, which hand out copies of a template object and take them back for reuse.
 * The tests follow a copy from idle to taken and back, and check both counts along the way. A
 * small component on the template records each creation and enabling in static fields shared by
 * all copies, which shows when hooks run and where an object stood at that moment. Other tests
 * destroy members, parents or the template behind the pool's back, stepping the world afterwards
 * so that the destruction takes effect.
 */
#include "engine/fx/ObjectPools.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Records where its object stood when it was enabled.
struct Probe : Component {
    // Static, so the template and every copy write to the same record. It also outlives a single
    // test, which is why SetUp() empties it.
    static inline std::vector<Vector3> enabledAt;
    static inline int created = 0;
    void onCreate() override { ++created; }
    void onEnable() override { enabledAt.push_back(transform().position()); }
};

struct Pools : ::testing::Test {
    TestWorld world;
    SceneObject* bullet = nullptr;
    ObjectPools& pools() { return world.system<ObjectPools>(); }
    void SetUp() override {
        Log::setEchoToStderr(false);
        Probe::enabledAt.clear();
        Probe::created = 0;
        bullet = &world.createObject("Bullet_MachineGun");
        bullet->addComponent<Probe>();
        bullet->setActive(false); // templates in scenes are usually switched off
        // The template was still active when the Probe was added, so its own hooks may have been
        // recorded. Clearing again leaves only the copies to be counted.
        Probe::enabledAt.clear();
        Probe::created = 0;
    }
    // The echo setting is global to the process, so it is switched back on for the tests that
    // follow.
    void TearDown() override { Log::setEchoToStderr(true); }
};

} // namespace

TEST_F(Pools, TakePlacesBeforeEnablingAndGiveBackReuses) {
    ASSERT_TRUE(pools().createPool(*bullet, 3));
    EXPECT_TRUE(pools().hasPool("Bullet_MachineGun"));
    EXPECT_FALSE(pools().hasPool("Muzzle_Low"));
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 3);
    EXPECT_EQ(Probe::created, 0); // idle copies run no hooks

    SceneObject* a = pools().take("Bullet_MachineGun", {1, 2, 3}, Quaternion::euler(0, 90, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->activeInHierarchy());
    ASSERT_EQ(Probe::enabledAt.size(), 1u);
    // The position must be set before the object is enabled. In the opposite order the hook would
    // have recorded the place where the idle copy stood.
    EXPECT_EQ(Probe::enabledAt[0], Vector3(1, 2, 3));
    EXPECT_NEAR(a->transform().eulerAngles().y, 90, 1e-3);
    EXPECT_EQ(pools().takenCount("Bullet_MachineGun"), 1);

    pools().giveBack(*a);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 3);
    SceneObject* again = pools().take("Bullet_MachineGun", {4, 5, 6}, Quaternion::identity());
    // Two other copies were idle as well, so getting this one back shows that the copy returned
    // last is taken first.
    EXPECT_EQ(again, a);
    EXPECT_EQ(Probe::enabledAt.back(), Vector3(4, 5, 6));
    pools().giveBack(*a);
    pools().giveBack(*a); // twice: no second idle entry
    // A second entry would make this 4, and the same object could then be handed to two users at
    // once.
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 3);

    // An active template's copies stay idle too.
    SceneObject& muzzleTemplate = world.createObject("Muzzle_Low");
    muzzleTemplate.addComponent<Probe>();
    // Adding the Probe to this active template ran its own hook, so the count is taken afterwards
    // and must not move when the four copies are made.
    int before = Probe::created;
    pools().createPool(muzzleTemplate, 4);
    EXPECT_EQ(Probe::created, before);
    EXPECT_EQ(pools().idleCount("Muzzle_Low"), 4);

    // Under a parent that is then destroyed: given back first, the member outlives it.
    SceneObject& heli = world.createObject("Heli");
    SceneObject* muzzle =
        pools().take("Bullet_MachineGun", {0, 0, 0}, Quaternion::identity(), &heli.transform());
    EXPECT_EQ(muzzle->transform().parent(), &heli.transform());
    // Must come before the parent is destroyed, since destroying an object takes its children with
    // it. Giving back has to detach the copy for the count of 3 to hold.
    pools().giveBack(*muzzle);
    world.destroy(heli);
    world.step();
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 3);
}

TEST_F(Pools, SurvivesMembersDestroyedElsewhere) {
    pools().createPool(*bullet, 2);
    SceneObject* a = pools().take("Bullet_MachineGun", {}, Quaternion::identity());
    // The plain pointer dangles once the object is destroyed; the reference turns false instead,
    // so it can still be tested.
    Ref<SceneObject> aRef = a->ref();
    world.destroy(*a);
    world.step();
    EXPECT_FALSE(aRef);
    EXPECT_EQ(pools().takenCount("Bullet_MachineGun"), 0);
    // Idle ones destroyed too (a scene load): the pool makes new copies from the template.
    world.visitAll([&](SceneObject& o) {
        // The copies carry the template's name, so the template is left out by address. Without it
        // the pool could not make new copies below.
        if (&o != bullet && o.name() == "Bullet_MachineGun") world.destroy(o);
        return true;
    });
    world.step();
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 0);
    // The pool began with two and now has none idle, so all four have to be made anew.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pools().take("Bullet_MachineGun", {}, Quaternion::identity()), nullptr);
    EXPECT_EQ(pools().takenCount("Bullet_MachineGun"), 4);
    // Giving back a destroyed-while-pending member is ignored.
    SceneObject* b = pools().take("Bullet_MachineGun", {}, Quaternion::identity());
    world.destroy(*b);
    // Destruction is only pending until the next step, so the pointer is still valid here.
    // Accepting the object would leave an idle entry for something about to disappear.
    pools().giveBack(*b);
    world.step();
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 0);
}

TEST_F(Pools, CappedPoolReusesTheOldestAndMissingThingsAreWarnedAbout) {
    // One copy is made in advance, under a name other than the template's, and at most two may
    // exist. The second take therefore grows the pool and the third has to reuse one.
    pools().createPool(*bullet, 1, "Capped", 2);
    SceneObject* first = pools().take("Capped", {}, Quaternion::identity());
    SceneObject* second = pools().take("Capped", {}, Quaternion::identity());
    EXPECT_NE(first, second);
    SceneObject* third = pools().take("Capped", {7, 0, 0}, Quaternion::identity());
    EXPECT_EQ(third, first);
    // The reused object was enabled again at its new place, so its hooks run as they would for a
    // fresh copy.
    EXPECT_EQ(Probe::enabledAt.back(), Vector3(7, 0, 0));
    EXPECT_EQ(pools().takenCount("Capped"), 2);

    LogCapture log;
    EXPECT_EQ(pools().take("Nope", {}, Quaternion::identity()), nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "No object pool named 'Nope'"));
    SceneObject& stranger = world.createObject("Stranger");
    Ref<SceneObject> strangerRef = stranger.ref();
    // An object that belongs to no pool is destroyed and not kept, so the reference is false after
    // the step.
    pools().giveBack(stranger);
    world.step();
    EXPECT_FALSE(strangerRef);

    // Template gone and every member destroyed: take fails cleanly.
    pools().createPool(*bullet, 0, "Orphan");
    // This pool was created with no copies in advance, so the next take depends on the template.
    // The bullet pointer must not be used after the step.
    world.destroy(*bullet);
    world.step();
    EXPECT_EQ(pools().take("Orphan", {}, Quaternion::identity()), nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "template is gone"));
}

TEST_F(Pools, SetupComponentMakesPoolsFromData) {
    SceneObject& setup = world.createObject("Pools");
    // Switched off while it is being filled, so that the pools are made from the finished list
    // when the object is activated.
    setup.setActive(false);
    auto& s = setup.addComponent<ObjectPoolSetup>();
    s.pools.push_back({bullet->ref(), 5, "", 0});
    s.pools.push_back({bullet->ref(), 2, "Bullet_MGCinamatic", 0});
    setup.setActive(true);
    EXPECT_EQ(pools().idleCount("Bullet_MachineGun"), 5);
    EXPECT_EQ(pools().idleCount("Bullet_MGCinamatic"), 2);
    // Both pools copy the same template, yet removing one must leave the other able to hand out
    // and take back its copies.
    pools().destroyPool("Bullet_MachineGun");
    EXPECT_FALSE(pools().hasPool("Bullet_MachineGun"));
    SceneObject* c = pools().take("Bullet_MGCinamatic", {}, Quaternion::identity());
    ASSERT_NE(c, nullptr);
    pools().giveBack(*c);
    EXPECT_EQ(pools().idleCount("Bullet_MGCinamatic"), 2);
}
