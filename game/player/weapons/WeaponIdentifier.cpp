/*
 * Registers the WeaponIdentifier component and the RayBullet asset type with the engine.
 */
#include "game/player/weapons/WeaponIdentifier.h"

#include "game/player/weapons/RayBullet.h"

namespace game {
FIELDOPS_COMPONENT(WeaponIdentifier);
FIELDOPS_ASSET(RayBullet);
} // namespace game
