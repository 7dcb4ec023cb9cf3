// The shipped weapons: every store weapon is a first-person object under the player's weapon holder,
// named as the store names it, and its records agree with the store's stat figures.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponIdentifier.h"
#include "game/player/weapons/WeaponReloadSystem.h"
#include "game/progression/WeaponsStoreController.h"

using namespace engine;
using namespace game;

TEST(WeaponData, EveryStoreWeaponIsHeldAndItsRecordsAgreeWithTheStore) {
    // The data directory is a process-wide setting, so the old one is kept and put back for the
    // tests that follow. The inner block makes the world go away before that happens.
    const auto previous = dataDirectory();
    setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
    {
        TestWorld world;
        world.makeCurrent();
        Resources& resources = Resources::install(world);
        SceneObject* services = resources.loadTemplate("PersistentServices");
        SceneObject* holder = resources.loadTemplate("Player/Weapons");
        ASSERT_NE(services, nullptr);
        ASSERT_NE(holder, nullptr);
        auto* store = services->getComponentInChildren<WeaponsStoreController>(true);
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(store->AllWeapons.size(), 6u);
        std::set<std::string> ids;
        for (const Weapons& row : store->AllWeapons) {
            // Adds the weapon's name to any failure below, since the same checks run for each row.
            SCOPED_TRACE(row.weaponName);
            // The store's name is the only link from a row to its object, so renaming one without
            // the other fails here.
            Transform* object = holder->transform().find(row.weaponName);
            ASSERT_NE(object, nullptr);
            EXPECT_TRUE(object->object().compareTag("Weapon"));
            auto* id = object->object().getComponent<WeaponIdentifier>();
            auto* attack = object->object().getComponent<WeaponAttackSystem>();
            // Stops before the checks below follow these references.
            ASSERT_TRUE(id && id->weapon && attack && attack->rayBullet);
            EXPECT_EQ(id->weapon->displayName, row.weaponName);
            EXPECT_EQ(id->weapon->id.size(), 36u);
            // insert reports false in second when the id is already in the set, which catches two
            // weapons sharing one.
            EXPECT_TRUE(ids.insert(id->weapon->id).second) << "ids are unique";
            EXPECT_NE(resources.loadTemplate(id->weapon->drop), nullptr) << "its pickup loads";
            const RayBullet& ammo = *attack->rayBullet;
            // The store shows the damage of a whole shot, not of one pellet: 8 pellets of 10
            // damage must be listed as 80.
            EXPECT_EQ(float(ammo.damage * ammo.numberbullet), row.damagePrcnt);
            // The store's figures are scaled: a range of 50 means an attackRange of 100, and a
            // power of 50 an impulse of 5. The bars hold the same figures as fractions, so 0.5
            // goes with 50.
            EXPECT_FLOAT_EQ(attack->attackRange, row.rangePrcnt * 2);
            EXPECT_FLOAT_EQ(attack->attackImpulse, row.powerPrcnt / 10);
            EXPECT_FLOAT_EQ(row.damageBar * 100, row.damagePrcnt);
            EXPECT_FLOAT_EQ(row.rangeBar * 100, row.rangePrcnt);
            EXPECT_FLOAT_EQ(row.powerBar * 100, row.powerPrcnt);
            EXPECT_FALSE(ammo.bulletHitEffects.empty());
            auto* reload = object->object().getComponent<WeaponReloadSystem>();
            ASSERT_NE(reload, nullptr);
            // Shipped weapons start with a full magazine.
            EXPECT_EQ(reload->bulletCount, reload->maxBulletCount);
        }
        // Beyond the store: a melee weapon, a thrown one and a projectile one.
        for (const char* name : {"Knife", "Grenade", "Rocket Launcher"})
            EXPECT_NE(holder->transform().find(name), nullptr) << name;
    }
    setDataDirectory(previous);
}
