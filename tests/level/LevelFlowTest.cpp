// The level from its set-up to its one end: waves and kills, the countdown, weapons, the races
// between ends, pauses and navigation.
#include <string>

#include "LevelFixture.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "game/enemies/AIBehaviour.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/AISpawnManager.h"
#include "game/level/InGameUIController.h"
#include "game/level/TestTarget.h"
#include "game/player/PlayerHealth.h"
#include "tests/data/TempData.h"

using namespace engine;
using namespace game;

namespace {

// Counts the wave roots that are switched on themselves, whatever their parents' state. Unset
// entries count as closed.
int openWaves(const _LevelManager& m) {
    int n = 0;
    for (auto& root : m.currentLevel.Enemies)
        n += root && root->activeSelf();
    return n;
}

// One level and a script to play on it. Steps and open run in parallel, one character per step,
// and open holds a single digit, so a case can show at most nine open waves.
struct WaveCase {
    const char* name;
    std::vector<int> sizes, next;
    std::function<void(_LevelManager&)> configure;
    std::string steps; // k: a death, s: a special death, n: a scripted StartNextWave
    std::string open;  // open waves after each step
    int completeAt;    // the step whose death completes the level (1-based); 0: never
};

} // namespace

// Plays each script and checks the open waves and the completion after every step. In the first
// row the counts in next add up: wave 1 opens at death 3, wave 2 at 3 + 4 = 7, and the level
// completes at 3 + 4 + 5 = 12. In the third row the scripted wave comes after one death but wave 2
// still needs 3 + 4 = 7 deaths, reached at step 8, as the n is no death.
TEST_F(LevelFixture, DeathReportsOpenWavesAndCompleteTheLevel) {
    // Declared before the table because the extraction row's lambda stores its object here, for
    // the check after the steps.
    SceneObject* extraction = nullptr;
    const WaveCase cases[] = {
        {"waves open on the 3rd and 7th deaths; the 12th completes",
         {3, 4, 5},
         {3, 4, 5},
         {},
         "kkkkkkkkkkkk",
         "112222333333",
         12},
        {"a wave opens before the one before it is cleared", {3, 2}, {2, 2}, {}, "kkkkk", "12222", 5},
        {"a scripted wave adds its count to the kills still needed",
         {3, 4, 5},
         {3, 4, 5},
         {},
         "knkkkkkk",
         "12222223",
         0},
        {"a special-task level waits for its last task",
         {2},
         {2},
         [](_LevelManager& m) {
             // Two plain deaths clear both enemies, yet the level stays open until the one special
             // death is reported as the third step.
             m.currentLevel.isSpecialTask = true;
             m.currentLevel.totalSpecialTask = 1;
         },
         "kks",
         "111",
         3},
        {"with an extraction point the last death does not complete",
         {2},
         {2},
         [&](_LevelManager& m) {
             extraction = &world.createObject("Extraction", &m.transform());
             extraction->setActive(false);
             m.currentLevel.GoToExractionPoint = extraction;
         },
         "kk",
         "11",
         0},
        {"a bomb level never completes by deaths",
         {2},
         {2},
         [](_LevelManager& m) {
             // The same special-task settings as above, but even the special deaths do not
             // complete the level while the defuse flag is set.
             m.isToDefuseBomb = true;
             m.currentLevel.isSpecialTask = true;
             m.currentLevel.totalSpecialTask = 1;
         },
         "kss",
         "111",
         0},
        {"a nextWave shorter than the waves skips the missing count", {2, 2}, {1}, {}, "kkkk", "2222", 4},
        {"a level with no waves", {}, {}, {}, "nk", "00", 2},
        {"StartNextWave past the last wave changes nothing", {1, 1}, {1, 1}, {}, "nnnk", "2222", 0},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's extraction point was a child of its content and has been destroyed with
        // it. Clearing the pointer keeps the check after the steps from reading a dead object.
        extraction = nullptr;
        _LevelManager& m = content(c.sizes, c.next, c.configure);
        // Content comes first, since the controller is configured with its object; the controller
        // then runs one frame, which sets the waves up.
        InGameController& g = controller(&m);
        g.StartGame();
        ASSERT_EQ(c.steps.size(), c.open.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            char step = c.steps[i];
            if (step == 'n')
                m.StartNextWave();
            else
                m.EnemyDead(step == 's');
            SCOPED_TRACE("after step " + std::to_string(i + 1));
            EXPECT_EQ(openWaves(m), c.open[i] - '0');
            // Completion must come at exactly this step and last. With completeAt 3, steps 1 and 2
            // expect false and step 3 and later true; with 0 it is false throughout.
            EXPECT_EQ(g.isMissionComplete, c.completeAt != 0 && int(i + 1) >= c.completeAt);
            // Guards the wave index against running past the end, above all in the row that calls
            // StartNextWave three times on two waves.
            EXPECT_LE(m.currentWave, m.totalWaves);
        }
        // The level is not complete, but its last death has opened the extraction point for the
        // player to go to.
        if (extraction) {
            EXPECT_TRUE(extraction->activeSelf());
        }
        // Both objects go, and a frame passes, before the next case builds its own in the same
        // world; two controllers or managers at once would blur which one is current.
        world.destroy(g.object());
        world.destroy(m.object());
        world.step();
    }
}

TEST_F(LevelFixture, ARadiosSoldiersBelongToItsWaveAndStayWhenItIsDestroyed) {
    // A field-of-view soldier to call up, and a radio calling one every second in wave 0 (beside
    // one guard); a second spawner outside the waves calls up soldiers the level does not count.
    SceneObject& soldier = world.createObject("Soldier");
    soldier.addComponent<AIHealth>().health = 100;
    soldier.addComponent<AIBehaviour>();
    // As a template the soldier is there to be copied and is not a live enemy: the searches below
    // expect to find the called-up copies alone.
    world.reparentToTemplates(soldier);
    SceneObject* radio = nullptr;
    auto spawner = [&](SceneObject& o) {
        auto& s = o.addComponent<AISpawnManager>();
        s._AI = Ref<Transform>(&soldier.transform());
        s.startTime = 0;
        s.interval = 1;
    };
    // Wave 0 needs two deaths, the guard's and the radio's. The callback runs after the wave roots
    // are built, so Enemies[0] exists when the radio is placed under it.
    _LevelManager& m = content({1, 1}, {2, 1}, [&](_LevelManager& lm) {
        radio = &world.createObject("Radio", &lm.currentLevel.Enemies[0]->transform());
        spawner(*radio);
    });
    SceneObject& outside = world.createObject("Loudspeaker");
    // Kept inactive while the spawner gets its fields, so that it wakes with them set, just as the
    // fixture's make does for other components.
    outside.setActive(false);
    spawner(outside);
    outside.setActive(true);
    InGameController& g = controller(&m);
    g.StartGame();
    // Picks the live soldiers by whether their death is reported to the level: true for those the
    // radio in the wave called up, false for those of the outside spawner.
    auto called = [&](bool counted) {
        std::vector<AIBehaviour*> out;
        for (AIBehaviour* b : world.findAll<AIBehaviour>())
            if (b->reportsDeath == counted) out.push_back(b);
        return out;
    };
    // Sets the health to zero and then steps a frame, in which the soldier notices it and reports
    // the death where it should.
    auto kill = [&](AIBehaviour* b) {
        b->getComponent<AIHealth>()->health = 0;
        world.step();
    };

    // With an interval of 1 s, 1.05 s is long enough for one soldier from each spawner and too
    // short for a second.
    runFor(1.05f);
    ASSERT_EQ(called(true).size(), 1u);
    ASSERT_EQ(called(false).size(), 1u);
    // The guard and the radio of wave 0, the soldier it called up, and wave 1's guard.
    EXPECT_EQ(m.GetTotalEnemies(), 4);
    EXPECT_EQ(m.GetTotalEnemyLeft(), 4);
    // The uncounted soldier's death changes nothing.
    kill(called(false)[0]);
    EXPECT_EQ(m.GetTotalEnemyLeft(), 4);

    // The guard falls and the radio is destroyed: the called-up soldier stays, and holds the wave.
    m.EnemyDead(false);
    world.destroy(*radio);
    m.EnemyDead(false);
    runFor(3);
    ASSERT_EQ(called(true).size(), 1u) << "a destroyed radio calls nobody more";
    // Wave 0 asked for two deaths and has had two, but the soldier called up in it added one more
    // to the need. Wave 1 opens on the third death, a few lines below.
    EXPECT_EQ(openWaves(m), 1);
    EXPECT_EQ(m.GetTotalEnemyLeft(), 2);
    kill(called(true)[0]);
    EXPECT_EQ(openWaves(m), 2);
    EXPECT_EQ(m.GetTotalEnemiesKilled(), 3);
    runFor(1); // the dead soldier lies there and is counted once
    EXPECT_EQ(m.GetTotalEnemiesKilled(), 3);
    EXPECT_FALSE(g.isMissionComplete);
    m.EnemyDead(false);
    EXPECT_TRUE(g.isMissionComplete);
    // Five enemies died in the test. The one from the outside spawner is left out, so the recorded
    // figure is 4.
    EXPECT_EQ(GameStatsManager::totalEnemyKilled, 4);
}

// ------------------------------------------------------------------ the one end

TEST_F(LevelFixture, CompleteAndFailInOneFrameEndTheLevelOnceAsCompleted) {
    // The catalogue supplies the mission name that the result records and the stored unlock number
    // that a completed level raises from 0 to 1.
    missions();
    _LevelManager& m = content({2}, {2});
    InGameController& g = controller(&m);
    g.StartGame();
    m.EnemyDead(false);
    GameStatsManager::lastPlayerHealth = 55; // a previous level's figure must not show through
    // Three ends in one frame: the first decides the result and the other two must neither change
    // it nor start a second wait.
    g.MissionComplete();
    g.LevelFailed();
    g.MissionComplete();
    EXPECT_TRUE(g.isMissionComplete);
    EXPECT_FALSE(g.isGameOver);
    EXPECT_TRUE(GameStatsManager::isCompleted);
    EXPECT_EQ(GameStatsManager::totalEnemyKilled, 1);
    // The world has no player, so there is no health to record, and the 55 set above must be
    // overwritten with 0.
    EXPECT_EQ(GameStatsManager::lastPlayerHealth, 0.0f);
    EXPECT_EQ(GameStatsManager::lastMissionName, "Mission");
    // Nothing moves until the 2 s wait is over; then the unlock is saved before the finish scene.
    world.runFor(1.9f);
    EXPECT_EQ(finishLoads, 0);
    EXPECT_EQ(prefs().getInt("Mission"), 0);
    world.runFor(0.2f);
    EXPECT_EQ(finishLoads, 1);
    EXPECT_EQ(prefs().getInt("Mission"), 1);
    EXPECT_EQ(MissionManager::Instance()->CurrentMenu, "MissionSelection");
    // Runs well past a second 2 s wait, to show that the repeated MissionComplete did not leave
    // another finish pending.
    world.runFor(3);
    EXPECT_EQ(finishLoads, 1);
}

// The mirror of the completed case: the failure comes first, so the MissionComplete after it is
// ignored. The samples at 1.4 s and 1.6 s lie on either side of the wait, and neither the unlock
// nor the selected level moves.
TEST_F(LevelFixture, AFailedLevelLeavesAfterOneAndAHalfSecondsWithProgressUnchanged) {
    missions();
    _LevelManager& m = content({2}, {2});
    InGameController& g = controller(&m);
    g.StartGame();
    g.LevelFailed();
    g.MissionComplete();
    EXPECT_TRUE(g.isGameOver);
    EXPECT_FALSE(GameStatsManager::isCompleted);
    world.runFor(1.4f);
    EXPECT_TRUE(m.object().activeSelf());
    EXPECT_EQ(finishLoads, 0);
    world.runFor(0.2f);
    EXPECT_EQ(finishLoads, 1);
    EXPECT_EQ(prefs().getInt("Mission"), 0);
    EXPECT_EQ(MissionManager::Instance()->SelectedLevel, 0);
}

TEST_F(LevelFixture, TheFinishRunsWithoutAnInterfaceAndWithoutLevelContent) {
    // With no content object given and a resource folder that holds none, the controller has no
    // level manager. There is no interface or mission catalogue either, and the end must still
    // reach the finish scene.
    InGameController& g = controller(nullptr);
    ASSERT_FALSE(g._levelManager);
    g.StartGame();
    g.MissionComplete();
    world.runFor(2.1f);
    EXPECT_EQ(finishLoads, 1);
}

TEST_F(LevelFixture, KillsBeforeTheSetUpAreNotCounted) {
    _LevelManager& m = content({2}, {2});
    m.EnemyDead(false); // the content is not laid out yet
    EXPECT_EQ(m.totalEnemeisKilled, 0);
    // The controller's first frame lays the content out and sets hasInit. From here deaths count,
    // so one of two enemies is left.
    InGameController& g = controller(&m);
    EXPECT_TRUE(m.hasInit);
    m.EnemyDead(false);
    EXPECT_EQ(m.GetTotalEnemiesKilled(), 1);
    EXPECT_EQ(m.GetTotalEnemyLeft(), 1);
    EXPECT_FALSE(g.isMissionComplete);
}

TEST_F(LevelFixture, PausingDuringTheFinishWaitAndASecondPauseAreIgnored) {
    InGameUIController& ui = make<InGameUIController>("UI");
    _LevelManager& m = content({2}, {2});
    InGameController& g = controller(&m);
    g.StartGame();
    ui.PauseMenu();
    ASSERT_TRUE(ui.currentPanel);
    // Remembered so that the second PauseMenu can be shown to keep the open panel instead of
    // stacking another over it.
    SceneObject* first = ui.currentPanel.get();
    EXPECT_EQ(world.time().timeScale(), 0.0f);
    ui.PauseMenu();
    EXPECT_EQ(ui.currentPanel.get(), first);
    // Removing the panel by any road lets time run again.
    ui.DistroyThis();
    world.step();
    EXPECT_FALSE(ui.currentPanel);
    EXPECT_EQ(world.time().timeScale(), 1.0f);

    g.MissionComplete();
    // A pause accepted here would set the time scale to 0 in the middle of the 2 s wait that leads
    // to the finish scene.
    ui.PauseMenu();
    EXPECT_FALSE(ui.currentPanel);
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    world.runFor(2.1f);
    EXPECT_EQ(finishLoads, 1);
}

TEST_F(LevelFixture, APausePanelThatDoesNotLoadLeavesTimeRunning) {
    // Points at a folder that does not exist, so the panel cannot load. Time must keep running
    // then, as there would be no panel from which to resume. The fixture's SetUp restores the real
    // folder for the next test.
    setDataDirectory(std::string(FIELDOPS_BINARY_DIR) + "/no-such-data");
    InGameUIController& ui = make<InGameUIController>("UI");
    ui.PauseMenu();
    EXPECT_FALSE(ui.currentPanel);
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    EXPECT_TRUE(log.contains(LogLevel::Error, "PrefabUI/PausePanel"));
}

TEST_F(LevelFixture, ReplayAndHomeInOneFrameLoadOnce) {
    missions();
    InGameUIController& ui = make<InGameUIController>("UI");
    controller(nullptr);
    ui.PauseMenu();
    BaseUI* panel = ui.currentPanel->getComponent<BaseUI>();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(prefs().hasKey("Sensitivity")); // showing the saved value writes nothing back
    // The first choice wins: Replay is taken, and the Home and second Replay of the same frame are
    // dropped, which is why one level load and no menu load are counted.
    panel->Replay();
    panel->Home();
    panel->Replay();
    // The pause had stopped time. Leaving must start it at once, or the next scene would begin
    // frozen.
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    world.runFor(1);
    EXPECT_EQ(levelLoads, 1);
    EXPECT_EQ(menuLoads, 0);
    EXPECT_EQ(MissionManager::Instance()->CurrentMenu, "MainMenu");
}

TEST_F(LevelFixture, AnEndAfterLeavingAndASecondHomeChangeNothing) {
    InGameUIController& ui = make<InGameUIController>("UI");
    _LevelManager& m = content({1}, {1});
    InGameController& g = controller(&m);
    g.StartGame();
    ui.Home();
    ui.Home();
    // The level has one enemy, so in play this death would complete it. After Home the level is
    // already being left, and neither the end nor the kill may be recorded.
    m.EnemyDead(false); // the last kill lands while the menu loads
    g.StartGame();
    EXPECT_FALSE(g.isMissionComplete);
    EXPECT_EQ(GameStatsManager::totalEnemyKilled, 0);
    world.step();
    EXPECT_EQ(menuLoads, 1);
    EXPECT_EQ(finishLoads, 0);
}

TEST_F(LevelFixture, AStartAndAnActivationTwiceChangeNothingTheSecondTime) {
    _LevelManager& m = content({3}, {3}, [](_LevelManager& l) {
        l.hasTimer = true;
        l.timeToCompleteTheMission = 30;
    });
    InGameController& g =
        controller(&m, [&](InGameController& c) { c.cinematicScene = &world.createObject("Intro"); });
    ASSERT_TRUE(g.cinematicScene->activeSelf()); // level 0 opens with its cinematic
    // The cinematic is open, so the player's side is activated by hand, as the end of the intro
    // would; StartGame then starts the countdown.
    g.ActivatePlayerStuff();
    g.StartGame();
    ASSERT_TRUE(InGameController::timeCheck);
    world.runFor(3);
    g.ActivatePlayerStuff(); // would reset the countdown and stop it
    g.StartGame();
    EXPECT_TRUE(InGameController::timeCheck);
    // 30 s less the 3 s played. A second activation that took effect would have put the countdown
    // back to 30.
    EXPECT_NEAR(InGameController::time, 27, 0.05);
    EXPECT_EQ(log.count(LogLevel::Info), 1); // one "ActivatePlayerStuff"
}

// ------------------------------------------------------------------ the countdown

TEST_F(LevelFixture, ATenSecondCountdownFailsWithOneSecondLeftAndHoldsWhilePaused) {
    InGameUIController& ui = make<InGameUIController>("UI");
    _LevelManager& m = content({3}, {3}, [](_LevelManager& l) {
        l.hasTimer = true;
        l.timeToCompleteTheMission = 10;
    });
    Text& timer = make<Text>("TimerText", {}, &world.createObject("TimerPanel").transform());
    InGameController& g = controller(&m, [&](InGameController& c) { c.timerVal = &timer; });
    // Only the text was assigned. The controller takes the text's parent as the panel, so the text
    // must sit directly under the object that is to be hidden and shown.
    EXPECT_EQ(g.timeValuePanel.get(), &timer.object().transform().parent()->object());
    EXPECT_FALSE(g.timeValuePanel->activeSelf());
    // Before the start the text holds the plain number of seconds; once the countdown runs it
    // changes to minutes and seconds, as in 00:06 below.
    EXPECT_EQ(timer.text, "10");
    g.StartGame();
    EXPECT_TRUE(g.timeValuePanel->activeSelf());
    world.runFor(4);
    EXPECT_EQ(timer.text, "00:06");
    ui.PauseMenu();
    // 300 frames pass at time scale 0, and the countdown must still stand near 6.
    world.step(300);
    EXPECT_NEAR(InGameController::time, 6, 0.05);
    ui.DistroyThis();
    // 6 - 4.9 leaves 1.1 s, so the level goes on. The next 0.2 s takes it to 0.9, below one
    // second, and the level fails without waiting for zero.
    world.runFor(4.9f);
    EXPECT_FALSE(g.isGameOver);
    world.runFor(0.2f);
    EXPECT_TRUE(g.isGameOver);
    EXPECT_FALSE(InGameController::timeCheck);
}

TEST_F(LevelFixture, ACountdownNeverLeaksIntoTheNextLevel) {
    _LevelManager& m = content({3}, {3}, [](_LevelManager& l) {
        l.hasTimer = true;
        l.timeToCompleteTheMission = 20;
    });
    InGameController& first = controller(&m);
    first.StartGame();
    world.runFor(2);
    first.MissionComplete(); // an end clears the countdown
    EXPECT_FALSE(InGameController::timeCheck);
    InGameController::timeCheck = true; // as if the level had been left while it ran
    world.destroy(first.object());
    world.destroy(m.object());
    world.step();

    // The countdown and its flag are static and outlive a controller, so each set-up has to clear
    // them. Otherwise this level, which has no timer, could fail on the last one's time.
    InGameController& second = controller(nullptr);
    EXPECT_FALSE(InGameController::timeCheck);
    EXPECT_EQ(InGameController::time, 0.0f);
    world.runFor(2);
    EXPECT_FALSE(second.isGameOver);
}

TEST(TimeText, TimeFormatAndLevelPaths) {
    // Fractions are cut off, not rounded: 125.7 is 2 * 60 + 5, and 3599.5 stays 59:59. Minutes do
    // not roll over into hours, so 6000 s gives 100:00.
    const std::pair<float, const char*> times[] = {{125.7f, "02:05"}, {59.9f, "00:59"},   {0, "00:00"},
                                                   {60, "01:00"},     {3599.5f, "59:59"}, {6000, "100:00"}};
    for (auto [t, text] : times)
        EXPECT_EQ(InGameController::TimeFormat(t), text) << t;
    // Level numbers start at 0 and the names at 01, padded to two digits. The pairs around 8 and 9
    // check where the padding stops.
    const std::pair<int, const char*> paths[] = {
        {0, "Level01"}, {8, "Level09"}, {9, "Level10"}, {10, "Level11"}};
    for (auto [n, path] : paths)
        EXPECT_EQ(InGameController::LevelResourcePath(n), path) << n;
}

// ------------------------------------------------------------------ set-up

TEST_F(LevelFixture, ContentComesFromItsTemplateOnceAndThePlayerStandsAtItsStart) {
    missions();
    SceneObject& player = world.createObject("Player");
    // The controller is not given the player; the tag is what lets it find one, as the g.Player
    // check shows.
    player.setTag("Player");
    // The fixture first points the controller at an empty folder and then runs this callback, so
    // the folder set here is the one used.
    InGameController& g =
        controller(nullptr, [](InGameController& c) { c.levelResourceFolder = "TestLevels/Waves"; });
    ASSERT_TRUE(g._levelManager);
    _LevelManager& m = *g._levelManager;
    EXPECT_EQ(g.Player.get(), &player.transform());
    EXPECT_EQ(player.transform().position(), m.GetPlayerPos()->position());
    EXPECT_EQ(m.GetTotalEnemies(), 10);
    EXPECT_TRUE(m.object().activeSelf()); // laid out when the objective panel opened
    // Disabling and enabling the controller again must not set the level up a second time, so the
    // count below has to find a single LevelContent.
    g.setEnabled(false);
    g.setEnabled(true);
    int copies = 0;
    // The comma expression adds to the count and then returns true, which lets the visit go on to
    // the next object.
    world.visitAll([&](SceneObject& o) { return copies += o.name() == "LevelContent", true; });
    EXPECT_EQ(copies, 1);
    // Each target reports its own death.
    g.StartGame();
    for (TestTarget* t : m.object().getComponentsInChildren<TestTarget>()) {
        // Kill is called twice on purpose: the second call on a target must not be counted, so
        // three kills are expected.
        t->Kill();
        t->Kill();
    }
    EXPECT_EQ(m.GetTotalEnemiesKilled(), 3);
    EXPECT_EQ(m.currentWave, 1);
}

TEST_F(LevelFixture, LevelZeroOpensTheIntroOtherLevelsAndZeroWithoutOneTheObjective) {
    struct Case {
        int unlocked;
        bool intro;
        bool objectiveShown;
    } cases[] = {{0, true, false}, {3, true, true}, {0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unlocked) + (c.intro ? " with an intro" : " without one"));
        // Four rewards give the mission levels 0 to 3, so the unlocked number 3 still names an
        // existing level.
        MissionManager& mm = missions(c.unlocked, {100, 200, 300, 400});
        Image& objective = make<Image>("Objective");
        // Objective and intro both start hidden, so whatever is active afterwards was opened by
        // the controller.
        objective.object().setActive(false);
        SceneObject* intro = c.intro ? &world.createObject("Intro") : nullptr;
        if (intro) intro->setActive(false);
        InGameController& g = controller(nullptr, [&](InGameController& k) {
            k.Objective = &objective;
            k.cinematicScene = intro;
        });
        EXPECT_EQ(g.levelNo, c.unlocked);
        EXPECT_EQ(objective.object().activeSelf(), c.objectiveShown);
        if (intro) {
            // With an intro present exactly one of the two is open: the intro on level 0, the
            // objective on the later level.
            EXPECT_EQ(intro->activeSelf(), !c.objectiveShown);
        }
        // The catalogue, objective and controller go before the next case, which has to be set up
        // from its own.
        for (SceneObject* o : {&mm.object(), &objective.object(), &g.object()})
            world.destroy(*o);
        if (intro) world.destroy(*intro);
        world.step();
    }
}

TEST_F(LevelFixture, AZeroTimeScaleIsResetWithAWarning) {
    // Stands for a pause that was left without restoring time. The controller must put the scale
    // back to 1, or nothing timed in the level would advance.
    world.time().setTimeScale(0);
    controller(nullptr);
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "TimeScaleShouldNotBeZero"));
}

TEST_F(LevelFixture, TheLastCreatedControllerIsTheInstanceUntilItIsDestroyed) {
    InGameController& a = controller(nullptr);
    InGameController& b = controller(nullptr);
    // Each new controller takes over as the instance. When it is destroyed the earlier one that is
    // still alive takes the place again, and null is left once both are gone.
    EXPECT_EQ(InGameController::Instance(), &b);
    world.destroy(b.object());
    world.step();
    EXPECT_EQ(InGameController::Instance(), &a);
    world.destroy(a.object());
    world.step();
    EXPECT_EQ(InGameController::Instance(), nullptr);
    EXPECT_EQ(_LevelManager::instance(), nullptr);
}

// ------------------------------------------------------------------ weapons

namespace {
struct Armoury {
    std::vector<SceneObject*> weapons;
};
} // namespace

TEST_F(LevelFixture, WeaponsFromTheStoreAndCyclingThroughThem) {
    make<WeaponsStoreController>("WeaponsStoreController", [](WeaponsStoreController& s) {
        for (const char* n : {"Assault Rifle", "Sniper Rifle", "Shotgun", "Machine Gun"}) {
            Weapons w;
            w.weaponName = n;
            s.AllWeapons.push_back(w);
        }
    });
    // One key names the equipped weapon, and a key per weapon marks the owned ones. The Machine
    // Gun has neither and so must not be among the unlocked weapons.
    prefs().setString("_Equiped", "Assault Rifle");
    prefs().setString("Shotgun", "Purchase");
    prefs().setString("Sniper Rifle", "Purchase");
    prefs().setInt("isAutoFireOn", 1);
    // The order here differs from the store's, so the checks can tell which of the two the owned
    // weapons follow. Later lines use the indices: 0 Shotgun, 1 Machine Gun, 2 Assault Rifle, 3
    // Sniper Rifle.
    std::vector<SceneObject*> w;
    for (const char* n : {"Shotgun", "Machine Gun", "Assault Rifle", "Sniper Rifle"})
        w.push_back(&world.createObject(n));
    InGameController& g = controller(nullptr, [&](InGameController& c) {
        for (SceneObject* o : w)
            c.AllWeapons.push_back(o);
    });
    // The equipped rifle first and alone active, then the owned ones in array order.
    ASSERT_EQ(g.UnlockedWeapons.size(), 3u);
    EXPECT_EQ(g.UnlockedWeapons[0]->name(), "Assault Rifle");
    EXPECT_EQ(g.UnlockedWeapons[1]->name(), "Shotgun");
    EXPECT_EQ(g.UnlockedWeapons[2]->name(), "Sniper Rifle");
    for (SceneObject* o : w)
        EXPECT_EQ(o->activeSelf(), o->name() == "Assault Rifle") << o->name();
    EXPECT_TRUE(g.isAutoFire);
    // The cycle follows the unlocked list and wraps round: from the Assault Rifle to the Shotgun,
    // then the Sniper Rifle, then back to the Assault Rifle.
    g.NextWeapon();
    EXPECT_TRUE(w[0]->activeSelf());
    g.NextWeapon();
    EXPECT_TRUE(w[3]->activeSelf());
    EXPECT_FALSE(g.isAutoFire); // the sniper rifle forces it off
    g.NextWeapon();
    EXPECT_TRUE(w[2]->activeSelf());
    EXPECT_TRUE(g.isAutoFire); // and the stored choice returns with the next weapon
    // The sniper rifle's forced off is not written to the preferences; if it were, the player's
    // own choice would be lost.
    EXPECT_EQ(prefs().getInt("isAutoFireOn"), 1);
}

TEST_F(LevelFixture, NextWeaponWithNothingUnlockedOrNothingActive) {
    InGameController& empty = controller(nullptr);
    empty.NextWeapon(); // nothing to cycle: nothing happens
    EXPECT_FALSE(empty.isCurrentWeaponSet);

    SceneObject& a = world.createObject("Pistol");
    SceneObject& b = world.createObject("Rifle");
    InGameController& g = controller(nullptr);
    // The list is filled by hand after set-up, so the cycling is tested without a store or stored
    // purchases.
    g.UnlockedWeapons = {&a, &b};
    a.setActive(false);
    b.setActive(false);
    g.NextWeapon(); // no active weapon: the cycle starts from none
    EXPECT_TRUE(a.activeSelf());
    EXPECT_EQ(g.currentWeaponIndex, 0);
}

TEST_F(LevelFixture, ALevelWithTheSniperRifleAsItsOnlyWeapon) {
    make<WeaponsStoreController>("WeaponsStoreController");
    prefs().setInt("isAutoFireOn", 1);
    _LevelManager& m = content({1}, {1}, [](_LevelManager& l) {
        // The level both requires a gun and allows no other. The store is empty and no purchase is
        // stored, so the rifle has to come from the level's demand alone.
        l.isRequiredSpeceficGun = l.isOnlyRequiredWeapon = true;
        l.requiredGunName = "Sniper Rifle";
    });
    SceneObject& rifle = world.createObject("Assault Rifle");
    SceneObject& sniper = world.createObject("Sniper Rifle");
    SceneObject& switcher = world.createObject("WeaponSwitch");
    InGameController& g = controller(&m, [&](InGameController& c) {
        c.AllWeapons = {&rifle, &sniper};
        c.weaponSwichter = &switcher;
    });
    // With a single usable weapon there is nothing to switch to, so the switch control is hidden.
    EXPECT_FALSE(switcher.activeSelf());
    EXPECT_FALSE(g.isAutoFire);
    EXPECT_TRUE(sniper.activeSelf());
    EXPECT_FALSE(rifle.activeSelf());
    ASSERT_FALSE(g.UnlockedWeapons.empty());
    EXPECT_EQ(g.UnlockedWeapons.back().get(), &sniper);
}

TEST_F(LevelFixture, TheAutoFireToggleStoresItsStateAndTheTargetCounterNeverGoesNegative) {
    SceneObject& off = world.createObject("Off");
    SceneObject& on = world.createObject("On");
    SceneObject& panel = world.createObject("Target");
    Text& text = make<Text>("TargetText", {}, &panel.transform());
    InGameUIController& ui = make<InGameUIController>("UI", [&](InGameUIController& u) {
        // The order matters: entry 0 is shown while auto fire is off and entry 1 while it is on.
        u.AutoFireObjects = {&off, &on};
        u.targetUIObj = &panel;
        u.targetUIText = &text;
    });
    EXPECT_FALSE(panel.activeSelf());
    InGameController& g = controller(nullptr);
    EXPECT_TRUE(off.activeSelf() && !on.activeSelf());
    // Each call flips the controller's flag, swaps the two objects and stores the new state, so
    // two calls return to the start with 0 saved.
    ui.IsAutoFire();
    EXPECT_TRUE(g.isAutoFire && on.activeSelf() && !off.activeSelf());
    EXPECT_EQ(prefs().getInt("isAutoFireOn"), 1);
    ui.IsAutoFire();
    EXPECT_FALSE(g.isAutoFire);
    EXPECT_EQ(prefs().getInt("isAutoFireOn"), 0);
    EXPECT_TRUE(off.activeSelf() && !on.activeSelf());
    // The counter panel stays hidden until the first update. A negative count shows the panel but
    // is displayed as 0.
    ui.UpdateTargetUI(-2);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(text.text, "TARGET:0");
    // Short arrays skip the missing entry.
    ui.AutoFireObjects = {&off};
    // Auto fire was off, so this turns it on: the off object is hidden, and the absent entry 1
    // must be passed over, not read.
    ui.IsAutoFire();
    ui.SetAutoFireOnStart();
    EXPECT_FALSE(off.activeSelf());
}

TEST(LevelData, TheCheckerReportsWaveListsOfDifferentLengths) {
    TempData data;
    data.write("resources/Levels/Level01.json", R"({"name": "LevelContent",
        "components": [{"type": "_LevelManager", "fields": {"currentLevel": {
            "Enemies": ["w0", "w1", null], "nextWave": [3]}}}],
        "children": [{"id": "w0", "name": "Wave0"}, {"id": "w1", "name": "Wave1"}]})");
    data.write("resources/Levels/Level02.json", R"({"name": "LevelContent",
        "components": [{"type": "_LevelManager", "fields": {"currentLevel": {"Enemies": ["w0"], "nextWave": [3]}}}],
        "children": [{"id": "w0", "name": "Wave0"}]})");
    // The first file has three wave entries, one count and an empty third entry, which gives two
    // separate errors; entry 2 is counted from zero. In play a short nextWave is tolerated, as the
    // wave table above shows, so the mismatch is reported here.
    std::vector<LoadError> bad = Resources::checkTemplateFile("Levels/Level01");
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_NE(bad[0].text().find(
                  "LevelContent: _LevelManager: the level has 3 wave roots (Enemies) but 1 nextWave"),
              std::string::npos)
        << bad[0].text();
    EXPECT_NE(bad[1].text().find("wave root 2 (Enemies) is not set"), std::string::npos) << bad[1].text();
    EXPECT_TRUE(Resources::checkTemplateFile("Levels/Level02").empty());
}

TEST_F(LevelFixture, ThePlayersDeathFailsTheLevelAndItsHealthIsRecorded) {
    PlayerHealth& health = make<PlayerHealth>("Player", [](PlayerHealth& h) {
        // Tag and start health are set before the object becomes active, so the controller finds
        // the finished player during its set-up.
        h.object().setTag("Player");
        h.startHealth = 100;
    });
    _LevelManager& m = content({2}, {2});
    InGameController& g = controller(&m);
    EXPECT_EQ(g._health.get(), &health);
    EXPECT_TRUE(PlayerHealth::holdFall);
    health.Health(37.5f);
    g.StartGame();
    EXPECT_FALSE(PlayerHealth::holdFall); // held while the level was put in place, released at the start
    // The event is raised directly, without draining the health, so the recorded figure is still
    // the 37.5 set above.
    health.onDeadEvent.invoke();
    EXPECT_TRUE(g.isGameOver);
    EXPECT_EQ(GameStatsManager::lastPlayerHealth, 37.5f);
}

TEST_F(LevelFixture, APlayerWhoStartsInAVehicleBoardsItAndTheVehicleLeavesWithTheStart) {
    SceneObject& player = world.createObject("Player");
    player.setTag("Player");
    Rigidbody& body = player.addComponent<Rigidbody>();
    // Turned by 90 degrees so that the last check means something: the player has to be turned to
    // match the vehicle, not merely left as it was.
    player.transform().setEulerAngles({0, 90, 0});
    SceneObject* vehicle = nullptr;
    _LevelManager& m = content({1}, {1}, [&](_LevelManager& l) {
        vehicle = &world.createObject("Vehicle", &l.transform());
        // The vehicle starts as a child of the content, which is why having no parent after
        // StartGame shows that it was detached.
        l.getInVehicle = true;
        l.vehicleObject = vehicle;
        SceneObject& start = world.createObject("PlayerStart", &l.transform());
        start.transform().setPosition({4, 1, 2});
        l.currentLevel.playerPos = &start.transform();
    });
    InGameController& g = controller(&m);
    // The player's body is kinematic after set-up, so physics forces do not move it away from the
    // start point.
    EXPECT_TRUE(body.isKinematic);
    EXPECT_EQ(player.transform().position(), Vector3(4, 1, 2));
    // Boarding is checked a little after set-up, not on the first frame: by 0.15 s the player
    // hangs under the vehicle and moves with it.
    world.runFor(0.15f);
    EXPECT_EQ(player.transform().parent(), &vehicle->transform());
    g.StartGame();
    EXPECT_EQ(vehicle->transform().parent(), nullptr); // it goes its own way from the start
    world.runFor(0.6f);
    EXPECT_EQ(player.transform().localRotation(), Quaternion::identity());
}
