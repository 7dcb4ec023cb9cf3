/*
 * Passes enemy deaths and late arrivals to the level manager, if there is one, and holds guarded
 * arithmetic for percentages and directions.
 */
#include "game/enemies/KillReport.h"

#include <cmath>

#include "engine/core/Numbers.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"

namespace game {

void reportEnemyDead(bool isSpecialTask) {
    if (InGameController* c = InGameController::Instance())
        if (_LevelManager* manager = c->_levelManager.get()) manager->EnemyDead(isSpecialTask);
}

bool reportEnemyJoined(const engine::Transform& caller) {
    InGameController* c = InGameController::Instance();
    _LevelManager* manager = c ? c->_levelManager.get() : nullptr;
    // The order matters: EnemyJoined counts, so it runs only once the caller is known to stand in
    // a wave.
    return manager && manager->WaveOf(caller) >= 0 && manager->EnemyJoined();
}

int damagePercent(float health, float totalHealth) {
    if (!(totalHealth > 0) || !std::isfinite(health)) return 0;
    const float percent = health / totalHealth * 100.0f;
    // 25 of 200 is 12.5 percent and gives 12, while 75 of 200 is 37.5 and gives 38.
    return int(engine::roundHalfEven(percent));
}

engine::Vector3 safeNormalized(engine::Vector3 v) {
    const float m = v.magnitude();
    if (!(m > 1e-6f) || !std::isfinite(m)) return engine::Vector3::zero();
    return v / m;
}

} // namespace game
