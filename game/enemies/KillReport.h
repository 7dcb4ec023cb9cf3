#pragma once
// How a dead enemy tells the level it has been killed, and small helpers the enemy kinds share.
#include <cstdint>

#include "engine/core/Math.h"

namespace engine {
class Transform;
}

namespace game {

// EnemyDead(isSpecialTask) on the level manager of InGameController.Instance; nothing is counted
// when the level has no level manager.
void reportEnemyDead(bool isSpecialTask);

// An enemy called up by `caller` (a radio) joins the level's count when the caller stands in one
// of the level's waves; true when it was counted, so that it must report its death.
bool reportEnemyJoined(const engine::Transform& caller);

// Health over starting health × 100, in single precision, rounded with halves to the even
// neighbour; 0 when the starting health is not positive (a starting health of 0 reads as empty).
int damagePercent(float health, float totalHealth);

// The unit vector of v, or zero when v has no usable length (zero, NaN).
engine::Vector3 safeNormalized(engine::Vector3 v);

} // namespace game
