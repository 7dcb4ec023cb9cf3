#pragma once
// Fires the weapon it sits on: trigger and auto fire, the rate limit, ammunition use, the three
// attack kinds (hitscan rays, rigid-body projectiles, thrown objects), the first-shot alert, the
// hitscan damage dispatch and the hand-over of distant killing shots to the bullet camera.
#include <array>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/data/Asset.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Describe.h"
#include "engine/view/ParticleSystem.h"
#include "game/player/weapons/RayBullet.h"

namespace game {

class WeaponReloadSystem;
class WeaponAnimationSystem;
class PhysicsBullet;
class FPController;

enum class AttackType { RayCast = 0, Physics = 1, Throw = 2 };

struct BulletSpreadParam {
    std::string state;                            // an action state ("Idle", "Walk", "Run", ...)
    float maxX = 0, minX = 0, maxY = 0, minY = 0; // degrees

    template <class D>
    static void describe(D& d) {
        d.field("state", &BulletSpreadParam::state)
            .field("maxX", &BulletSpreadParam::maxX)
            .field("minX", &BulletSpreadParam::minX)
            .field("maxY", &BulletSpreadParam::maxY)
            .field("minY", &BulletSpreadParam::minY);
    }
};

// Bullet deviation per action state and camera recoil; owned by the attack component.
class SpreadSystem {
public:
    virtual ~SpreadSystem() = default;
    float amplitudeX = 0;
    float amplitudeZmin = 0, amplitudeZmax = 0;
    float force = 0;
    bool lockCamera = false;
    float speed = 0;
    std::vector<BulletSpreadParam> bulletSpreadParams;
    engine::Ref<engine::Transform> fpsCamera;
    // The first-person controller whose mouse-look record (NGMouseLook) the recoil pushes.
    engine::Ref<FPController> mouseLook;

    void Init(engine::Transform* camera, FPController* mouseLookOwner);
    virtual void DoSpread();
    virtual void DoBulletSpread(engine::Transform& attackPoint, const WeaponAnimationSystem* weaponAnimation);

    template <class D>
    static void describe(D& d) {
        d.field("amplitudeX", &SpreadSystem::amplitudeX)
            .field("amplitudeZmin", &SpreadSystem::amplitudeZmin)
            .field("amplitudeZmax", &SpreadSystem::amplitudeZmax)
            .field("force", &SpreadSystem::force)
            .field("lockCamera", &SpreadSystem::lockCamera)
            .field("speed", &SpreadSystem::speed)
            .field("bulletSpreadParams", &SpreadSystem::bulletSpreadParams);
    }
};

class WeaponAttackSystem : public engine::Component {
public:
    engine::Ref<engine::Transform> fireReference;
    AttackType attackType = AttackType::RayCast;
    engine::Ref<engine::Transform> attackPoint;
    engine::Ref<engine::Transform> bullet; // template
    engine::Asset<RayBullet> rayBullet;
    float delay = 0;
    float attackImpulse = 0;
    float attackRange = 0;
    engine::AudioClipRef attackSound, emptySound;
    engine::Ref<engine::ParticleSystem> muzzleFlash, cartridgeEjection;
    // Effect presets (pooled): the flash and light at the muzzle (fireReference) on every shot,
    // and a tracer from the muzzle to where the shot lands on every tracerEvery-th shot (0: none).
    engine::Ref<engine::SceneObject> muzzleEffect, tracer;
    int tracerEvery = 0;
    SpreadSystem spreadSystem;
    engine::Ref<WeaponReloadSystem> weaponReloadSystem;
    engine::Ref<WeaponAnimationSystem> weaponAnimationSystem;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<PhysicsBullet> physicsBullet;
    bool isAttack = false;
    float s_Delay = 0;
    float rayShotDistance = 100;
    uint32_t rayMask = (1u << 26) | (1u << 28);
    engine::RaycastHit raycastHit2;
    static bool targetDetected;
    // Shots of the player's weapons that landed on something that takes damage, counted so the
    // crosshair can flash a hit marker.
    static unsigned damagingHits;
    bool canPlayBulletSimulation = false;
    bool isAlertedOnFirstShoot = false;

    AttackType W_AttackType() const { return attackType; }
    void W_AttackType(AttackType t) { attackType = t; }

    static bool ShootAutoFire();
    virtual void AttackBehaviour();
    virtual void RayCastAttack();
    virtual void PhysicsAttack();
    virtual engine::Routine ThrowAttack(float time);
    virtual void Delay();
    virtual void SendDamage(const engine::RaycastHit& raycastHit, int damage);
    virtual void AttackParticleEffect();
    bool LastLevelEnemy() const;
    bool MinDistanceSimulation(const engine::RaycastHit& raycastHit) const;
    void AlertEnemiesOnFirstShoot();

    void onStart() override;
    void onUpdate() override { AttackBehaviour(); }

    static void describe(engine::Describe<WeaponAttackSystem>& d);

private:
    // A killing hit withheld for the bullet camera; applied when the camera does not take the shot.
    struct HeldHit {
        engine::Ref<engine::Component> receiver;
        int kind = 0;
        float damage = 0;
        engine::Vector3 dir;
    };
    void holdOrApply(engine::Component& receiver, int kind, float damage, engine::Vector3 dir, bool hold);
    static void apply(engine::Component& receiver, int kind, float damage, engine::Vector3 dir);
    void releaseHeldHits(bool cameraTookLast);
    std::array<HeldHit, 16> m_held;
    size_t m_heldCount = 0;
    int m_shotsSinceTracer = 0;
};

} // namespace game

FIELDOPS_ENUM(game::AttackType, {0, "RayCast"}, {1, "Physics"}, {2, "Throw"});
