/*
 * Turns a hit into impact feedback by looking up the struck collider's material name among a
 * weapon's surface entries. Ray and collision hits are both reduced to a material, point, normal
 * and transform, and OnSurface does the rest. Warming uses the same decal templates and cap, so
 * the pools it prepares are the ones later hits draw from.
 */
#include "game/player/weapons/WeaponHit.h"

#include "engine/core/Random.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

using namespace engine;

void WeaponHit::OnSurface(const std::vector<WeaponHitSurface>& hitEffects, std::string_view material,
                          Vector3 point, Vector3 normal, Transform* struck, AudioSource* audioSource) {
    if (material.empty()) return;
    World* world = World::current();
    for (const WeaponHitSurface& surface : hitEffects) {
        // The loop does not stop at a match, so two entries with the same SurfaceName both leave a
        // decal and play a sound.
        if (surface.SurfaceName != material) continue;
        if (!surface.HitDecal.empty() && world) {
            // The emptiness test has to come first, since an empty list has no element to pick; an
            // unset template is then skipped without affecting the sound. A zero normal gives no
            // direction to look along, hence the identity rotation.
            const auto& pick = surface.HitDecal[size_t(rng().range(0, int(surface.HitDecal.size())))];
            if (SceneObject* decal = pick.get())
                placeMark(*world, *decal, point,
                          normal.sqrMagnitude() > 0 ? Quaternion::lookRotation(normal)
                                                    : Quaternion::identity(),
                          struck, kDecalCap);
        }
        if (!surface.HitSound.empty() && audioSource) {
            const auto& clip = surface.HitSound[size_t(rng().range(0, int(surface.HitSound.size())))];
            if (clip) audioSource->playOneShot(clip);
        }
    }
}

void WeaponHit::Warm(const std::vector<WeaponHitSurface>& hitEffects) {
    World* world = World::current();
    if (!world) return;
    for (const WeaponHitSurface& surface : hitEffects)
        for (const auto& decal : surface.HitDecal)
            if (const SceneObject* d = decal.get()) warmMarks(*world, *d, kDecalCap);
}

void WeaponHit::OnRay(const std::vector<WeaponHitSurface>& hitEffects, const RaycastHit& hit,
                      AudioSource* audioSource) {
    Collider* collider = hit.collider.get();
    // A hit without a collider has neither a material to match nor a transform to carry the decal.
    if (!collider) return;
    OnSurface(hitEffects, collider->materialName(), hit.point, hit.normal, &collider->transform(),
              audioSource);
}

void WeaponHit::OnCollision(const std::vector<WeaponHitSurface>& hitEffects, const Collision& collision,
                            const CollisionContact& contact, AudioSource* audioSource) {
    Collider* collider = collision.collider.get();
    if (!collider) return;
    OnSurface(hitEffects, collider->materialName(), contact.point, contact.normal, &collider->transform(),
              audioSource);
}

} // namespace game
