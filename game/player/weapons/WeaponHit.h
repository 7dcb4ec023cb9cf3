#pragma once
// Impact effects by surface material: a decal (pooled per template and capped, the oldest reused, so
// a long fight never grows) parented to what was struck, and an impact sound.
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Physics.h"
#include "game/player/weapons/RayBullet.h"

namespace game {

class WeaponHit {
public:
    // Decals kept per decal template before the oldest is reused.
    static constexpr int kDecalCap = 48;

    static void OnRay(const std::vector<WeaponHitSurface>& hitEffects, const engine::RaycastHit& rayCastHit,
                      engine::AudioSource* audioSource);
    static void OnCollision(const std::vector<WeaponHitSurface>& hitEffects,
                            const engine::Collision& collision, const engine::CollisionContact& contactPoint,
                            engine::AudioSource* audioSource);
    // Makes every decal pool of the surfaces whole (at the weapon's or the shooter's start).
    static void Warm(const std::vector<WeaponHitSurface>& hitEffects);
    // The common part: material name, point, normal and the struck collider's transform.
    static void OnSurface(const std::vector<WeaponHitSurface>& hitEffects, std::string_view material,
                          engine::Vector3 point, engine::Vector3 normal, engine::Transform* struck,
                          engine::AudioSource* audioSource);
};

} // namespace game
