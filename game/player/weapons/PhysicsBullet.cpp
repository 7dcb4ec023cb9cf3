/*
 * Runs three contact or fuse weapons. A PhysicsBullet starts its lifetime when it starts; on
 * contact it shows the impact, damages what it struck through HitDispatch, blasts its surroundings
 * and may destroy itself. A Grenade waits out its fuse, then plays its effect, damages and pushes
 * what is in reach and destroys itself. A MeleeWeapon deals damage and a push on contact and
 * stays. Surface effects and sounds go through WeaponHit.
 */
#include "game/player/weapons/PhysicsBullet.h"

#include "engine/core/Log.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/ParticleSystem.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/HitDispatch.h"
#include "game/player/weapons/WeaponHit.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(PhysicsBullet);
FIELDOPS_COMPONENT(Grenade);
FIELDOPS_COMPONENT(MeleeWeapon);

namespace {
// Blast queries reuse one list (no allocation per blast once warm); a blast set off by a receiver
// during another one gets its own.
std::vector<Collider*> g_blastList;
// True while a blast walks g_blastList; a blast started in that time must not refill the list.
bool g_blastBusy = false;
} // namespace

// These strings are the names a lookup such as findField or findOp must use, so renaming one
// breaks the callers that spell it out.
void PhysicsBullet::describe(Describe<PhysicsBullet>& d) {
    d.field("damage", &PhysicsBullet::damage)
        .field("radius", &PhysicsBullet::radius)
        .field("power", &PhysicsBullet::power)
        .field("lifetime", &PhysicsBullet::lifetime)
        .field("numberBullet", &PhysicsBullet::numberBullet)
        .field("variance", &PhysicsBullet::variance)
        .field("destroyOnHit", &PhysicsBullet::destroyOnHit)
        .field("bulletHitEffects", &PhysicsBullet::bulletHitEffects)
        .field("explosionEffect", &PhysicsBullet::explosionEffect)
        .op("ExplosionForce", &PhysicsBullet::ExplosionForce)
        .op("LifeTime", &PhysicsBullet::LifeTime);
}

void PhysicsBullet::onStart() {
    audioSource = getComponent<AudioSource>();
    startRoutine(LifeTime(lifetime));
}

// Destroys the bullet after the wait, which also removes bullets that hit nothing or do not vanish
// on impact.
Routine PhysicsBullet::LifeTime(float seconds) {
    co_await wait(seconds);
    world().destroy(object());
}

// Without a contact point there is no surface effect, and the blast effect plays at the bullet's
// own position facing up. Damage and blast follow either way, and destruction comes last because
// the steps before it still use the bullet's fields and position.
void PhysicsBullet::onCollisionEnter(const Collision& collision) {
    const CollisionContact* contact = collision.contact(0);
    if (contact) WeaponHit::OnCollision(bulletHitEffects, collision, *contact, audioSource.get());
    if (SceneObject* blast = explosionEffect.get()) {
        // Facing out of what it struck, its scorch laid on it.
        const Vector3 normal =
            contact && contact->normal.sqrMagnitude() > 0 ? contact->normal : Vector3(0, 1, 0);
        spawnEffect(world(), *blast, contact ? contact->point : transform().position(),
                    Quaternion::lookRotation(normal), nullptr, -normal);
    }
    OnHitDamage(collision, damage);
    ExplosionForce(power, radius);
    if (destroyOnHit) world().destroy(object());
}

void PhysicsBullet::OnHitDamage(const Collision& collision, int /*damageValue*/) {
    Transform* struck = collision.transform.get();
    if (!struck) return;
    Log::info("Hit " + struck->object().name(), object().path());
    dispatchProjectileHit(*struck, float(damage));
}

// Hits each collider within the radius through dispatchBlastHit, then pushes its body. The full
// damage applies at any distance inside the radius; dispatchBlastHit is not told how far away the
// centre is.
void PhysicsBullet::ExplosionForce(float explosionPower, float explosionRadius) {
    const Vector3 p = transform().position();
    std::vector<Collider*> own;
    const bool nested = g_blastBusy;
    auto& hits = nested ? own : g_blastList;
    g_blastBusy = true;
    Physics::overlapSphere(p, explosionRadius, hits);
    for (size_t i = 0; i < hits.size(); ++i) {
        Ref<Collider> collider = hits[i];
        dispatchBlastHit(*collider, float(damage));
        // The damage may have destroyed the collider, so the handle is tested again before its
        // body is used.
        if (!collider) continue;
        if (Rigidbody* body = collider->attachedRigidbody())
            body->AddExplosionForce(explosionPower, p, explosionRadius, 3);
    }
    // Only the outermost blast clears the flag. If a nested one did, the next blast set off by the
    // same walk would overwrite the list still in use.
    if (!nested) g_blastBusy = false;
}

void Grenade::describe(Describe<Grenade>& d) {
    d.field("radius", &Grenade::radius)
        .field("power", &Grenade::power)
        .field("damage", &Grenade::damage)
        .field("effect", &Grenade::effect)
        .field("time", &Grenade::time)
        .op("Explosion", &Grenade::Explosion);
}

void Grenade::onStart() {
    startRoutine(Explosion(time));
}

// The position is read after the wait, so the blast happens where the grenade has come to by then.
Routine Grenade::Explosion(float fuse) {
    co_await wait(fuse);
    const Vector3 p = transform().position();
    std::vector<Collider*> hits;
    Physics::overlapSphere(p, radius, hits);
    // Without an effect the grenade still explodes and deals its damage.
    // An effect preset comes from its pool and goes back by itself; any other template is copied.
    if (SceneObject* original = effect.get();
        original && !spawnEffect(world(), *original, p, Quaternion::identity())) {
        SceneObject& copy = world().spawn(*original, p, Quaternion::identity());
        if (auto* particles = copy.getComponent<ParticleSystem>()) particles->play();
    }
    // Handles are made for the whole list before any damage is dealt, because damaging one object
    // may destroy a collider further down.
    std::vector<Ref<Collider>> colliders(hits.begin(), hits.end());
    for (const Ref<Collider>& c : colliders) {
        if (!c) continue;
        // Health on the collider's own object takes the full value here, not the tenth
        // dispatchBlastHit gives: 60 stays 60.
        if (IHealth* h = c->object().getComponent<IHealth>()) h->TakeDamage(float(damage));
        // Tested again because TakeDamage may have destroyed it.
        if (!c) continue;
        if (Rigidbody* body = c->attachedRigidbody()) body->AddExplosionForce(power, p, radius, 3);
    }
    world().destroy(object());
}

void MeleeWeapon::describe(Describe<MeleeWeapon>& d) {
    d.field("damage", &MeleeWeapon::damage)
        .field("force", &MeleeWeapon::force)
        .field("weaponHitSurface", &MeleeWeapon::weaponHitSurface);
}

void MeleeWeapon::onStart() {
    audioSource = getComponent<AudioSource>();
}

// Looks for health on the struck object itself, not on its root. The push is an impulse against
// the struck object's own forward axis, and the surface effect needs a contact point.
void MeleeWeapon::onCollisionEnter(const Collision& collision) {
    Transform* struck = collision.transform.get();
    if (!struck) return;
    if (IHealth* h = struck->object().getComponent<IHealth>()) h->TakeDamage(float(damage));
    if (Rigidbody* body = collision.rigidbody.get())
        body->AddForce(-struck->forward() * force, ForceMode::Impulse);
    if (const CollisionContact* contact = collision.contact(0))
        WeaponHit::OnCollision(weaponHitSurface, collision, *contact, audioSource.get());
}

} // namespace game
