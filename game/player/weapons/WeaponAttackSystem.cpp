/*
 * Drives a weapon's firing. Each AttackBehaviour call looks for a target ahead, decides whether to
 * fire, click empty or wait, and starts a ray, projectile or throw attack. A ray attack sends each
 * hit to SendDamage, which calls the receivers but may withhold a killing hit for the bullet
 * camera; releaseHeldHits settles those once all pellets are done. isAttack blocks further shots
 * until Delay has counted the interval down. SpreadSystem turns the attack point before the shot
 * and kicks the camera after it.
 */
#include "game/player/weapons/WeaponAttackSystem.h"

#include <algorithm>

#include "engine/core/Random.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "game/input/UInput.h"
#include "game/player/FPController.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/DamageReceivers.h"
#include "game/player/weapons/HitDispatch.h"
#include "game/player/weapons/PhysicsBullet.h"
#include "game/player/weapons/WeaponHit.h"
#include "game/player/weapons/WeaponLinks.h"
#include "game/player/weapons/WeaponReloadSystem.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(WeaponAttackSystem);

// Static, so all weapons share it; each AttackBehaviour call overwrites it.
bool WeaponAttackSystem::targetDetected = false;
// Grows by one for each ray hit on something that can take damage, however many receivers it
// carries.
unsigned WeaponAttackSystem::damagingHits = 0;

namespace {
// Remembers which interface a withheld hit came through, since HeldHit stores its receiver as a
// plain Component.
enum HeldKind { kSquadHitBox, kHeliController, kGenericHitBox };

template <class R>
R* receiverOn(SceneObject& o) {
    return o.getComponent<R>();
}

// Pitch and yaw are drawn independently: a variance of 3 gives each a value from -3 to 3 degrees.
// Separate statements keep the order of the draws fixed.
Quaternion coneRotation(float variance) {
    const float a = rng().range(-variance, variance);
    const float b = rng().range(-variance, variance);
    return Quaternion::euler(a, b, 0);
}

// On the root object when it has one, else on the nearest ancestor.
FPController* firstPersonController(Transform& from) {
    if (auto* c = from.root().object().getComponent<FPController>()) return c;
    return from.object().getComponentInParent<FPController>();
}
} // namespace

void WeaponAttackSystem::describe(Describe<WeaponAttackSystem>& d) {
    d.field("fireReference", &WeaponAttackSystem::fireReference)
        .field("attackType", &WeaponAttackSystem::attackType)
        .field("attackPoint", &WeaponAttackSystem::attackPoint)
        .field("bullet", &WeaponAttackSystem::bullet)
        .field("rayBullet", &WeaponAttackSystem::rayBullet)
        .field("delay", &WeaponAttackSystem::delay)
        .field("attackImpulse", &WeaponAttackSystem::attackImpulse)
        .field("attackRange", &WeaponAttackSystem::attackRange)
        .field("attackSound", &WeaponAttackSystem::attackSound)
        .field("emptySound", &WeaponAttackSystem::emptySound)
        .field("muzzleFlash", &WeaponAttackSystem::muzzleFlash)
        .field("cartridgeEjection", &WeaponAttackSystem::cartridgeEjection)
        .field("muzzleEffect", &WeaponAttackSystem::muzzleEffect)
        .field("tracer", &WeaponAttackSystem::tracer)
        .field("tracerEvery", &WeaponAttackSystem::tracerEvery)
        .field("spreadSystem", &WeaponAttackSystem::spreadSystem)
        .field("isAttack", &WeaponAttackSystem::isAttack)
        .field("s_Delay", &WeaponAttackSystem::s_Delay)
        .field("rayShotDistance", &WeaponAttackSystem::rayShotDistance)
        .field("canPlayBulletSimulation", &WeaponAttackSystem::canPlayBulletSimulation)
        .field("isAlertedOnFirstShoot", &WeaponAttackSystem::isAlertedOnFirstShoot)
        .op("AttackBehaviour", &WeaponAttackSystem::AttackBehaviour)
        .op("RayCastAttack", &WeaponAttackSystem::RayCastAttack)
        .op("PhysicsAttack", &WeaponAttackSystem::PhysicsAttack)
        .op("ThrowAttack", &WeaponAttackSystem::ThrowAttack)
        .op("Delay", &WeaponAttackSystem::Delay)
        .op("AttackParticleEffect", &WeaponAttackSystem::AttackParticleEffect)
        .op("AlertEnemiesOnFirstShoot", &WeaponAttackSystem::AlertEnemiesOnFirstShoot)
        .op("LastLevelEnemy", &WeaponAttackSystem::LastLevelEnemy);
}

// Uses the target found by the latest AttackBehaviour ray, so that ray has to be cast first.
bool WeaponAttackSystem::ShootAutoFire() {
    return targetDetected && links::autoFireOn();
}

void WeaponAttackSystem::onStart() {
    // Without a mask from the links, rayMask keeps the value it had.
    if (auto mask = links::weaponLayerMask()) rayMask = *mask;
    audioSource = getComponent<AudioSource>();
    weaponReloadSystem = getComponent<WeaponReloadSystem>();
    weaponAnimationSystem = getComponent<WeaponAnimationSystem>();
    // Taken from the template, not from a spawned copy; PhysicsAttack reads the projectile count
    // and variance from it.
    if (attackType == AttackType::Physics && bullet)
        physicsBullet = bullet->object().getComponent<PhysicsBullet>();
    // Without a controller the spread system gets no camera from here, and DoSpread returns early
    // when it has none.
    if (FPController* fp = firstPersonController(transform())) spreadSystem.Init(fp->GetCamTransform(), fp);
    // delay itself is counted down, so the configured interval is saved here to restore it after
    // each shot.
    s_Delay = delay;
    Camera* main = Camera::main();
    // Range of the target-detection ray: as far as the main camera sees, or 200 without one. Shots
    // use attackRange instead.
    rayShotDistance = main ? main->farClipPlane : 200;
    // Done at start so the shared effects are prepared before the first shot asks for them.
    if (const SceneObject* preset = muzzleEffect.get()) warmEffect(world(), *preset);
    if (const SceneObject* preset = tracer.get()) warmEffect(world(), *preset);
    if (const RayBullet* ammo = rayBullet.get()) WeaponHit::Warm(ammo->bulletHitEffects);
}

// Meant to be called once per frame: it reads the fire button's state and advances the shot
// interval by one frame's time.
void WeaponAttackSystem::AttackBehaviour() {
    Transform* point = attackPoint.get();
    if (point) {
        // Only an object tagged "HitBox" counts as a target; a wall in front of it is hit first
        // and clears the flag, provided rayMask includes the wall.
        targetDetected =
            Physics::raycast(point->position(), point->forward(), raycastHit2, rayShotDistance, rayMask) &&
            raycastHit2.collider && raycastHit2.collider->object().compareTag("HitBox");
    } else {
        targetDetected = false;
    }
    WeaponReloadSystem* reload = weaponReloadSystem.get();
    // A weapon without a reload component counts as having no rounds, so it can only make the
    // empty sound.
    const int bullets = reload ? reload->bulletCount : 0;
    const bool reloading = reload && reload->IsReloading();
    const bool autoFire = ShootAutoFire();
    // Holding the button keeps firing, one shot per interval, while the empty branch below needs a
    // fresh press or auto-fire.
    if ((UInput::GetButton("Fire") || autoFire) && !isAttack && bullets >= 1 && !reloading) {
        AlertEnemiesOnFirstShoot();
        // Must come before the attack, which shoots along the attack point's forward axis.
        if (point) spreadSystem.DoBulletSpread(*point, weaponAnimationSystem.get());
        if (attackSound && audioSource) audioSource->playOneShot(attackSound);
        switch (attackType) {
        case AttackType::Throw:
            // For thrown weapons attackRange is the wait in seconds before the throw, not a
            // distance.
            startRoutine(ThrowAttack(attackRange));
            break;
        case AttackType::RayCast:
            RayCastAttack();
            break;
        case AttackType::Physics:
            PhysicsAttack();
            break;
        }
        // One round per shot whatever the pellet count: 30 of 30 becomes 29. A count far above the
        // maximum, say 40 of 30, drops to 30.
        if (reload) reload->BulletCount(std::min(reload->maxBulletCount, reload->bulletCount - 1));
        AttackParticleEffect();
        spreadSystem.DoSpread();
        isAttack = true;
    } else if ((UInput::GetButtonDown("Fire") || autoFire) && !isAttack && bullets <= 0 && !reloading) {
        if (emptySound && audioSource) audioSource->playOneShot(emptySound);
        // The empty click uses the same interval, so auto-fire does not repeat it every frame.
        isAttack = true;
    }
    Delay();
}

// Runs in the firing call too, so that frame already counts. With a delay of 0.1 and frames of
// 0.016 the seventh call reaches zero (0.1 - 0.112) and the eighth can fire. The overshoot is
// dropped, not carried into the next interval.
void WeaponAttackSystem::Delay() {
    if (!isAttack) return;
    delay -= time().deltaTime();
    if (delay <= 0) {
        isAttack = false;
        delay = s_Delay;
    }
}

// Casts one ray per pellet. Damage is sent while the loop runs, but killing hits may be withheld
// until the last pellet is through, because only then is it known whether the bullet camera takes
// over.
void WeaponAttackSystem::RayCastAttack() {
    Transform* point = attackPoint.get();
    const RayBullet* ammo = rayBullet.get();
    if (!point || !ammo) return;
    m_heldCount = 0;
    const bool pellets = ammo->numberbullet > 1;
    RaycastHit hit;
    // With tracerEvery at 3 the counter goes 1, 2, 3, so every third shot is traced and the count
    // restarts. Shots without a tracer preset are not counted.
    const bool traced = tracer && tracerEvery > 0 && ++m_shotsSinceTracer >= tracerEvery;
    if (traced) m_shotsSinceTracer = 0;
    for (int i = 0; i < ammo->numberbullet; ++i) {
        // Replaces the rotation DoBulletSpread set, so a multi-pellet shot is spread by its
        // ammunition's variance alone.
        if (pellets) point->setLocalRotation(coneRotation(ammo->variance));
        const Vector3 forward = point->forward();
        const bool struck = Physics::raycast(point->position(), forward, hit, attackRange);
        // The round is seen leaving the muzzle toward where the ray ends.
        if (traced && i == 0) {
            Transform* muzzle = fireReference.get();
            if (!muzzle) muzzle = point;
            spawnTracer(world(), *tracer, muzzle->position(),
                        struck ? hit.point : point->position() + forward * attackRange);
        }
        if (!struck) continue;
        WeaponHit::OnRay(ammo->bulletHitEffects, hit, audioSource.get());
        SendDamage(hit, ammo->damage);
        // Fetched after the damage, which may have destroyed the body.
        if (Rigidbody* body = hit.rigidbody.get())
            body->AddForceAtPosition(forward * attackImpulse, hit.point);
    }
    // Undoes the last pellet's rotation, so the attack point looks straight ahead again.
    if (pellets) point->setLocalRotation(Quaternion::identity());
    // canPlayBulletSimulation holds the verdict of the last receiver that set it, so a later
    // pellet can overrule an earlier one.
    const bool fire = fireReference && canPlayBulletSimulation && links::bulletCameraPresent();
    // Comes before the camera starts, so the other withheld hits have landed by then.
    releaseHeldHits(fire);
    if (fire) {
        // Cleared so that a later shot that hits nothing does not start the camera again.
        canPlayBulletSimulation = false;
        links::fireBullet(*fireReference);
    }
}

void WeaponAttackSystem::PhysicsAttack() {
    Transform* point = attackPoint.get();
    Transform* original = bullet.get();
    if (!point || !original) return;
    const PhysicsBullet* pb = physicsBullet.get();
    // A projectile without a PhysicsBullet component is fired once. A count above 1 therefore
    // implies pb is set, which the variance read below relies on.
    const int count = pb ? pb->numberBullet : 1;
    for (int i = 0; i < count; ++i) {
        if (count > 1) point->setLocalRotation(coneRotation(pb->variance));
        SceneObject& copy = world().spawn(original->object(), point->position(), point->rotation());
        if (auto* body = copy.getComponent<Rigidbody>())
            body->AddForce(point->forward() * attackImpulse, ForceMode::Impulse);
    }
    if (count > 1) point->setLocalRotation(Quaternion::identity());
}

Routine WeaponAttackSystem::ThrowAttack(float seconds) {
    co_await wait(seconds);
    // Looked up after the wait, since the weapon's parts or the projectile template may be gone by
    // then.
    Transform* point = attackPoint.get();
    Transform* original = bullet.get();
    if (!point || !original) co_return;
    SceneObject& copy = world().spawn(original->object(), point->position(), point->rotation());
    if (auto* body = copy.getComponent<Rigidbody>())
        body->AddForce(point->forward() * attackImpulse, ForceMode::Impulse);
}

void WeaponAttackSystem::AttackParticleEffect() {
    if (ParticleSystem* p = muzzleFlash.get()) p->play();
    if (ParticleSystem* p = cartridgeEjection.get()) p->play();
    if (SceneObject* preset = muzzleEffect.get()) {
        Transform* muzzle = fireReference.get();
        if (!muzzle) muzzle = attackPoint.get();
        if (muzzle) spawnEffect(world(), *preset, muzzle->position(), muzzle->rotation(), muzzle);
    }
}

void WeaponAttackSystem::AlertEnemiesOnFirstShoot() {
    if (isAlertedOnFirstShoot) return;
    // Set before the call, so enemies are alerted once and later shots return at the top.
    isAlertedOnFirstShoot = true;
    links::alertAllEnemies();
}

bool WeaponAttackSystem::LastLevelEnemy() const {
    // When the links cannot tell, the answer is no and hits are dealt at once.
    return links::lastLevelEnemy().value_or(false);
}

bool WeaponAttackSystem::MinDistanceSimulation(const RaycastHit& hit) const {
    // Without a fire reference or a bullet camera there is nothing to measure against: no.
    Transform* from = fireReference.get();
    auto minimum = links::bulletTimeMinDistance();
    if (!from || !minimum) return false;
    // Strictly farther: with a minimum of 10, a hit at 12 passes and one at exactly 10 does not.
    return Vector3::distance(from->position(), hit.point) > *minimum;
}

// Turns the stored Component back into the interface named by kind and deals the damage.
void WeaponAttackSystem::apply(Component& receiver, int kind, float d, Vector3 dir) {
    switch (kind) {
    case kSquadHitBox:
        if (auto* r = dynamic_cast<SquadHitBoxReceiver*>(&receiver)) r->ApplyDamage(d, dir);
        break;
    case kHeliController:
        if (auto* r = dynamic_cast<HeliControllerReceiver*>(&receiver)) r->ApplyDamage(d, dir);
        break;
    case kGenericHitBox:
        if (auto* r = dynamic_cast<GenericHitBoxReceiver*>(&receiver)) r->ApplyDamage(d, dir);
        break;
    }
}

void WeaponAttackSystem::holdOrApply(Component& receiver, int kind, float d, Vector3 dir, bool hold) {
    if (hold && m_heldCount < m_held.size()) {
        // Kept as a Ref, so a receiver destroyed before the release is skipped instead of called.
        m_held[m_heldCount++] = HeldHit{Ref<Component>(&receiver), kind, d, dir};
        return;
    }
    if (hold) canPlayBulletSimulation = false; // no room to withhold it: dealt now
    apply(receiver, kind, d, dir);
}

void WeaponAttackSystem::releaseHeldHits(bool cameraTakesLast) {
    // The bullet camera delivers the last withheld kill; every other withheld hit is dealt now.
    const size_t keep = cameraTakesLast && m_heldCount > 0 ? 1 : 0;
    // With three hits withheld and the camera taking over, keep is 1 and entries 0 and 1 are
    // dealt; without the camera all three are.
    for (size_t i = 0; i + keep < m_heldCount; ++i)
        if (Component* r = m_held[i].receiver.get())
            apply(*r, m_held[i].kind, m_held[i].damage, m_held[i].dir);
    m_heldCount = 0;
}

// Asks for each kind of receiver in turn, so an object with several is damaged through each of
// them. Three kinds can withhold the hit; the others are always called at once.
void WeaponAttackSystem::SendDamage(const RaycastHit& hit, int damage) {
    Transform* struck = hit.transform.get();
    if (!struck) return;
    SceneObject& o = struck->object();
    const float d = float(damage);
    const Vector3 forward = struck->forward(), position = struck->position();
    if (receiverOn<SquadHitBoxReceiver>(o) || receiverOn<GenericHealthReceiver>(o) ||
        receiverOn<LocationDamageReceiver>(o) || receiverOn<HeliControllerReceiver>(o) ||
        receiverOn<DroneReceiver>(o) || receiverOn<GenericHitBoxReceiver>(o) || rootHealth(*struck))
        ++damagingHits;
    // 1. Squad AI hit box: the bullet camera is considered only for the level's last enemy.
    if (auto* box = receiverOn<SquadHitBoxReceiver>(o)) {
        // The receiver interface does not derive from Component, so a cast across the object is
        // needed to store it as one.
        Component& c = *dynamic_cast<Component*>(box);
        if (!LastLevelEnemy()) {
            canPlayBulletSimulation = false;
            box->ApplyDamage(d, forward);
        } else {
            // Asked before any damage is dealt: only a hit that would bring health to zero, from
            // far enough away, is withheld.
            canPlayBulletSimulation = box->IsHealthAfterDamageGetsZero(d);
            if (canPlayBulletSimulation && !MinDistanceSimulation(hit)) canPlayBulletSimulation = false;
            holdOrApply(c, kSquadHitBox, d, forward, canPlayBulletSimulation);
        }
    }
    if (auto* r = receiverOn<GenericHealthReceiver>(o)) r->ApplyDamage(d);
    if (auto* r = receiverOn<LocationDamageReceiver>(o)) r->ApplyDamage(d, forward, position, true, false);
    if (auto* heli = receiverOn<HeliControllerReceiver>(o)) {
        // Overwrites whatever the squad hit box decided. The distance is measured only when the
        // hit would kill.
        canPlayBulletSimulation = heli->IsHealthAfterDamageGetsZero(d) && MinDistanceSimulation(hit);
        holdOrApply(*dynamic_cast<Component*>(heli), kHeliController, d, forward, canPlayBulletSimulation);
    }
    if (auto* r = receiverOn<DroneReceiver>(o)) r->ApplyDamage(d, position);
    if (auto* box = receiverOn<GenericHitBoxReceiver>(o)) {
        canPlayBulletSimulation = box->IsHealthAfterDamageGetsZero(d) && MinDistanceSimulation(hit);
        holdOrApply(*dynamic_cast<Component*>(box), kGenericHitBox, d, forward, canPlayBulletSimulation);
    }
    // A ray gives the root's health holder the full damage, where dispatchProjectileHit gives a
    // tenth.
    if (IHealth* h = rootHealth(*struck)) h->TakeDamage(d);
}

void SpreadSystem::Init(Transform* camera, FPController* mouseLookOwner) {
    fpsCamera = camera;
    mouseLook = mouseLookOwner;
}

// Picks the spread by the name of the animation state being played. Without a matching entry the
// attack point keeps its rotation; if several match, the last one decides.
void SpreadSystem::DoBulletSpread(Transform& attackPoint, const WeaponAnimationSystem* weaponAnimation) {
    if (!weaponAnimation) return;
    const std::string& active = weaponAnimation->ActiveState();
    for (const BulletSpreadParam& p : bulletSpreadParams)
        if (p.state == active) {
            // One draw a statement: the order of function arguments differs between compilers.
            const float x = rng().range(p.minX, p.maxX);
            const float y = rng().range(p.minY, p.maxY);
            attackPoint.setLocalRotation(Quaternion::euler(x, y, 0));
        }
}

void SpreadSystem::DoSpread() {
    Transform* camera = fpsCamera.get();
    World* world = World::current();
    if (!camera || !world) return;
    const float dt = world->time().deltaTime();
    const Quaternion q = camera->localRotation();
    // Shifts raw quaternion components, not angles. With q.z at 0, amplitudeZmin 0.01 and
    // amplitudeZmax 0.02, z is drawn between -0.01 and 0.02.
    const Quaternion kicked(q.x - amplitudeX, q.y, rng().range(q.z - amplitudeZmin, q.z + amplitudeZmax),
                            q.w);
    // Goes only part of the way to the kicked rotation: a force of 10 and a frame of 0.016 give
    // 0.16 of it.
    camera->setLocalRotation(Quaternion::slerp(q, kicked, force * dt));
    // Unless locked, the mouse look's target moves as well: a speed of 2 over a 0.016 frame lowers
    // its x component by 0.032 per shot.
    if (!lockCamera)
        if (FPController* owner = mouseLook.get()) owner->m_MouseLook.m_CameraTargetRot.x -= speed * dt;
}

} // namespace game
