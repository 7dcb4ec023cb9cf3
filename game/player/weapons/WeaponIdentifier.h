#pragma once
// Names the Weapon asset of a weapon object under the camera or of a pickup in the world.
#include "engine/data/Asset.h"
#include "engine/scene/Describe.h"
#include "game/player/weapons/Weapon.h"

namespace game {

class WeaponIdentifier final : public engine::Component {
public:
    engine::Asset<::game::Weapon> weapon;

    const engine::Asset<::game::Weapon>& Weapon() const { return weapon; }

    static void describe(engine::Describe<WeaponIdentifier>& d) {
        d.field("weapon", &WeaponIdentifier::weapon);
    }
};

} // namespace game
