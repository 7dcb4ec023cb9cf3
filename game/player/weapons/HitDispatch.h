#pragma once
// The probing of struck objects for damage receivers, in the orders the player's projectiles and
// blasts use. Dispatch is by the components present; tags and layers play no part.
#include "engine/core/Math.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Collider;
}

namespace game {

class IHealth;

// The health holder on the root of the struck hierarchy.
IHealth* rootHealth(engine::Transform& struck);

// A projectile's contact: every receiver on the struck transform (see PhysicsBullet).
void dispatchProjectileHit(engine::Transform& struck, float damage);
// One collider inside a blast centred anywhere: every receiver on that collider's object.
void dispatchBlastHit(engine::Collider& collider, float damage);

} // namespace game
