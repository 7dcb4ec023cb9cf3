/*
 * Drives the rifle's reload component, the player's inventory and the weapon pickup through small
 * scenes written to disk, and checks ammunition counts, compartments and active objects after set
 * amounts of simulated time. Reload uses the firing range, Inventory a camera with several weapon
 * objects, and Pickup adds a level object, a prompt and a shotgun lying within reach. Each fixture
 * writes its assets and scene first, then starts the world, then loads the scene by name. Most
 * delays are checked by running the world to just before and just past the moment they end.
 */
#include "RangeScene.h"
#include "WeaponsFixture.h"
#include "engine/input/KeyCode.h"
#include "engine/scene/SceneObject.h"
#include "game/level/InGameController.h"
#include "game/player/PlayerInventory.h"
#include "game/player/weapons/WeaponReloadSystem.h"
#include "game/progression/PrefKeys.h"

using namespace engine;
using namespace game;
using namespace weaponstest;

namespace {

struct Reload : WeaponsFixture {
    void range(RangeOptions o = {}) {
        // The order matters: the scene refers to the weapon assets by path, so both sets of files
        // must be on disk before load reads them. With default options the rifle has 30 bullets in
        // a magazine of 30 and 90 in reserve.
        writeWeaponAssets(data);
        writeRange(data, o);
        start();
        load("Range");
    }
    WeaponReloadSystem& ammo() { return get<WeaponReloadSystem>("Player/Camera/Rifle"); }
    // Holds the key for exactly one step, so the frame that sees the press is already simulated on
    // return. Any delay the press starts is therefore measured by the runFor calls that follow,
    // with up to a frame of slack.
    void press(KeyCode k) {
        key(k, true);
        step();
        key(k, false);
    }
};

} // namespace

TEST_F(Reload, TheReserveFillsTheMagazineAsFarAsItGoes) {
    // The amount moved is the smaller of the room left and the reserve. 20/25 has room for 10,
    // giving 30/15; 20/6 can only move 6, giving 26/0; a full magazine moves nothing; 0/90 moves
    // 30 and leaves 60.
    struct Case {
        int bullets, clips, bulletsAfter, clipsAfter;
    } cases[] = {{20, 25, 30, 15}, {20, 6, 26, 0}, {30, 10, 30, 10}, {0, 90, 30, 60}};
    for (const Case& c : cases) {
        WeaponReloadSystem r;
        r.maxBulletCount = 30;
        r.maxClipCount = 90;
        r.bulletCount = c.bullets;
        r.clipCount = c.clips;
        r.ReCalculateAmmo();
        EXPECT_EQ(r.bulletCount, c.bulletsAfter) << c.bullets << "/" << c.clips;
        EXPECT_EQ(r.clipCount, c.clipsAfter) << c.bullets << "/" << c.clips;
    }
    WeaponReloadSystem r;
    r.maxBulletCount = 30;
    r.maxClipCount = 50;
    // The setters clamp to the maximum instead of storing what they are given: 31 becomes 30 and
    // 70 becomes 50.
    r.BulletCount(31);
    r.ClipCount(70);
    EXPECT_EQ(r.bulletCount, 30);
    EXPECT_EQ(r.clipCount, 50);
    // Start time plus one iteration for each missing bullet: 0.5 + (30 - 25) * 0.4 = 2.5 seconds.
    EXPECT_FLOAT_EQ(r.CalculateMaxTime(25, 30, 0.5f, 0.4f), 2.5f);
}

TEST_F(Reload, AManualReloadTakesItsDelayEvenWithAFullMagazine) {
    range();
    press(KeyCode::R);
    EXPECT_TRUE(ammo().IsReloading());
    // The scene's reloadTime is 1.5, so the reload must still run at 1.4 seconds and be over by
    // 1.6. No bullets move, as the magazine has no room, yet the delay is served in full.
    world->runFor(1.4f);
    EXPECT_TRUE(ammo().IsReloading());
    world->runFor(0.2f);
    EXPECT_FALSE(ammo().IsReloading());
    EXPECT_EQ(ammo().bulletCount, 30);
    EXPECT_EQ(ammo().clipCount, 90);
}

TEST_F(Reload, ASequentialReloadLastsByTheMissingBullets) {
    // Five bullets are missing, so the reload lasts 0.5 + 5 * 0.4 = 2.5 seconds; the checks fall
    // at about 2.4 and 2.55. The raw string ends with a comma because the scene puts bulletCount
    // straight after it.
    range({.reload = R"("reloadType": "Sequential", "startTime": 0.5, "iterationTime": 0.4,)",
           .bulletCount = 25});
    press(KeyCode::R);
    world->runFor(2.4f);
    EXPECT_TRUE(ammo().IsReloading());
    world->runFor(0.15f);
    EXPECT_FALSE(ammo().IsReloading());
    EXPECT_EQ(ammo().bulletCount, 30);
    // Just the five loaded bullets leave the reserve: 90 - 5 = 85.
    EXPECT_EQ(ammo().clipCount, 85);
}

TEST_F(Reload, AnEmptyMagazineStartsOneReloadByItselfWithTheEmptyDelay) {
    range({.bulletCount = 0});
    // No key is pressed; a single frame with an empty magazine is enough to start the reload.
    step();
    EXPECT_TRUE(ammo().IsReloading());
    // The empty magazine uses emptyReloadTime, 2 seconds, rather than 1.5. The count is still 0
    // shortly before the end, so the bullets arrive together when the delay is over and not along
    // the way.
    world->runFor(1.95f);
    EXPECT_EQ(ammo().bulletCount, 0);
    world->runFor(0.1f);
    EXPECT_EQ(ammo().bulletCount, 30);
    EXPECT_EQ(ammo().clipCount, 60);
    // One reload, not one per frame of the empty magazine: nothing more arrives later.
    world->runFor(3);
    EXPECT_EQ(ammo().clipCount, 60);
    EXPECT_FALSE(ammo().IsReloading());
}

TEST_F(Reload, NoReserveNoReload) {
    range({.bulletCount = 0, .clipCount = 0});
    // Both triggers are tried here, the key and the empty magazine, and neither may start a reload
    // with a reserve of 0.
    press(KeyCode::R);
    step(5);
    EXPECT_FALSE(ammo().IsReloading());
}

TEST_F(Reload, AWeaponPutAwayMidReloadComesBackReady) {
    range({.bulletCount = 10});
    press(KeyCode::R);
    world->runFor(0.5f);
    at("Player/Camera/Rifle").setActive(false);
    // Longer than the whole 1.5 second reload, so a timer that kept running while the rifle was
    // inactive would have filled the magazine by now.
    world->runFor(3);
    at("Player/Camera/Rifle").setActive(true);
    EXPECT_FALSE(ammo().IsReloading());
    EXPECT_EQ(ammo().bulletCount, 10); // the interrupted reload moved nothing
    // Emptied while away: it reloads by itself on its return.
    at("Player/Camera/Rifle").setActive(false);
    // Set directly on the component while its object is inactive, so the empty magazine can only
    // be noticed after the rifle is active again.
    ammo().bulletCount = 0;
    at("Player/Camera/Rifle").setActive(true);
    step();
    EXPECT_TRUE(ammo().IsReloading());
    world->runFor(2.1f);
    EXPECT_EQ(ammo().bulletCount, 30);
}

// ---- Inventory

namespace {

// A camera with a rifle, a shotgun and a pistol object, all active; groups from the test.
void writeArmoury(const TempData& data, const std::string& groups, const std::string& objects = "") {
    // The object's name and the asset's name are separate arguments, but the calls below pass the
    // same word for both, which lets the fixture look up a weapon asset by its object name.
    auto weapon = [](const char* name, const char* asset) {
        return std::string(R"({"name": ")") + name + R"(", "tag": "Weapon", "components": [
            {"type": "WeaponIdentifier", "fields": {"weapon": "weapons/)" +
               asset + R"("}},
            {"type": "WeaponReloadSystem", "fields": {"bulletCount": 5, "maxBulletCount": 5}}]})";
    };
    // Arms comes first and has no tag, which the accessor test relies on: it is child 0, the four
    // weapons are children 1 to 4, and index 5 is past the end.
    data.write("scenes/Armoury.json", R"({"objects": [
 {"name": "Player", "components": [{"type": "PlayerInventory", "fields": {"fpsCamera": "cam",
   "inventoryGroups": )" + groups + R"(}}],
  "children": [{"id": "cam", "name": "Camera", "children": [{"name": "Arms"}, )" +
                                          weapon("Rifle", "Rifle") + ", " + weapon("Shotgun", "Shotgun") +
                                          ", " + weapon("Pistol", "Pistol") + ", " + weapon("Odd", "Odd") +
                                          R"(]}]})" + objects + "]}");
}

struct Inventory : WeaponsFixture {
    void armoury(const std::string& groups, const std::string& objects = "") {
        writeWeaponAssets(data);
        writeArmoury(data, groups, objects);
        start();
        load("Armoury");
    }
    PlayerInventory& inv() { return get<PlayerInventory>("Player"); }
    // Takes the asset from the identifier on the scene object, so a test adds a weapon through the
    // same reference that the object itself carries.
    Asset<Weapon> weapon(const char* name) {
        return get<WeaponIdentifier>(std::string("Player/Camera/") + name).weapon;
    }
    std::string active() {
        // Null when no weapon is active, which the tests read as "none".
        Transform* t = inv().GetActiveWeapon();
        return t ? t->object().name() : "none";
    }
    // The weapon names in the compartments of group g, "-" for an empty one.
    std::string compartments(size_t g) {
        std::string out;
        for (const WeaponCompartment& c : inv().inventoryGroups[g].weaponCompartment)
            out += (out.empty() ? "" : ",") + (c.weapon ? c.weapon->displayName : std::string("-"));
        return out;
    }
};

// The second Primary compartment has a key but no weapon, which makes it the free place that added
// weapons can take. Key 51 is the one that Alpha3 selects in the test below.
const char* kTwoGroups = R"([{"name": "Primary", "weaponCompartment": [
    {"weapon": "weapons/Rifle", "key": 49}, {"key": 50}]},
  {"name": "Secondary", "weaponCompartment": [{"weapon": "weapons/Pistol", "key": 51}]}])";

} // namespace

TEST_F(Inventory, SelectingHidesOthersAfterThreeTenthsAndFlagsTheChangeForATenth) {
    armoury(kTwoGroups);
    inv().ActivateWeapon("rifle-id");
    step();
    EXPECT_EQ(active(), "Rifle");
    EXPECT_TRUE(at("Player/Camera/Arms").activeSelf()); // not a weapon object: left alone
    key(KeyCode::Alpha3, true);
    step();
    key(KeyCode::Alpha3, false);
    EXPECT_TRUE(inv().IsSelect());
    // The change flag is up right after the press and down a tenth later, while the rifle is still
    // in the hand. The swap comes at three tenths, so the pistol is active after 0.1 + 0.22 = 0.32
    // seconds.
    world->runFor(0.1f);
    EXPECT_FALSE(inv().IsSelect());
    EXPECT_EQ(active(), "Rifle");
    world->runFor(0.22f);
    EXPECT_EQ(active(), "Pistol");
}

TEST_F(Inventory, AddingFillsAFreeCompartmentSwapsInAFullGroupAndSkipsUnknownGroups) {
    armoury(kTwoGroups);
    inv().ActivateWeapon("rifle-id");
    inv().AddWeapon(weapon("Shotgun"));
    EXPECT_EQ(compartments(0), "Test Rifle,Test Shotgun");
    // Full, holding a weapon of the group: the held one gives its compartment and is thrown.
    inv().inventoryGroups[0].weaponCompartment[1].weapon = {};
    // Clearing the weapon alone would leave a free compartment. Removing the compartment makes the
    // group full with the rifle, which is still held because no time has run since it was
    // activated.
    inv().inventoryGroups[0].weaponCompartment.pop_back();
    inv().AddWeapon(weapon("Shotgun"));
    EXPECT_EQ(compartments(0), "Test Shotgun");
    // Runs past the three tenths of the swap before looking at the objects; the compartments
    // themselves have already changed at once.
    world->runFor(0.35f);
    EXPECT_FALSE(at("Player/Camera/Rifle").activeSelf());
    ASSERT_NE(world->findByName("DropRifle"), nullptr);
    // The compartment is reused with its key, so the new weapon answers to the key of the one it
    // replaced.
    EXPECT_EQ(inv().inventoryGroups[0].weaponCompartment[0].key, 49);
    // A group nobody has: nothing added.
    inv().AddWeapon(weapon("Odd"));
    // The asset's group is "Nowhere", which matches neither group of this inventory, so both must
    // read as before.
    EXPECT_EQ(compartments(0), "Test Shotgun");
    EXPECT_EQ(compartments(1), "Test Pistol");
}

TEST_F(Inventory, AFullGroupWithNothingHeldTakesNothing) {
    armoury(R"([{"name": "Primary", "weaponCompartment": [{"weapon": "weapons/Rifle", "key": 49}]}])");
    // With nothing in the hand there is no held weapon to give up its compartment, so the rifle
    // must stay where it is.
    inv().DeactivateAllWeapons();
    inv().AddWeapon(weapon("Shotgun"));
    EXPECT_EQ(compartments(0), "Test Rifle");
}

TEST_F(Inventory, AFullGroupWhileAnotherGroupsWeaponIsHeldLetsTheEvictedWeaponGo) {
    armoury(kTwoGroups);
    // Fills the free place with a second rifle, so Primary is full while the pistol from Secondary
    // is held. The order of the names then shows which compartment was given up: the second.
    inv().inventoryGroups[0].weaponCompartment[1].weapon = weapon("Rifle");
    inv().ActivateWeapon("pistol-id");
    inv().AddWeapon(weapon("Shotgun"));
    EXPECT_EQ(compartments(0), "Test Rifle,Test Shotgun");
    world->runFor(0.35f);
    EXPECT_EQ(active(), "Pistol"); // the held weapon stays in the hand
    EXPECT_NE(world->findByName("DropRifle"), nullptr);
}

TEST_F(Inventory, DroppingEmptiesTheCompartmentAndThrowsTheWorldModel) {
    armoury(kTwoGroups);
    inv().ActivateWeapon("rifle-id");
    step();
    key(KeyCode::G, true);
    step();
    key(KeyCode::G, false);
    // The compartment is emptied in the frame of the key press, while the hand is only checked as
    // empty after the delay.
    EXPECT_EQ(compartments(0), "-,-");
    world->runFor(0.35f);
    EXPECT_EQ(active(), "none");
    EXPECT_NE(world->findByName("DropRifle"), nullptr);
    EXPECT_TRUE(inv().IsSelect()); // left set until the next selection
    // Dropping what no compartment holds does nothing.
    inv().DropWeapon(weapon("Shotgun"));
    world->runFor(0.35f);
    // The shotgun does have a drop template, so its absence shows that the drop was refused and
    // not that there was nothing to throw.
    EXPECT_EQ(world->findByName("DropShotgun"), nullptr);
}

TEST_F(Inventory, AccessorsFindWeaponObjectsByIdIndexAndActivity) {
    armoury(kTwoGroups);
    inv().ActivateWeapon("shotgun-id");
    EXPECT_EQ(active(), "Shotgun");
    ASSERT_NE(inv().GetWeapon("pistol-id"), nullptr);
    EXPECT_EQ(inv().GetWeapon("pistol-id")->object().name(), "Pistol");
    EXPECT_EQ(inv().GetWeapon("nothing"), nullptr);
    EXPECT_EQ(inv().GetWeapon(0)->object().name(), "Arms"); // by index, whatever the tag
    EXPECT_EQ(inv().GetWeapon(5), nullptr);
    EXPECT_EQ(inv().GetWeapon(-1), nullptr);
    inv().DeactivateWeapon("shotgun-id");
    EXPECT_EQ(active(), "none");
}

// ---- Pickups

namespace {

struct Pickup : Inventory {
    PickupWeapon pickup;
    void setUpPickup(const std::string& extra = "") {
        armoury(kTwoGroups, R"(, {"name": "Level", "components": [{"type": "InGameController",
              "fields": {"isAutoFire": true, "weaponSwichter": "switch"}}],
            "children": [{"id": "switch", "name": "Switch"}]},
          {"name": "Prompt", "components": [{"type": "Text"}]},
          {"template": "Drops/Shotgun", "name": "ShotgunPickup", "transform": {"position": [0, 0, 1.5]}})" +
                                extra);
        // The shotgun lies 1.5 units from the player at the origin, inside this radius of 2. The
        // pickup is a plain member and not a scene component, so nothing happens until a test
        // calls Handler itself.
        pickup.radius = 2;
        pickup.destroyOnPickUp = true;
        pickup.prefixMessage = "Pick up ";
        pickup.panel = &at("Prompt").transform();
        pickup.textMessage = at("Prompt").getComponent<Text>();
        pickup.Init(&at("Player").transform(), &inv());
        // Holding the pistol leaves Primary's second compartment free, so a picked shotgun is
        // added without evicting anything.
        inv().ActivateWeapon("pistol-id");
        // Starts at 1 so that the pickup's reset to 0 can be seen.
        prefs().setInt(keys::isAutoFireOn, 1);
    }
    const std::string& prompt() { return at("Prompt").getComponent<Text>()->text; }
};

} // namespace

TEST_F(Pickup, APickupInRangeIsOfferedAndTakenOnceWithAction) {
    setUpPickup();
    pickup.Handler();
    EXPECT_EQ(prompt(), "Pick up Test Shotgun");
    EXPECT_TRUE(at("Prompt").activeSelf());
    // Pressed in a frame whose physics steps have already run: it counts at the next step, once.
    key(KeyCode::F, true);
    step();
    key(KeyCode::F, false);
    pickup.Handler();
    pickup.Handler(); // two steps in one frame
    EXPECT_EQ(compartments(0), "Test Rifle,Test Shotgun");
    // Taking the shotgun turns automatic fire off in three places: the level's flag, the stored
    // preference and the switch object, which is hidden.
    EXPECT_FALSE(get<InGameController>("Level").isAutoFire);
    EXPECT_EQ(prefs().getInt(keys::isAutoFireOn), 0);
    EXPECT_FALSE(at("Level/Switch").activeSelf());
    EXPECT_EQ(prompt(), "");
    world->runFor(0.35f);
    EXPECT_EQ(active(), "Shotgun");
    EXPECT_EQ(world->findByName("ShotgunPickup"), nullptr);
}

TEST_F(Pickup, TheOfferIsWithdrawnOnceNothingIsInRange) {
    setUpPickup();
    pickup.Handler();
    ASSERT_EQ(prompt(), "Pick up Test Shotgun");
    // At 30 units the shotgun is far outside the radius, so the next Handler call must clear the
    // text and hide the panel.
    at("ShotgunPickup").transform().setPosition({0, 0, 30});
    step();
    pickup.Handler();
    EXPECT_EQ(prompt(), "");
    EXPECT_FALSE(at("Prompt").activeSelf());
    key(KeyCode::F, true);
    step();
    key(KeyCode::F, false);
    pickup.Handler();
    EXPECT_EQ(compartments(0), "Test Rifle,-"); // nothing picked from afar
}
