// The results panels in the finish scene: the reward paid once, the tallies, the final freeze, and
// navigation from them.
#include <string>

#include "LevelFixture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "game/level/FinishUIScript.h"

using namespace engine;
using namespace game;

namespace {

// Tests call ended() before finish(), because building the canvas already pays the reward from the
// figures that ended() leaves in GameStatsManager.
struct Results : LevelFixture {
    StoreManager* store = nullptr;
    int coins0 = 0, xp0 = 0;

    // A level just ended: its figures, the catalogue and the store as the finish scene finds them.
    void ended(bool completed, int level, int kills, float health, std::vector<int> rewards = {300, 7}) {
        // Rewards are indexed by level: with the default list, level 0 is worth 300 and level 1 is
        // worth 7.
        missions(0, rewards);
        store = &make<StoreManager>("StoreManager");
        // Balances are read after the store exists, so the tests compare differences and do not
        // depend on what a store starts with.
        coins0 = store->GetTotalCoins();
        xp0 = store->GetTotalXP();
        GameStatsManager::isCompleted = completed;
        GameStatsManager::lastLevelNo = level;
        GameStatsManager::totalEnemyKilled = kills;
        GameStatsManager::lastPlayerHealth = health;
        // The flag is static and outlives a panel, so it has to be set again for each new end of a
        // level.
        BaseUI::rewardDue = true;
    }
    FinishUIScript& finish() {
        return make<FinishUIScript>("FinishCanvas",
                                    [](FinishUIScript& f) { f.object().addComponent<Canvas>(); });
    }
    BaseUI& panel(FinishUIScript& f) {
        BaseUI* ui = f.object().getComponentInChildren<BaseUI>(true);
        EXPECT_TRUE(ui);
        return *ui;
    }
    // "(none)" keeps a missing Text apart from an empty one, which the tests wait on.
    static std::string text(const Ref<Text>& t) { return t ? t->text : "(none)"; }
};

} // namespace

TEST_F(Results, ACompletedLevelPaysAtOnceThenRevealsTheTalliesAndFreezes) {
    ended(true, 0, 12, 37.5f);
    FinishUIScript& f = finish();
    BaseUI& ui = panel(f);
    EXPECT_EQ(ui.object().name(), "MissionCompleted");
    EXPECT_EQ(&ui.object().transform().parent()->object(), &f.object()); // under the canvas
    // Paid before anything shows.
    EXPECT_EQ(store->GetTotalCoins() - coins0, 300);
    EXPECT_EQ(store->GetTotalXP() - xp0, 300);
    EXPECT_FALSE(ui.Go_MainPrefab->activeSelf());

    world.runFor(3.6f); // body, title, kills and performance are out
    EXPECT_TRUE(ui.Go_MainPrefab->activeSelf());
    EXPECT_TRUE(ui.GO_Title->activeSelf());
    EXPECT_EQ(text(ui.PerformanceText), "37.5%");
    EXPECT_EQ(text(ui.TotalKillText), "");
    // Single steps catch the very frame in which the tally appears; a longer run would pass it.
    while (text(ui.TotalKillText).empty())
        world.step();
    // The kill tally: 12 lands in one frame, and the reward section follows the next.
    EXPECT_NEAR(world.time().time(), 4.5, 0.02);
    EXPECT_EQ(text(ui.TotalKillText), "12");
    EXPECT_FALSE(ui.Go_TotalReward->activeSelf());
    world.step();
    EXPECT_EQ(text(ui.TotalKillText), "12");
    EXPECT_TRUE(ui.Go_TotalReward->activeSelf());

    // The reward tally counts up for about 50 frames.
    while (text(ui.TotalRewardText).empty())
        world.step();
    int frames = 0;
    std::string last;
    // The cap of 200 frames turns a stalled tally into a failed count instead of an endless loop.
    while (text(ui.TotalRewardText) != "300" && frames < 200) {
        last = text(ui.TotalRewardText);
        world.step();
        ++frames;
    }
    EXPECT_NEAR(frames, 50, 2);
    // When the count reaches 300 time still runs and the buttons are hidden; both change in the
    // following seconds.
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    for (auto& b : ui.PanelButtons)
        EXPECT_FALSE(b->activeSelf());
    world.runFor(3);
    for (auto& b : ui.PanelButtons)
        EXPECT_TRUE(b->activeSelf()) << b->name();
    EXPECT_EQ(world.time().timeScale(), 0.0f);
    // The balance is still up by 300 after the whole sequence, so the tally is display and pays
    // nothing more.
    EXPECT_EQ(store->GetTotalCoins() - coins0, 300);
}

TEST_F(Results, AFailedLevelPaysAFifthInSinglePrecision) {
    struct Case {
        // A fifth of 300 is 60. A fifth of 7 is 1.4: the store receives the whole part, 1, while
        // the panel shows "1.4".
        int level, paid;
        const char* shown;
    } cases[] = {{0, 60, "60"}, {1, 1, "1.4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ended(false, c.level, 3, 0);
        FinishUIScript& f = finish();
        BaseUI& ui = panel(f);
        EXPECT_EQ(ui.object().name(), "MissionFailed");
        EXPECT_EQ(store->GetTotalCoins() - coins0, c.paid);
        EXPECT_EQ(store->GetTotalXP() - xp0, c.paid);
        world.runFor(8);
        EXPECT_EQ(text(ui.TotalRewardText), c.shown);
        EXPECT_EQ(text(ui.PerformanceText), "0%");
        EXPECT_EQ(world.time().timeScale(), 0.0f);
        // The finished sequence left the time scale at 0, and the next case would start frozen.
        world.time().setTimeScale(1);
        // The next ended() makes its own store and missions, so the old ones go first; the step
        // after lets the destruction take effect.
        for (Component* o : std::initializer_list<Component*>{&f, store, MissionManager::Instance()})
            world.destroy(o->object());
        world.step();
    }
}

TEST_F(Results, AResultsPanelShownAgainForTheSameEndPaysNothing) {
    ended(true, 0, 1, 100);
    FinishUIScript& f = finish();
    // rewardDue is not set again in between, so a second showing must leave the gain at 300.
    f.ShowFinishUI(true);
    world.runFor(1);
    EXPECT_EQ(store->GetTotalCoins() - coins0, 300);
    // Without a store the sequence still shows its figures.
    world.destroy(store->object());
    world.step();
    // Set by hand, since ended() would create a new store.
    BaseUI::rewardDue = true;
    FinishUIScript& again = finish();
    world.runFor(8);
    EXPECT_EQ(text(panel(again).TotalRewardText), "300");
}

TEST_F(Results, LeavingBeforeTheSequenceEndsSkipsTheFreeze) {
    ended(true, 0, 4, 80);
    BaseUI& ui = panel(finish());
    // Two seconds in, the sequence is well short of the kill tally at about 4.5 s.
    world.runFor(2);
    ui.Home();
    ui.LoadNextLevel(); // a second press loads nothing more
    // The flag set by Home() is what makes the second press do nothing: one menu load and no level
    // load below.
    EXPECT_TRUE(ui.isLoading);
    EXPECT_FALSE(ui.Go_MainPrefab->activeSelf());
    world.runFor(1);
    EXPECT_EQ(menuLoads, 1);
    EXPECT_EQ(levelLoads, 0);
    EXPECT_EQ(MissionManager::Instance()->CurrentMenu, "MainMenu");
}

TEST_F(Results, NavigationToASceneThatDoesNotExistKeepsThePanel) {
    // Three rewards, so that level index 2 exists in the catalogue even though its scene does not.
    ended(true, 1, 4, 80, {100, 200, 300});
    MissionManager::Instance()->SelectedLevel = 2; // "Mission_L3" has no scene
    BaseUI& ui = panel(finish());
    world.runFor(8);
    ui.LoadNextLevel();
    // A refused load must leave the flag down, or Home() further on would be ignored as a second
    // press.
    EXPECT_FALSE(ui.isLoading);
    EXPECT_EQ(world.time().timeScale(), 0.0f);
    EXPECT_TRUE(log.contains(LogLevel::Error, "Mission_L3"));
    ui.Replay();
    ui.Home();
    world.runFor(1);
    EXPECT_EQ(menuLoads, 1);
}
