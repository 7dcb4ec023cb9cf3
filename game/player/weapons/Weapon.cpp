#include "game/player/weapons/Weapon.h"

namespace game {
FIELDOPS_ASSET(Weapon);
} // namespace game
