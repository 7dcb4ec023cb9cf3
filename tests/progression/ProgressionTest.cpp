/*
 * Checks how player progress (cash, experience, owned weapons, mission unlocks) is kept in the
 * preference store by three services that each offer a single Instance. Tests either launch the
 * shipped service template into a world or build one service around a small catalogue of their
 * own. They then call the service and read the keys back from the store, so stored values are
 * covered as well as return values. Keys written before the services start stand for an earlier
 * session, so that order matters. The store and the data folders are set globally, which is why
 * each test gets fresh ones and resets them afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/progression/MissionManager.h"
#include "game/progression/PrefKeys.h"
#include "game/progression/StoreManager.h"
#include "game/progression/WeaponsStoreController.h"

using namespace engine;
using namespace game;

namespace {

struct Progression : ::testing::Test {
    std::filesystem::path saves; // the persistent data folder, of this test alone
    // Runs before the test body, so a test may write keys at once and they are already there when
    // a service starts.
    void SetUp() override {
        setPrefs(PreferenceStore::inMemory());
        setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        // mkdtemp replaces the six X characters in place and returns the same buffer, so the
        // template has to sit in a writable string that lives until the path has been copied into
        // saves.
        std::string t = (std::filesystem::temp_directory_path() / "progression-XXXXXX").string();
        saves = ::mkdtemp(t.data());
        setPersistentDataFolder(saves);
    }
    // The global store is replaced before the folder is deleted, because a test may have opened
    // its store as a file in that folder. The error_code overload reports a failed removal through
    // ec instead of throwing out of the teardown.
    void TearDown() override {
        setPrefs(nullptr);
        setPersistentDataFolder({});
        std::error_code ec;
        std::filesystem::remove_all(saves, ec);
    }

    // The shipped persistent services in a world of their own, as the start-up scene spawns them.
    static void launch(TestWorld& world) {
        Resources& resources = Resources::install(world);
        SceneObject* services = resources.loadTemplate("PersistentServices");
        // An ASSERT leaves only this function, not the test that called it, and compiles only
        // because launch returns void. Callers that dereference an Instance afterwards should
        // check it for null themselves.
        ASSERT_NE(services, nullptr);
        world.spawn(*services);
        world.step();
    }

    // A service whose configuration is set before it is created.
    template <class T>
    static T& make(World& world, const std::function<void(T&)>& configure = {}) {
        SceneObject& o = world.createObject(std::string(ComponentType::of<T>().name()));
        // The object stays inactive while it is put together, because activation runs the start-up
        // work that seeds one key per catalogue entry. On an active object the service would start
        // before configure had filled its catalogue.
        o.setActive(false);
        T& c = o.addComponent<T>();
        if (configure) configure(c);
        o.setActive(true);
        // The world owns the service, so the reference must not be used after the world ends. It
        // is also short-lived when the world already has a service of this type, since the
        // newcomer then removes itself.
        return c;
    }

    // Builds a mission whose four lists all have one entry per level, with values that reveal the
    // level they came from. Level 2 of mission("B", 5) has scene B_Scene2, reward 300, message "B
    // objective 2" and timer 62.
    static Mission mission(std::string name, int levels) {
        Mission m;
        m.MissionName = std::move(name);
        for (int i = 0; i < levels; ++i) {
            m.SceneName.push_back(m.MissionName + "_Scene" + std::to_string(i));
            m.reward.push_back(100 * (i + 1));
            m.MSG.push_back(m.MissionName + " objective " + std::to_string(i));
            m.Timer.push_back(60 + i);
        }
        return m;
    }
};

} // namespace

// The expected amounts and names come from the shipped template, so a change to that data has to
// be matched here. An owned weapon is stored as "Purchase" and one not owned as "NON", under the
// weapon's own name as key.
TEST_F(Progression, FirstLaunchSeedsEveryKeyOnce) {
    TestWorld world;
    launch(world);
    PreferenceStore& p = prefs();
    EXPECT_EQ(p.getInt("TotalCoins"), 150);
    EXPECT_EQ(p.getString("SetInitialCurrency"), "Set");
    EXPECT_EQ(p.getInt("TotalXP"), 0);
    EXPECT_EQ(p.getString("CurSelectedMission"), "MissionN1");
    EXPECT_EQ(p.getString("_Equiped"), "Assault Rifle");
    EXPECT_EQ(p.getString("SetWeaponsRefs"), "Set");

    WeaponsStoreController* store = WeaponsStoreController::Instance();
    MissionManager* missions = MissionManager::Instance();
    // All three pointers are checked here because the loops below dereference them.
    ASSERT_TRUE(store && missions && StoreManager::Instance());
    for (const Weapons& w : store->AllWeapons)
        EXPECT_EQ(p.getString(w.weaponName), w.weaponName == "Assault Rifle" ? "Purchase" : "NON")
            << w.weaponName;
    for (const Mission& m : missions->TotalMissions) {
        // The presence check makes sure the 0 was really written; the value alone would not tell a
        // seeded key from an absent one.
        EXPECT_TRUE(p.hasKey(m.MissionName));
        EXPECT_EQ(p.getInt(m.MissionName), 0);
    }
    EXPECT_EQ(missions->SelectedLevel, 0);
    EXPECT_EQ(missions->CurrentMenu, "MainMenu");
    // The services outlive the start-up scene.
    EXPECT_EQ(&missions->object().transform().root().object().scene(), &world.persistentScene());
}

// The two keys holding "Set" mark the first-start grants as done, so the services must leave the
// cash and the rifle alone. Catalogue entries are treated one by one instead: a key that exists
// keeps its value and a missing one is filled in.
TEST_F(Progression, LaterLaunchesKeepProgressAndOnlyFillNewCatalogueEntries) {
    PreferenceStore& p = prefs();
    p.setString("SetInitialCurrency", "Set");
    // A debt is a valid balance, so start-up must not lift it to 0 or take it for missing cash.
    p.setInt("TotalCoins", -60);
    p.setString("SetWeaponsRefs", "Set");
    p.setString("_Equiped", "Sniper Rifle");
    p.setString("Sniper Rifle", "Purchase");
    p.setString("Assault Rifle", "NON"); // sold, say: the first-start grant must not return it
    p.setString("CurSelectedMission", "MissionN2");
    p.setInt("MissionN2", 3);
    TestWorld world;
    launch(world);
    EXPECT_EQ(p.getInt("TotalCoins"), -60);
    EXPECT_EQ(p.getString("_Equiped"), "Sniper Rifle");
    EXPECT_EQ(p.getString("Assault Rifle"), "NON");
    EXPECT_EQ(p.getString("Machine Gun"), "NON"); // no key yet: initialised
    EXPECT_EQ(p.getString("CurSelectedMission"), "MissionN2");
    EXPECT_EQ(p.getInt("MissionN1"), 0);
    EXPECT_EQ(p.getInt("MissionN2"), 3);
    // The level is not stored by itself: start-up takes it from the unlock index of the selected
    // mission, here 3 for MissionN2.
    EXPECT_EQ(MissionManager::Instance()->SelectedLevel, 3);
}

TEST_F(Progression, ShippedCataloguesAreComplete) {
    TestWorld world;
    launch(world);
    auto& missions = MissionManager::Instance()->TotalMissions;
    // Lower bounds let the catalogues grow without touching this test. The first mission is pinned
    // because a fresh install selects whichever comes first.
    ASSERT_GE(missions.size(), 2u);
    EXPECT_EQ(missions.front().MissionName, "MissionN1");
    for (const Mission& m : missions) {
        SCOPED_TRACE(m.MissionName);
        // Level numbers index all four lists, so a list shorter than the others would leave some
        // level without its scene, message or timer.
        EXPECT_EQ(m.reward.size(), 5u);
        EXPECT_EQ(m.SceneName.size(), m.reward.size());
        EXPECT_EQ(m.MSG.size(), m.reward.size());
        EXPECT_EQ(m.Timer.size(), m.reward.size());
        // Mission names serve as preference keys themselves. One that matched a fixed key such as
        // TotalCoins would make the unlock index and the cash balance share a single entry.
        EXPECT_FALSE(keys::isFixed(m.MissionName));
        for (auto& s : m.SceneName)
            EXPECT_TRUE(isSafeDataPath(s)) << s;
    }
    auto& weapons = WeaponsStoreController::Instance()->AllWeapons;
    ASSERT_GE(weapons.size(), 6u);
    EXPECT_EQ(weapons.front().weaponName, "Assault Rifle");
    std::vector<std::string> names;
    for (const Weapons& w : weapons) {
        names.push_back(w.weaponName);
        EXPECT_FALSE(keys::isFixed(w.weaponName));
        // The bars are fractions of a full bar, so 0 and 1 are both allowed.
        for (float bar : {w.damageBar, w.rangeBar, w.powerBar}) {
            EXPECT_GE(bar, 0.0f);
            EXPECT_LE(bar, 1.0f);
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Sniper Rifle"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Machine Gun"), names.end());
}

TEST_F(Progression, CashExperienceAndMedicalKits) {
    using Op = void (StoreManager::*)(int);
    // One row is a starting value for a key, the operations to apply in order and the value the
    // key must end with. Operations are member pointers, which lets a single loop drive every
    // counter of the store service.
    struct Case {
        const char* name;
        std::string_view key;
        int start;
        std::vector<std::pair<Op, int>> ops;
        int expected;
    };
    // Spending first raises a negative balance to 0 and then subtracts without a floor: 40 - 100
    // stores -60, and a further 10 gives 0 - 10 = -10. Adding has no such first step, so 75 - 100
    // is simply -25. Results are held at the int limits: 0 - INT_MIN would be one more than
    // INT_MAX and therefore stays at INT_MAX. Medical kits are spent like cash: 1 + 2 - 5 = -2.
    const Case cases[] = {
        {"overspending stores a negative balance",
         keys::TotalCoins,
         40,
         {{&StoreManager::consumeCoins, 100}},
         -60},
        {"a negative balance counts as 0 before paying",
         keys::TotalCoins,
         40,
         {{&StoreManager::consumeCoins, 100}, {&StoreManager::consumeCoins, 10}},
         -10},
        {"adding 0 changes nothing", keys::TotalCoins, 75, {{&StoreManager::addCoins, 0}}, 75},
        {"a negative add lowers the balance", keys::TotalCoins, 75, {{&StoreManager::addCoins, -100}}, -25},
        {"cash saturates instead of overflowing",
         keys::TotalCoins,
         INT_MAX - 1,
         {{&StoreManager::addCoins, 5}},
         INT_MAX},
        {"paying from the lowest balance saturates",
         keys::TotalCoins,
         0,
         {{&StoreManager::consumeCoins, INT_MIN}},
         INT_MAX},
        {"experience adds up",
         keys::TotalXP,
         10,
         {{&StoreManager::AddXP, 200}, {&StoreManager::AddXP, 5}},
         215},
        {"medical kits",
         keys::mediKitPack,
         1,
         {{&StoreManager::GiveMediKit, 2}, {&StoreManager::consumeMediKit, 5}},
         -2},
        {"medical kits below 0 count as 0", keys::mediKitPack, -4, {{&StoreManager::consumeMediKit, 1}}, -1},
    };
    TestWorld world;
    StoreManager& store = make<StoreManager>(world);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the start value directly makes each row independent of the ones before, although
        // all rows share one service.
        prefs().setInt(c.key, c.start);
        for (auto [op, q] : c.ops)
            (store.*op)(q);
        EXPECT_EQ(prefs().getInt(c.key), c.expected);
    }
    EXPECT_EQ(store.GetTotalCoins(), prefs().getInt(keys::TotalCoins));
}

TEST_F(Progression, GrenadeAndArmourCountersStopAtZero) {
    struct Case {
        int start, quantity, expected;
    };
    // A count that is already 0 or less ends at 0, as -2 and INT_MIN + 1 show. A positive count is
    // reduced without a floor, so 3 - 5 leaves -2 until the next use.
    const Case cases[] = {{0, 1, 0}, {3, 1, 2}, {3, 5, -2}, {-2, 1, 0}, {1, 1, 0}, {INT_MIN + 1, 1, 0}};
    TestWorld world;
    auto& w = make<WeaponsStoreController>(world);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " - " + std::to_string(c.quantity));
        // Both counters start from the same number, so one table serves grenades and armour alike.
        prefs().setInt(keys::totalGrenades, c.start);
        prefs().setInt(keys::totalAmor, c.start);
        w.consumeGrenade(c.quantity);
        w.consumeArmor(c.quantity);
        EXPECT_EQ(w.GetGrenadeCount(), c.expected);
        EXPECT_EQ(w.GetArmorCount(), c.expected);
    }
    prefs().setInt(keys::totalGrenades, 2);
    w.GiveGrenade(3);
    // Armour has a key of its own, so taking one away here must leave the grenades at 2 + 3 = 5.
    w.GiveArmor(-1);
    EXPECT_EQ(w.GetGrenadeCount(), 5);
}

TEST_F(Progression, WeaponLookupsKeepTheLastMatchAndOwnershipIsNotGuarded) {
    TestWorld world;
    // Shotgun is listed twice with different figures to show which entry a lookup returns. The
    // second value of a row is read back as the price and the sixth as the damage percentage, so
    // the later row gives 450 and 85.
    auto& w = make<WeaponsStoreController>(world, [](WeaponsStoreController& c) {
        c.AllWeapons = {{"Assault Rifle", 0, 0, 0, 0, 40, 0, 0},
                        {"Shotgun", 300, 0, 0, 0, 80, 0, 0},
                        {"Shotgun", 450, 0, 0, 0, 85, 0, 0}};
    });
    EXPECT_EQ(w.GetWeaponPrice("Shotgun"), 450);
    EXPECT_EQ(w.GetWeaponDamagePrcnt("Shotgun"), 85.0f);
    EXPECT_EQ(w.GetWeaponPrice("shotgun"), 0); // case-sensitive
    EXPECT_EQ(w.GetWeaponPrice("Railgun"), 0);
    EXPECT_EQ(w.GetWeaponDamagePrcnt("Railgun"), 0.0f);
    EXPECT_EQ(w.GetWeaponStatus("Railgun"), ""); // not in the catalogue
    // A known weapon that is not owned reads "NON", which keeps it apart from the empty text of an
    // unknown one.
    EXPECT_EQ(w.GetWeaponStatus("Shotgun"), "NON");
    w.EquipWeapon("Shotgun"); // not owned: equipping is the screen's concern
    EXPECT_EQ(w.GetEquipedWeapon(), "Shotgun");
    // There is no StoreManager in this world, so marking a weapon as owned does not depend on a
    // payment through that service.
    w.PurchaseWeapon("Shotgun");
    EXPECT_EQ(w.GetWeaponStatus("Shotgun"), "Purchase");
}

TEST_F(Progression, MissionLookupsKeepTheLastMatchAndGiveNeutralValuesOutside) {
    TestWorld world;
    // The second A has three levels and the first only two, so a count of 3 and the scene A_Scene2
    // can only come from the later entry.
    auto& m = make<MissionManager>(world, [](MissionManager& c) {
        c.TotalMissions = {mission("A", 2), mission("B", 5), mission("A", 3)};
    });
    EXPECT_EQ(m.GetTotalLevel("A"), 3);
    EXPECT_EQ(m.GetTotalLevel("a"), 0);
    EXPECT_EQ(m.GetTotalLevel("Z"), 0);
    // Levels count from 0. With five levels, 4 is the last and pays 100 * 5 = 500, while 5 and -1
    // fall outside and give 0 instead of reading past the list.
    EXPECT_EQ(m.GetReward("B", 4), 500);
    EXPECT_EQ(m.GetReward("B", 5), 0);
    EXPECT_EQ(m.GetReward("B", -1), 0);
    EXPECT_EQ(m.GetCurrentObjective("B", 1), "B objective 1");
    EXPECT_EQ(m.GetCurrentObjective("Z", 0), "");
    EXPECT_EQ(m.GetSceneName("A", 2), "A_Scene2");
    EXPECT_EQ(m.GetSceneName("A", 7), "");
    EXPECT_EQ(m.Timer("B", 2), 62.0f);
    EXPECT_EQ(m.Timer("Z", 2), 0.0f);
    // GetXP gives 0 for levels that exist and for an unknown mission alike. Spelling out std::pair
    // once fixes the element type for the braces after it.
    for (auto [name, level] : {std::pair{"A", 0}, {"B", 4}, {"Z", 9}})
        EXPECT_EQ(m.GetXP(name, level), 0);

    // Fresh install: the first mission is selected at its first level; every mission has a key.
    EXPECT_EQ(m.GetSelectedMission(), "A");
    EXPECT_EQ(m.SelectedLevel, 0);
    EXPECT_TRUE(prefs().hasKey("A") && prefs().hasKey("B"));
    // Without arguments the scene comes from the stored selection combined with SelectedLevel,
    // here A and 0.
    EXPECT_EQ(m.GetSceneName(), "A_Scene0");
    EXPECT_EQ(m.GetMissionType(), "A");
    EXPECT_FALSE(m.CheckToSeeIfAnyLevelOneCleared());

    // A selection that left the catalogue yields defaults.
    prefs().setString(keys::CurSelectedMission, "Retired");
    // The selection is read from the store on every call, so writing the key directly is enough to
    // change the answer, with no call to SetSelectedMission.
    EXPECT_EQ(m.GetSceneName(), "");
    EXPECT_EQ(m.GetMissionType(), "");
    // A mission name that is not in the catalogue still gets "Mission2" here, whereas the scene
    // name and the type are empty.
    EXPECT_EQ(m.GetSelectedMissionGA(), "Mission2");
    prefs().setString(keys::CurSelectedMission, "MissionN1");
    EXPECT_EQ(m.GetSelectedMissionGA(), "Mission1");
}

TEST_F(Progression, SetNextLevelAdvancesTheFrontierOrTheReplayOnly) {
    struct Case {
        const char* name;
        int unlocked, selected;
        int wantUnlocked, wantSelected;
    };
    // The stored number is the index of the highest unlocked level. Clearing that level moves both
    // numbers, 2 and 2 to 3 and 3. Clearing an earlier one moves only the selection, so unlocked 2
    // with selected 0 becomes 2 and 1. With five levels index 4 is the last, and neither number
    // goes past it.
    const Case cases[] = {
        {"frontier level cleared", 2, 2, 3, 3}, {"first level cleared", 0, 0, 1, 1},
        {"earlier level replayed", 2, 0, 2, 1}, {"replay just below the frontier", 2, 1, 2, 2},
        {"last level cleared", 4, 4, 4, 4},
    };
    TestWorld world;
    auto& m = make<MissionManager>(world, [](MissionManager& c) { c.TotalMissions = {mission("B", 5)}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are set anew for each row, because SetNextLevel changed them in the row
        // before.
        prefs().setInt("B", c.unlocked);
        m.SelectedLevel = c.selected;
        m.SetNextLevel();
        EXPECT_EQ(prefs().getInt("B"), c.wantUnlocked);
        EXPECT_EQ(m.SelectedLevel, c.wantSelected);
    }
    // After the last level the scene name still names it.
    EXPECT_EQ(m.GetSceneName(), "B_Scene4");
    prefs().setInt("B", 1);
    // An unlock index of 1 means that level 0 has been cleared; on a fresh install, where each
    // index is 0, the same call is false.
    EXPECT_TRUE(m.CheckToSeeIfAnyLevelOneCleared());
}

TEST_F(Progression, SelectingAMissionJumpsToItsHighestUnlockedLevel) {
    TestWorld world;
    // Written before the service is made, so seeding finds the key and keeps the 3. Mission A has
    // no key yet and gets 0.
    prefs().setInt("B", 3);
    auto& m = make<MissionManager>(world, [](MissionManager& c) {
        c.TotalMissions = {mission("A", 5), mission("B", 5)};
    });
    // A leftover level from another mission, which selecting B must replace with B's own 3.
    m.SelectedLevel = 1;
    m.SetSelectedMission("B");
    EXPECT_EQ(m.SelectedLevel, 3);
    EXPECT_EQ(m.GetSelectedMission(), "B");
    m.SetSelectedMission("A");
    EXPECT_EQ(m.SelectedLevel, 0);
}

TEST_F(Progression, ACopyBroughtByALaterLoadRemovesItselfAndTheFirstStays) {
    TestWorld world;
    launch(world);
    StoreManager* first = StoreManager::Instance();
    ASSERT_NE(first, nullptr);
    // 500 differs from the first-start cash of 150, so a copy that repeated the grant would show
    // up.
    prefs().setInt(keys::TotalCoins, 500);
    // A second set of services, as another start-up would bring.
    world.spawn(*world.findSystem<Resources>()->loadTemplate("PersistentServices"));
    // By the end of this step the second set has taken itself out of the world, leaving one
    // service of each kind.
    world.step();
    EXPECT_EQ(world.findAll<StoreManager>().size(), 1u);
    EXPECT_EQ(world.findAll<MissionManager>().size(), 1u);
    EXPECT_EQ(world.findAll<WeaponsStoreController>().size(), 1u);
    EXPECT_EQ(StoreManager::Instance(), first);
    EXPECT_EQ(prefs().getInt(keys::TotalCoins), 500); // the copy's first-start step wrote nothing
    // Copies with catalogues of their own seed nothing from them before they go.
    const auto before = prefs().entries().size();
    // Extra and Railgun are in no other catalogue of this test, so either key could only come from
    // a copy that seeded before it found the first instance. The entry count also catches a write
    // under some other name.
    make<MissionManager>(world, [](MissionManager& c) { c.TotalMissions = {mission("Extra", 2)}; });
    make<WeaponsStoreController>(world, [](WeaponsStoreController& c) { c.AllWeapons = {{"Railgun", 9}}; });
    world.step();
    EXPECT_FALSE(prefs().hasKey("Extra"));
    EXPECT_FALSE(prefs().hasKey("Railgun"));
    EXPECT_EQ(prefs().entries().size(), before);
    // The surviving service still has the two shipped missions and took nothing over from the
    // copy.
    EXPECT_EQ(MissionManager::Instance()->TotalMissions.size(), 2u);
}

TEST_F(Progression, AnUnlockIndexPastAShrunkCatalogueIsClampedAndKept) {
    prefs().setString(keys::CurSelectedMission, "B");
    prefs().setInt("B", 7); // written when the mission had eight levels
    TestWorld world;
    auto& m = make<MissionManager>(world, [](MissionManager& c) {
        c.TotalMissions = {mission("A", 2), mission("B", 5)};
    });
    // Five levels end at index 4, so the stored 7 selects level 4. Only the selection is limited.
    EXPECT_EQ(m.SelectedLevel, 4);
    EXPECT_EQ(m.GetSceneName(), "B_Scene4"); // the player can play on
    m.SetNextLevel();
    EXPECT_EQ(m.SelectedLevel, 4);
    // The stored 7 lies above the selected 2, so this counts as a replay: the selection goes to 3
    // and the stored index is not touched.
    m.SelectedLevel = 2;
    m.SetNextLevel(); // a replay moves on through levels that exist
    EXPECT_EQ(m.SelectedLevel, 3);
    m.SetSelectedMission("A");
    m.SetSelectedMission("B");
    EXPECT_EQ(m.SelectedLevel, 4);
    EXPECT_EQ(prefs().getInt("B"), 7); // the stored progress is kept
    EXPECT_EQ(m.GetunLockedLevels("B"), 7);
}

TEST_F(Progression, NamesOutsideTheCataloguesChangeNothing) {
    TestWorld world;
    launch(world);
    MissionManager& m = *MissionManager::Instance();
    WeaponsStoreController& w = *WeaponsStoreController::Instance();
    // A full copy of the entries, compared by position below, so it relies on both calls listing
    // the keys in the same order.
    const auto before = prefs().entries();
    // Capturing starts after the launch so that messages from start-up cannot enter the count of
    // six warnings, one for each refused call.
    LogCapture log;
    // Each operation is tried with the name of a fixed key and with an unknown name. Without a
    // catalogue check, PurchaseWeapon("TotalCoins") would write "Purchase" over the cash.
    const std::function<void()> calls[] = {
        [&] { w.PurchaseWeapon("TotalCoins"); },     [&] { w.PurchaseWeapon("Railgun"); },
        [&] { w.EquipWeapon("SetWeaponsRefs"); },    [&] { w.EquipWeapon("Railgun"); },
        [&] { m.SetSelectedMission("TotalCoins"); }, [&] { m.SetSelectedMission("Retired"); },
    };
    for (const auto& call : calls)
        call();
    const auto after = prefs().entries();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].key, before[i].key);
        EXPECT_EQ(after[i].value, before[i].value) << after[i].key;
    }
    EXPECT_EQ(log.count(LogLevel::Warning), 6);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "PurchaseWeapon: 'TotalCoins' is not a weapon of the store"));
    EXPECT_EQ(prefs().getInt(keys::TotalCoins), 150);
    // Reads of a fixed key through a catalogue operation give the neutral value, not the key's.
    EXPECT_EQ(m.GetunLockedLevels("TotalCoins"), 0);
    EXPECT_EQ(w.GetWeaponStatus("SetWeaponsRefs"), "");
}

TEST_F(Progression, EachServiceSeedsAFirstLaunchInOneCommit) {
    // Replaces the in-memory store from SetUp with one backed by a file in the test's own folder.
    setPrefs(PreferenceStore::openFile(saves / "prefs.db"));
    const auto opened = prefs().commits();
    {
        TestWorld world;
        launch(world);
    }
    // Counting from the value just after opening leaves out any commit that opening itself made.
    EXPECT_EQ(prefs().commits() - opened, 3u); // cash, missions, weapons: not one per key
    EXPECT_GT(prefs().entries().size(), 10u);
    const auto first = prefs().commits();
    {
        // The first world has ended by now, so these services start as the only instances and find
        // every key in place.
        TestWorld world;
        launch(world);
    }
    EXPECT_EQ(prefs().commits(), first); // a later launch writes nothing
}

TEST_F(Progression, InstanceNeverDanglesAndANewWorldGetsItsOwnService) {
    {
        TestWorld world;
        launch(world);
        EXPECT_NE(StoreManager::Instance(), nullptr);
    }
    // The inner world took its services with it, so Instance has to read null here and not hold
    // the address of a destroyed object.
    EXPECT_EQ(StoreManager::Instance(), nullptr);
    EXPECT_EQ(MissionManager::Instance(), nullptr);
    EXPECT_EQ(WeaponsStoreController::Instance(), nullptr);
    EXPECT_FALSE(StoreManager::isCreated);
    TestWorld world;
    launch(world);
    // Found and registered, not destroyed as a copy of the first world's instance.
    ASSERT_NE(StoreManager::Instance(), nullptr);
    EXPECT_NE(MissionManager::Instance(), nullptr);
    EXPECT_EQ(world.findAll<StoreManager>().size(), 1u);
}

TEST_F(Progression, InterfaceOperationsAreCallableByName) {
    TestWorld world;
    launch(world);
    StoreManager& store = *StoreManager::Instance();
    // Arguments are matched to the parameter at run time: 150 + 25 - 5 gives the 170 expected
    // below.
    EXPECT_TRUE(invokeOp(store, "addCoins", 25));
    EXPECT_TRUE(invokeOp(store, "consumeCoins", 5.0f)); // whole floats convert
    EXPECT_EQ(store.GetTotalCoins(), 170);
    MissionManager& m = *MissionManager::Instance();
    EXPECT_TRUE(invokeOp(m, "SetSelectedMission", std::string("MissionN2")));
    EXPECT_EQ(m.GetSelectedMission(), "MissionN2");
    EXPECT_TRUE(invokeOp(m, "SetNextLevel"));
    // MissionN2 starts at 0 on a fresh store, so clearing its selected first level unlocks index
    // 1.
    EXPECT_EQ(prefs().getInt("MissionN2"), 1);
    WeaponsStoreController& w = *WeaponsStoreController::Instance();
    EXPECT_TRUE(invokeOp(w, "PurchaseWeapon", std::string("Machine Gun")));
    EXPECT_TRUE(invokeOp(w, "EquipWeapon", std::string("Machine Gun")));
    EXPECT_EQ(w.GetEquipedWeapon(), "Machine Gun");
    EXPECT_TRUE(invokeOp(w, "GiveGrenade", 2));
    EXPECT_EQ(w.GetGrenadeCount(), 2);

    // Lookup goes by the exact registered text, so the odd spellings in these lists are part of
    // the interface. Renaming an operation breaks whoever calls it by name.
    const std::pair<const ComponentType*, std::vector<const char*>> registered[] = {
        {&store.type(),
         {"defualtCoins", "GetTotalCoins", "addCoins", "consumeCoins", "GetTotalXP", "AddXP", "GiveMediKit",
          "GetMediKit", "consumeMediKit"}},
        {&m.type(),
         {"GetSelectedMission", "SetSelectedMission", "GetunLockedLevels", "GetTotalLevel", "GetSceneName",
          "GetMissionType", "GetSelectedMissionGA", "CheckToSeeIfAnyLevelOneCleared", "SetNextLevel"}},
        {&w.type(),
         {"GetWeaponStatus", "PurchaseWeapon", "EquipWeapon", "GetEquipedWeapon", "GetWeaponPrice",
          "GetWeaponDamagePrcnt", "GiveGrenade", "GiveArmor", "GetGrenadeCount", "GetArmorCount",
          "consumeGrenade", "consumeArmor"}},
    };
    for (auto& [type, ops] : registered)
        for (const char* op : ops)
            EXPECT_NE(type->findOp(op), nullptr) << type->name() << "." << op;
}

TEST_F(Progression, CatalogueNamesThatAreFixedKeysAreReported) {
    TestWorld world;
    LogCapture log;
    make<MissionManager>(world, [](MissionManager& c) { c.TotalMissions = {mission("TotalCoins", 1)}; });
    EXPECT_TRUE(log.contains(LogLevel::Error, "mission name 'TotalCoins' is a reserved preference key"));
    Mission uneven = mission("U", 3);
    uneven.MSG.pop_back();
    // The list of messages now has two entries against three in the others. This is the second
    // MissionManager in the world, so the check also covers a copy that is not going to stay.
    make<MissionManager>(world, [&](MissionManager& c) { c.TotalMissions = {uneven}; });
    EXPECT_TRUE(log.contains(LogLevel::Error, "mission 'U' has per-level lists of different lengths"));
}
