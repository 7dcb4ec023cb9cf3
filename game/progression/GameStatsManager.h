#pragma once
// The record of the level that just ended, passed in memory from the level to the finish scene.
#include <string>

namespace game {

struct GameStatsManager {
    static inline bool isCompleted = false;
    static inline std::string lastMissionName;
    static inline int lastLevelNo = 0;
    static inline int totalEnemyKilled = 0;
    static inline float lastPlayerHealth = 0;

    // Back to the values of a fresh start.
    static void reset() {
        isCompleted = false;
        lastMissionName.clear();
        lastLevelNo = 0;
        totalEnemyKilled = 0;
        lastPlayerHealth = 0;
    }
};

} // namespace game
