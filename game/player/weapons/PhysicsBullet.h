/*
 * Declares three components whose public fields are set as data and whose work begins in onStart
 * or on a collision. The bullet's fields also serve the weapon that fires it, which reads the
 * count and variance from the template before any copy exists.
 */
#pragma once
// Projectiles: a rigid-body bullet that damages on contact and may blast an area, a grenade on a
// fuse, and a melee blade that damages what it touches.
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/physics/Collision.h"
#include "engine/scene/Describe.h"
#include "game/player/weapons/RayBullet.h"

namespace game {

// ExplosionForce, OnHitDamage and LifeTime are virtual, so a derived projectile can replace one
// step and keep the contact sequence.
class PhysicsBullet : public engine::Component {
public:
    // Used for both the direct hit and the blast; health holders get a tenth of it.
    int damage = 0;
    // Reach of the blast around the bullet's position, used for both damage and push.
    float radius = 0;
    float power = 0;
    // Seconds from onStart until the bullet is destroyed.
    float lifetime = 0;
    // Copies spawned per shot; above 1, each gets its own random direction.
    int numberBullet = 1;
    // Half-width in degrees of the random pitch and yaw, used when numberBullet is above 1.
    float variance = 0;
    // When false the bullet lives on until its lifetime ends, and every new contact damages and
    // blasts again.
    bool destroyOnHit = false;
    std::vector<WeaponHitSurface> bulletHitEffects;
    // A blast effect preset played where it strikes (a rocket); optional.
    engine::Ref<engine::SceneObject> explosionEffect;
    // Looked up in onStart; null when the object carries none.
    engine::Ref<engine::AudioSource> audioSource;

    int Damage() const { return damage; }
    void Damage(int v) { damage = v; }
    float Radius() const { return radius; }
    void Radius(float v) { radius = v; }
    float Power() const { return power; }
    void Power(float v) { power = v; }
    int NumberBullet() const { return numberBullet; }
    void NumberBullet(int v) { numberBullet = v; }
    float Variance() const { return variance; }
    void Variance(float v) { variance = v; }
    float Lifetime() const { return lifetime; }
    void Lifetime(float v) { lifetime = v; }

    void onStart() override;
    void onCollisionEnter(const engine::Collision& collision) override;
    virtual void ExplosionForce(float explosionPower, float explosionRadius);
    virtual void OnHitDamage(const engine::Collision& collision, int damageValue);
    virtual engine::Routine LifeTime(float time);

    static void describe(engine::Describe<PhysicsBullet>& d);
};

class Grenade : public engine::Component {
public:
    float radius = 0;
    float power = 0;
    // Given in full to health holders, unlike a bullet's.
    int damage = 0;
    engine::Ref<engine::SceneObject> effect; // template of the explosion
    float time = 0;                          // fuse, seconds

    float Radius() const { return radius; }
    float Power() const { return power; }
    int Damage() const { return damage; }
    float Time() const { return time; }

    void onStart() override;
    engine::Routine Explosion(float time);

    static void describe(engine::Describe<Grenade>& d);
};

class MeleeWeapon : public engine::Component {
public:
    int damage = 0;
    // Size of the impulse given to a struck rigid body.
    float force = 0;
    std::vector<WeaponHitSurface> weaponHitSurface;
    engine::Ref<engine::AudioSource> audioSource;

    void onStart() override;
    void onCollisionEnter(const engine::Collision& collision) override;

    static void describe(engine::Describe<MeleeWeapon>& d);
};

} // namespace game
