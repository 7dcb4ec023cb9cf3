// The level from its set-up to its one end: waves and kills, the countdown, weapons, the races
// between ends, pauses and navigation.
#include <string>

#include "LevelFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "game/level/InGameUIController.h"
#include "game/level/TestTarget.h"

using namespace engine;
using namespace game;

namespace {

int openWaves(const _LevelManager& m) {
    int n = 0;
    for (auto& root : m.currentLevel.Enemies)
        n += root && root->activeSelf();
    return n;
}

struct WaveCase {
    const char* name;
    std::vector<int> sizes, next;
    std::function<void(_LevelManager&)> configure;
    std::string steps; // k: a death, s: a special death, n: a scripted StartNextWave
    std::string open;  // open waves after each step
    int completeAt;    // the step whose death completes the level (1-based); 0: never
};

} // namespace

TEST_F(LevelFixture, DeathReportsOpenWavesAndCompleteTheLevel) {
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
        extraction = nullptr;
        _LevelManager& m = content(c.sizes, c.next, c.configure);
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
            EXPECT_EQ(g.isMissionComplete, c.completeAt != 0 && int(i + 1) >= c.completeAt);
            EXPECT_LE(m.currentWave, m.totalWaves);
        }
        if (extraction) {
            EXPECT_TRUE(extraction->activeSelf());
        }
        world.destroy(g.object());
        world.destroy(m.object());
        world.step();
    }
}
