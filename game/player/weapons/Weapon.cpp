/*
 * Loads the drop template through the current world's Resources system; without a path, world or
 * system the answer is nullptr.
 */
#include "game/player/weapons/Weapon.h"

#include "engine/data/Resources.h"

namespace game {

FIELDOPS_ASSET(Weapon);

engine::SceneObject* Weapon::Drop() const {
    engine::World* world = engine::World::current();
    if (drop.empty() || !world) return nullptr;
    auto* resources = world->findSystem<engine::Resources>();
    return resources ? resources->loadTemplate(drop) : nullptr;
}

} // namespace game
