/*
 * Takes damage until health is used up, then reports one kill to the level manager and deactivates
 * its object.
 */
#include "game/level/TestTarget.h"

#include <cmath>

#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"

namespace game {

void TestTarget::ApplyDamage(float damage) {
    // NaN, infinite, zero and negative damage are dropped, so a hit can neither heal nor corrupt
    // health; m_dead keeps later hits from reporting again.
    if (m_dead || !std::isfinite(damage) || damage <= 0) return;
    health -= damage;
    if (health > 0) return;
    m_dead = true;
    if (InGameController* c = InGameController::Instance())
        if (_LevelManager* manager = c->_levelManager.get()) manager->EnemyDead(isSpecialTask);
    object().setActive(false);
}

FIELDOPS_COMPONENT(TestTarget);

} // namespace game
