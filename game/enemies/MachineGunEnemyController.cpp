/*
 * Drives a machine gunner from two callbacks. The fixed step scans for a visible player, turns the
 * body a fraction towards him and fires when the shot timer allows; the late update lights the
 * muzzle flash and puts it out again. The two meet in mFlashState and shootStartTime, which each
 * bullet sets and the flash logic reads. onCreate makes the sound sources that shots need to be
 * heard, and onStart seeds the last-frame rotations that turning continues from.
 */
#include "game/enemies/MachineGunEnemyController.h"

#include <cmath>

#include "engine/core/Random.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/squad/BulletScript.h"

namespace game {

using namespace engine;

namespace {
// Shots take these sources in turn, so one is used again after twelve bullets, about 2.4 s at one
// bullet every 0.2 s.
constexpr int kFireSources = 12;

float signedAngle(float a) {
    // Gives the signed angle that symmetric limits need: 350 becomes -10 and passes a limit of 15,
    // where 350 itself would be clamped to 15.
    return a > 180 ? a - 360 : a;
}

// The world rotation that turns `sight`'s forward onto the target, applied on top of `body` and
// limited per axis in `body`'s local angles.
Quaternion aimRotation(Transform& body, const Transform& sight, Vector3 targetPos, Vector3 limits) {
    const Vector3 toTarget = targetPos - sight.position();
    // A target closer than 0.0001 gives no usable direction, so the present rotation is kept.
    if (toTarget.sqrMagnitude() < 1e-8f) return body.rotation();
    const Quaternion turn = Quaternion::fromToRotation(sight.forward(), toTarget);
    const Quaternion world = turn * body.rotation();
    const Transform* parent = body.parent();
    // The limits count from the parent's orientation, so the world rotation is taken into its
    // frame, clamped there and taken back: with a limit of 90, a local yaw of 120 ends at 90.
    const Quaternion local = parent ? Quaternion::inverse(parent->rotation()) * world : world;
    Vector3 e = local.eulerAngles();
    e = Vector3(mathf::clamp(signedAngle(e.x), -limits.x, limits.x),
                mathf::clamp(signedAngle(e.y), -limits.y, limits.y),
                mathf::clamp(signedAngle(e.z), -limits.z, limits.z));
    const Quaternion limited = Quaternion::euler(e);
    return parent ? parent->rotation() * limited : limited;
}
} // namespace

float MachineGunEnemyController::now() const {
    return float(time().time());
}

void MachineGunEnemyController::onCreate() {
    checkRate = rng().range(0.8f, 1.2f);
    fireSoundSource.clear();
    for (int i = 0; i < kFireSources; ++i) {
        auto& source = object().addComponent<AudioSource>();
        source.playOnAwake = false;
        source.spatialBlend = 0.25f;
        source.volume = 0.9f;
        source.rolloffMode = RolloffMode::Linear;
        fireSoundSource.push_back(Ref<AudioSource>(&source));
    }
    // Puts the last shot far enough back for the flash to start dark: at time 0 with fireRate 0.2
    // its age is 0.4, past the 0.066 limit in onLateUpdate.
    shootStartTime = -2 * fireRate;
}

void MachineGunEnemyController::onStart() {
    if (!rb) rb = Ref<Rigidbody>(getComponent<Rigidbody>());
    if (!navMeshObstacle) navMeshObstacle = Ref<NavMeshObstacle>(getComponent<NavMeshObstacle>());
    // Without these seeds the first slerp would start from the default rotation and the body would
    // jump.
    spineRotationLastFrame = transform().rotation();
    if (Transform* p = charParentTransform.get()) parentRotationLastFrame = p->rotation();
    if (const SceneObject* preset = muzzleEffect.get()) warmEffect(world(), *preset);
}

void MachineGunEnemyController::onFixedUpdate() {
    // The scan comes first, so when it falls back to idle no turn or shot follows in the same
    // step. Firing does not wait for the turn to finish.
    detectionCheck();
    if (enemyState == EnemyState::detected && target) {
        RotateTowardTarget();
        if (now() > nextAttack) {
            // Counted from now and not from the old deadline, so a pause does not bring a run of
            // catch-up shots.
            nextAttack = now() + fireRate;
            fireBullet();
        }
    }
}

void MachineGunEnemyController::detectionCheck() {
    Transform* sight = enemySightTransform.get();
    if (!sight || now() <= nextCheck) return;
    nextCheck = now() + checkRate;
    const Vector3 eye = sight->position();
    Physics::overlapSphere(eye, detectionRange, m_found, uint32_t(playerLayer));
    if (m_found.empty()) {
        enemyState = EnemyState::idle;
        return;
    }
    for (Collider* c : m_found) {
        if (!c->object().compareTag("Player")) continue;
        Transform& candidate = c->transform();
        // The first thing the line meets on sightLayer must be the candidate's own transform, so
        // the mask has to include the player's layer as well as whatever can hide him. The first
        // visible candidate wins.
        const bool seen = Physics::linecast(eye, candidate.position(), hit, uint32_t(sightLayer)) &&
                          hit.transform.get() == &candidate;
        if (seen) {
            enemyState = EnemyState::detected;
            target = Ref<Transform>(&candidate);
            return;
        }
        enemyState = EnemyState::idle;
    }
}

void MachineGunEnemyController::RotateTowardTarget() {
    Transform* sight = enemySightTransform.get();
    Transform* aim = target.get();
    if (!sight || !aim) return;
    targetRot = aimRotation(transform(), *sight, aim->position(), maximumRotationAngles);
    tempSpineLocalEulerAngles = targetRot.eulerAngles();
    // Blends from the stored rotation and not from the transform's, so a change made elsewhere in
    // between is overwritten. A 0.02 s step at speed 2 covers 4 percent of the remaining angle.
    spineRotationLastFrame = Quaternion::slerp(spineRotationLastFrame, targetRot,
                                               time().fixedDeltaTime() * rotateTowardTargetSpeed);
    transform().setRotation(spineRotationLastFrame);
}

void MachineGunEnemyController::FixParentRotation() {
    Transform* sight = enemySightTransform.get();
    Transform* aim = target.get();
    Transform* body = charParentTransform.get();
    if (!sight || !aim || !body) return;
    targetParentRot = aimRotation(*body, *sight, aim->position(), maxParentRotationAngles);
    tempParentLocalEulerAngles = targetParentRot.eulerAngles();
    parentRotationLastFrame = Quaternion::slerp(parentRotationLastFrame, targetParentRot,
                                                time().fixedDeltaTime() * rotateTowardTargetSpeed);
    body->setRotation(parentRotationLastFrame);
}

// Fires at once and leaves nextAttack alone, so these shots come on top of the timed ones.
void MachineGunEnemyController::StartShootingAtTheEnemy() {
    fireBullet();
}

void MachineGunEnemyController::fireBullet() {
    Transform* sight = enemySightTransform.get();
    if (!sight) return;
    auto& pools = world().system<ObjectPools>();
    for (int i = 0; i < bulletsPerShot; ++i) {
        const Quaternion base = Quaternion::lookRotation(sight->forward());
        // One draw a statement: the order of function arguments differs between compilers.
        const float dx = rng().range(-bulletInaccuracy, bulletInaccuracy);
        const float dy = rng().range(-bulletInaccuracy, bulletInaccuracy);
        const Quaternion deviation = Quaternion::euler(dx, dy, 0);
        // Multiplied on the right, the deviation tilts around the axes of the aim direction: by
        // default up to 1.5 degrees each in pitch and yaw, wherever the gun points.
        fireRotation = base * deviation;
        BulletScript::Fire(pools, "Bullet_MachineGun2", sight->position(), fireRotation, attachDamage,
                           &transform().root().object());
        playFireSound();
        if (SceneObject* preset = muzzleEffect.get())
            spawnEffect(world(), *preset, sight->position(), fireRotation, sight);
        mFlashState = true;
        shootStartTime = now();
    }
}

void MachineGunEnemyController::playFireSound() {
    if (fireSoundSource.empty()) return;
    // The index stands one past the end after the last source and wraps here; the test also
    // catches an out-of-range value set through describe.
    if (audioSourceIndex >= int(fireSoundSource.size()) || audioSourceIndex < 0) audioSourceIndex = 0;
    AudioSource* source = fireSoundSource[size_t(audioSourceIndex)].get();
    ++audioSourceIndex;
    const int clips = std::min<int>(3, int(machineGunSound.size()));
    if (!source || clips == 0) return;
    source->playOneShot(machineGunSound[size_t(rng().range(0, clips))]);
}

void MachineGunEnemyController::onLateUpdate() {
    MeshRenderer* flash = muzzleFlash.get();
    if (!flash) return;
    if (InGameController* level = InGameController::Instance())
        if (level->isMissionComplete || level->isGameOver) return;
    // A shot switches the flash on once, and it stays lit for about a third of the shot interval,
    // 0.066 s at fireRate 0.2.
    if (now() - shootStartTime < 0.33f * fireRate) {
        if (mFlashState) {
            flash->setEnabled(true);
            mFlashState = false;
        }
    } else {
        flash->setEnabled(false);
    }
}

void MachineGunEnemyController::onDisable() {
    // onLateUpdate no longer runs on a disabled component, so a flash lit at that moment would
    // stay on.
    if (MeshRenderer* flash = muzzleFlash.get()) flash->setEnabled(false);
    stopAllRoutines();
}

// Applies no force itself: it lets gravity and outside forces move the body, and switches the
// navigation obstacle on.
void MachineGunEnemyController::AddForceToGunAfterExplosion() {
    if (Rigidbody* body = rb.get()) {
        body->useGravity = true;
        body->isKinematic = false;
    }
    if (NavMeshObstacle* o = navMeshObstacle.get()) o->setEnabled(true);
}

void MachineGunEnemyController::describe(Describe<MachineGunEnemyController>& d) {
    using C = MachineGunEnemyController;
    d.field("enemyState", &C::enemyState)
        .field("enemySightTransform", &C::enemySightTransform)
        .field("detectionRange", &C::detectionRange)
        .field("playerLayer", &C::playerLayer)
        .field("sightLayer", &C::sightLayer)
        .field("checkRate", &C::checkRate)
        .field("nextCheck", &C::nextCheck)
        .field("target", &C::target)
        .field("rotateTowardTargetSpeed", &C::rotateTowardTargetSpeed)
        .field("machineGunSound", &C::machineGunSound)
        .field("nextAttack", &C::nextAttack)
        .field("fireRate", &C::fireRate)
        .field("bulletsPerShot", &C::bulletsPerShot)
        .field("bulletInaccuracy", &C::bulletInaccuracy)
        .field("attachDamage", &C::attachDamage)
        .field("muzzleFlash", &C::muzzleFlash)
        .field("muzzleEffect", &C::muzzleEffect)
        .field("fireSoundSource", &C::fireSoundSource)
        .field("fireRotation", &C::fireRotation)
        .field("shootStartTime", &C::shootStartTime)
        .field("mFlashState", &C::mFlashState)
        .field("maximumRotationAngles", &C::maximumRotationAngles)
        .field("charParentTransform", &C::charParentTransform)
        .field("maxParentRotationAngles", &C::maxParentRotationAngles)
        .field("audioSourceIndex", &C::audioSourceIndex)
        .field("rb", &C::rb)
        .field("navMeshObstacle", &C::navMeshObstacle)
        .op("RotateTowardTarget", &C::RotateTowardTarget)
        .op("FixParentRotation", &C::FixParentRotation)
        .op("StartShootingAtTheEnemy", &C::StartShootingAtTheEnemy)
        .op("AddForceToGunAfterExplosion", &C::AddForceToGunAfterExplosion)
        .op("PlayStandAnimation", &C::PlayStandAnimation);
}

FIELDOPS_COMPONENT(MachineGunEnemyController);

} // namespace game
