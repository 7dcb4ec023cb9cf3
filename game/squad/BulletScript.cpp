/*
 * Flies a pooled bullet by raycasting along each physics step. Fire takes a bullet from its pool,
 * sets damage and shooter and launches it; launch starts the lifetime and makes the first step at
 * once, and onFixedUpdate makes the later ones. A step may turn toward a target, then either moves
 * the bullet or hands the struck collider to handleHit. Flights end in returnToPool, so onEnable
 * has to clear what the previous flight left behind.
 */
#include "game/squad/BulletScript.h"

#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/level/_LevelManager.h"
#include "game/player/PlayerHealth.h"
#include "game/player/common/IHealth.h"

namespace game {

using namespace engine;

namespace {
// A missing level or level manager counts as not riding.
bool playerRidesVehicle(InGameController* level) {
    _LevelManager* manager = level ? level->_levelManager.get() : nullptr;
    return manager && manager->getInVehicle;
}

void spawnEffect(World& world, SceneObject* effect, Vector3 point, Quaternion rotation, float life) {
    if (!effect) return;
    // An effect preset comes from its pool and goes back by itself.
    if (engine::spawnEffect(world, *effect, point, rotation)) return;
    SceneObject& copy = world.spawn(*effect, point, rotation);
    // A plain copy has no pool to return to, so it is destroyed after its life; a life of 0 or
    // less becomes 0.01 s.
    world.destroy(copy, life > 0 ? life : 0.01f);
}
} // namespace

BulletScript* BulletScript::Fire(ObjectPools& pools, std::string_view poolName, Vector3 position,
                                 Quaternion rotation, float damage, SceneObject* shooter) {
    // An unknown pool, no bullet to take or an object without this component all end in nullptr,
    // and no shot is made.
    SceneObject* o = pools.hasPool(poolName) ? pools.take(poolName, position, rotation) : nullptr;
    BulletScript* bullet = o ? o->getComponent<BulletScript>() : nullptr;
    if (!bullet) return nullptr;
    // Damage and shooter must be set before launch, whose first step can already hit. For the same
    // reason the returned bullet may have finished its flight. A null shooter clears the one left
    // from an earlier shot.
    bullet->damage = damage;
    bullet->shooter = shooter ? shooter->ref() : Ref<SceneObject>();
    bullet->launch();
    return bullet;
}

void BulletScript::onCreate() {
    m_level = Ref<InGameController>(InGameController::Instance());
    myTransform = Ref<Transform>(&transform());
    // Squared once so that step can compare distances without a square root; changing
    // minDistToDetonate later has no effect on it.
    minDistToDetonateSqr = minDistToDetonate * minDistToDetonate;
    // With the pool's first bullet, so that no later hit makes an effect copy.
    for (const auto& effect : {hitEffect, missEffect})
        if (const SceneObject* preset = effect.get()) warmEffect(world(), *preset);
}

void BulletScript::onEnable() {
    stopAllRoutines();
    hitDone = false;
    countStartCoroutine = 0;
    m_launched = false;
    m_returnIn = -1;
    if (playerRidesVehicle(m_level.get())) speed = 250;
}

// Works once per enabling, so the lifetime cannot be restarted in mid-flight.
void BulletScript::launch() {
    if (m_launched) return;
    m_launched = true;
    m_returnIn = maxLifeTime;
    step(time().fixedDeltaTime());
}

void BulletScript::onFixedUpdate() {
    // A bullet taken without Fire (from data) flies from its first physics step.
    if (!m_launched) {
        launch();
        // launch has already made this tick's step; going on would move the bullet twice.
        return;
    }
    // Timers, not routines: a routine per bullet would allocate with every shot.
    m_returnIn -= time().fixedDeltaTime();
    // One timer serves two purposes: the flight's lifetime and, after a hit, the delay before
    // release.
    if (m_returnIn <= 0) {
        returnToPool();
        return;
    }
    // After a hit the bullet rests where it struck until the timer runs out.
    if (!hitDone) step(time().fixedDeltaTime());
}

void BulletScript::step(float dt) {
    Transform& t = transform();
    if (Transform* homing = target.get()) {
        const Vector3 to = homing->position() - t.position();
        // A detonation distance of 0 turns this off. Going off near the target shows the effect
        // and releases the bullet without passing through handleHit, so no damage is dealt here.
        if (minDistToDetonateSqr > 0 && to.sqrMagnitude() <= minDistToDetonateSqr) {
            spawnEffect(world(), hitEffect.get(), t.position(), t.rotation(), hitEffectDestroyTime);
            returnToPool();
            return;
        }
        // Closer than 0.0001 units there is no usable direction to look along, so the heading is
        // kept. Otherwise a tracking speed of 5 at 0.02 s closes a tenth of the remaining angle
        // per step.
        if (to.sqrMagnitude() > 1e-8f) {
            targetRotation = Quaternion::lookRotation(to);
            t.setRotation(Quaternion::slerp(t.rotation(), targetRotation, homingTrackingSpeed * dt));
        }
    }
    // The cast covers the whole step, so a fast bullet does not jump thin colliders: 250 units/s
    // at 0.02 s checks 5 units. The heading is read after homing has turned it.
    const float distance = speed * dt;
    const Vector3 forward = t.forward();
    // Nearest hit first, passing over the shooter's own colliders (closest casts allocate nothing).
    SceneObject* own = shooter.get();
    Vector3 from = t.position();
    float left = distance;
    // At most 8 casts per step bounds the work when the shooter has many overlapping colliders.
    for (int tries = 0; tries < 8 && left > 0; ++tries) {
        RaycastHit h;
        if (!Physics::raycast(from, forward, h, left, uint32_t(layerMask))) break;
        Collider* c = h.collider.get();
        if (c && own && c->transform().isChildOf(own->transform())) {
            // The extra 0.01 starts the next cast beyond the surface just found. With 5 units left
            // and an own collider at 0.3, the cast resumes 0.31 further on with 4.69 left.
            const float advance = h.distance + 0.01f;
            from = from + forward * advance;
            left -= advance;
            continue;
        }
        hit = h;
        // Stops at the surface instead of the end of the step.
        t.setPosition(h.point);
        handleHit();
        return;
    }
    t.setPosition(t.position() + forward * distance);
}

void BulletScript::handleHit() {
    ++countStartCoroutine;
    // Set before anything else can return, so onFixedUpdate makes no further step for this flight.
    hitDone = true;
    Collider* struck = hit.collider.get();
    // With no collider left to act on, the bullet waits for its lifetime to release it.
    if (!struck) return;
    SceneObject& o = struck->object();
    // The tag is tested on the struck object itself, not its root. A friendly takes no damage but
    // still gets the effect and the push below.
    if (!o.compareTag(friendlyTag)) {
        // Health usually sits above the collider that was struck, so the root is asked first and
        // the struck object second.
        IHealth* health = struck->transform().root().object().getComponent<IHealth>();
        if (!health) health = o.getComponent<IHealth>();
        if (health) {
            // A static flag, raised before the call so that it is already set when TakeDamage
            // runs.
            PlayerHealth::canDamage = true;
            health->TakeDamage(damage);
        }
        // Sent in addition to TakeDamage, so an object that handles both receives the damage twice
        // over, once by each route.
        if (!damageMethodName.empty()) o.sendMessage(damageMethodName, damage);
    }
    // An empty hitEffectTag selects the miss effect. That one is lifted 0.01 off the surface and
    // faces along the normal, while the hit effect keeps the bullet's rotation.
    if (!hitEffectTag.empty() && o.compareTag(hitEffectTag))
        spawnEffect(world(), hitEffect.get(), hit.point, transform().rotation(), hitEffectDestroyTime);
    else
        spawnEffect(world(), missEffect.get(), hit.point + hit.normal * 0.01f,
                    hit.normal.sqrMagnitude() > 0 ? Quaternion::lookRotation(hit.normal)
                                                  : Quaternion::identity(),
                    missEffectDestroyTime);
    if (Rigidbody* body = hit.rigidbody.get())
        body->AddForceAtPosition(transform().forward() * bulletForce, hit.point, ForceMode::Force);
    // Replaces whatever lifetime was left: a value of 2 keeps the bullet for 2 s more, and 0
    // releases it now.
    if (timeToDestroyAfterHitting > 0)
        m_returnIn = timeToDestroyAfterHitting;
    else
        returnToPool();
}

// Touching a trigger with either tag ends the flight with no damage and no effect.
void BulletScript::onTriggerEnter(Collider& other) {
    if (other.object().compareTag("UnTagged") || other.object().compareTag("Metal")) {
        stopAllRoutines();
        returnToPool();
    }
}

// Releases the object for reuse instead of destroying it, which is why per-flight state must be
// reset on enabling.
void BulletScript::returnToPool() {
    world().system<ObjectPools>().release(object());
}

void BulletScript::describe(Describe<BulletScript>& d) {
    using B = BulletScript;
    // hitDone and countStartCoroutine are exposed here too, but onEnable overwrites them, so
    // values set before then do not last.
    d.field("damageMethodName", &B::damageMethodName)
        .field("speed", &B::speed)
        .field("layerMask", &B::layerMask)
        .field("maxLifeTime", &B::maxLifeTime)
        .field("damage", &B::damage)
        .field("bulletForce", &B::bulletForce)
        .field("hitEffect", &B::hitEffect)
        .field("hitEffectDestroyTime", &B::hitEffectDestroyTime)
        .field("hitEffectTag", &B::hitEffectTag)
        .field("missEffect", &B::missEffect)
        .field("missEffectDestroyTime", &B::missEffectDestroyTime)
        .field("timeToDestroyAfterHitting", &B::timeToDestroyAfterHitting)
        .field("target", &B::target)
        .field("homingTrackingSpeed", &B::homingTrackingSpeed)
        .field("minDistToDetonate", &B::minDistToDetonate)
        .field("friendlyTag", &B::friendlyTag)
        .field("countStartCoroutine", &B::countStartCoroutine)
        .field("hitDone", &B::hitDone)
        .field("shooter", &B::shooter);
}

FIELDOPS_COMPONENT(BulletScript);

} // namespace game
