/*
 * Drives an enemy from sight to movement, attack and death. Each frame AIBehaviour takes the first
 * existing target its field of view reports and chooses by distance between backing off, standing
 * and chasing, or patrols when nobody is in sight. PatrolSystem and AIAttack are helpers set up in
 * onStart(), which keep their own waypoint index and countdowns. AIAnimatorHandler turns the
 * agent's planned position into animation speeds and moves the object there unless root motion is
 * on. Death switches the agent off, which also stops the handler, leaving the body to the ragdoll.
 */
#include "game/enemies/AIBehaviour.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/enemies/AIFieldOfView.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/KillReport.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/WeaponHit.h"

namespace game {

using namespace engine;

namespace {
Vector3 flat(Vector3 v) {
    return Vector3(v.x, 0, v.z);
}
} // namespace

void PatrolSystem::Init(Transform* owner, NavMeshAgent* agent) {
    transform = Ref<Transform>(owner);
    navMeshAgent = Ref<NavMeshAgent>(agent);
    if (points.empty()) return;
    point = patrolType == PatrolType::Sequential ? 0 : rng().range(0, int(points.size()));
}

void PatrolSystem::PatrolHandler() {
    Transform* owner = transform.get();
    if (!owner || points.empty()) return;
    if (point < 0 || point >= int(points.size())) point = 0;
    Transform* current = points[size_t(point)].get();
    if (!current) {
        // A destroyed waypoint is passed over, one per call; with 3 points, index 2 wraps to 0.
        point = (point + 1) % int(points.size());
        return;
    }
    // The call that finds the enemy arrived only picks the next point; the agent gets its
    // destination on a later call, repeated until it arrives.
    if (Vector3::distance(owner->position(), current->position()) <= updatePointDistance) {
        point = patrolType == PatrolType::Random ? rng().range(0, int(points.size()))
                                                 : (point + 1) % int(points.size());
    } else if (NavMeshAgent* agent = navMeshAgent.get()) {
        agent->SetDestination(current->position());
    }
}

void AIAttack::Init(AudioSource* source) {
    audioSource = Ref<AudioSource>(source);
    // The countdowns start full, so the first attack comes one whole delay after attacking begins.
    s_Delay[0] = shoot.delay;
    s_Delay[1] = melee.delay;
    if (World* world = World::current())
        if (const SceneObject* preset = muzzleEffect.get()) warmEffect(*world, *preset);
    for (const Attack* a : {&shoot, &melee})
        if (const RayBullet* ammo = a->rayBullet.get()) WeaponHit::Warm(ammo->bulletHitEffects);
}

void AIAttack::Shoot(Vector3 point) {
    fire(shoot, shoot.delay, s_Delay[0], point, true);
}

void AIAttack::Impact(Vector3 point) {
    fire(melee, melee.delay, s_Delay[1], point, false);
}

void AIAttack::fire(Attack& a, float& countdown, float configured, Vector3 point, bool spread) {
    World* world = World::current();
    Transform* from = attackPoint.get();
    if (!world || !from) return;
    // Time runs only in frames that call this, so the countdown pauses while no target is in
    // range.
    countdown -= world->time().deltaTime();
    if (countdown > 0) return;
    // The overshoot is dropped: with a delay of 0.5, a countdown of -0.02 restarts at 0.5, not
    // 0.48, and one call makes at most one attack.
    countdown = configured;
    AudioSource* source = audioSource.get();
    if (source && a.attackSound.clip) source->playOneShot(a.attackSound);
    const RayBullet* ammo = a.rayBullet.get();
    const int pellets = ammo && spread ? std::max(ammo->numberbullet, 1) : 1;
    const float damage = ammo ? float(ammo->damage) : 0.0f;
    for (int i = 0; i < pellets; ++i) {
        if (pellets > 1) {
            // One draw a statement: the order of function arguments differs between compilers.
            const float x = rng().range(-ammo->variance, ammo->variance);
            const float y = rng().range(-ammo->variance, ammo->variance);
            from->setLocalRotation(Quaternion::euler(x, y, 0));
        }
        const Vector3 dir = point - from->position();
        // The attack point is practically on the target, so there is no direction to normalise;
        // this ray is dropped, but the effects after the loop still play.
        if (dir.sqrMagnitude() < 1e-8f) continue;
        RaycastHit hit;
        if (!Physics::raycast(from->position(), dir.normalized(), hit, a.attackRange)) continue;
        if (ammo) WeaponHit::OnRay(ammo->bulletHitEffects, hit, source);
        // The transform that was hit may be a limb, so health is looked for on the root object.
        if (Transform* struck = hit.transform.get())
            if (auto* h = struck->root().object().getComponent<IHealth>()) {
                h->TakeDamage(damage);
                logAbout(LogLevel::Info, "Player is Damaged", struck->object());
            }
        if (Rigidbody* body = hit.rigidbody.get())
            body->AddForceAtPosition(from->forward() * a.attackImpulse, hit.point, ForceMode::Impulse);
    }
    if (pellets > 1) from->setLocalRotation(Quaternion::identity());
    if (spread) {
        if (ParticleSystem* p = muzzleFlash.get()) p->play();
        if (ParticleSystem* p = cartridgeEjection.get()) p->play();
        if (SceneObject* preset = muzzleEffect.get())
            spawnEffect(*world, *preset, from->position(), from->rotation(), from);
    }
}

IHealth* AIBehaviour::healthInterface() const {
    // The reference holds a Component, so this casts across to its IHealth side. Casting null
    // gives null, which callers must test for: an enemy may have no health.
    return dynamic_cast<IHealth*>(health.get());
}

void AIBehaviour::onStart() {
    if (auto* h = getComponent<IHealth>()) health = Ref<Component>(dynamic_cast<Component*>(h));
    fieldOfView = Ref<AIFieldOfView>(getComponent<AIFieldOfView>());
    animatorHandler = Ref<AIAnimatorHandler>(getComponent<AIAnimatorHandler>());
    navMeshAgent = Ref<NavMeshAgent>(getComponent<NavMeshAgent>());
    audioSource = Ref<AudioSource>(getComponent<AudioSource>());
    _collider = Ref<Collider>(getComponent<Collider>());
    patrolSystem.Init(&transform(), navMeshAgent.get());
    attack.Init(audioSource.get());
    SetBoneKinematic(true);
    if (IHealth* h = healthInterface()) lastHealth = h->Health();
}

void AIBehaviour::SetPatrolPoints(const std::vector<Ref<Transform>>& points) {
    patrolSystem.points = points;
    patrolSystem.Init(&transform(), navMeshAgent.get());
}

void AIBehaviour::SetBoneKinematic(bool active) {
    for (Rigidbody* rb : object().getComponentsInChildren<Rigidbody>(true))
        rb->isKinematic = active;
}

void AIBehaviour::StartRagdoll() {
    // Animation must be off before the bones are released, or it would go on posing them against
    // the physics. The handler's animator and the one found in the children can be different, so
    // both are switched off.
    if (AIAnimatorHandler* h = animatorHandler.get())
        if (Animator* a = h->animator.get()) a->setEnabled(false);
    if (Animator* a = getComponentInChildren<Animator>(true)) a->setEnabled(false);
    SetBoneKinematic(false);
}

void AIBehaviour::LootAt(Vector3 targetPos, float damping) {
    // Height is removed so that the enemy turns without tilting. At a frame time of 0.02 and
    // damping 3, one call covers 0.06 of the remaining turn.
    const Vector3 to = flat(targetPos - transform().position());
    if (to.sqrMagnitude() < 1e-8f) return;
    transform().setRotation(Quaternion::slerp(transform().rotation(), Quaternion::lookRotation(to),
                                              time().deltaTime() * damping));
}

void AIBehaviour::LookBehindByHit() {
    // Turn round towards where the hit most likely came from: behind, relative to the enemy.
    LootAt(transform().position() - transform().forward() * 2, 10);
}

void AIBehaviour::onUpdate() {
    IHealth* h = healthInterface();
    NavMeshAgent* agent = navMeshAgent.get();
    if (h && !h->IsAlive()) {
        // The destroy() below is delayed, so updates go on for timeBeforeDestory; isDead keeps the
        // ragdoll, the removal and the report from happening twice.
        if (isDead) return;
        isDead = true;
        if (agent) agent->setEnabled(false);
        if (Collider* c = _collider.get()) c->setEnabled(false);
        StartRagdoll();
        world().destroy(object(), timeBeforeDestory);
        if (reportsDeath) reportEnemyDead(false);
        return;
    }
    AIFieldOfView* fov = fieldOfView.get();
    // The target is chosen afresh each frame: the first valid entry in the list's order, not the
    // nearest.
    target = {};
    if (fov)
        for (auto& t : fov->visibleTargets)
            if (t) {
                target = t;
                break;
            }
    if (h && h->Health() < lastHealth) {
        LookBehindByHit();
        lastHealth = h->Health();
    }
    Transform* aim = target.get();
    if (!aim) {
        patrolSystem.PatrolHandler();
        // Standing to shoot stops the agent, so it has to be released again for the patrol.
        if (agent) agent->setIsStopped(false);
        return;
    }
    const Vector3 targetPos = aim->position();
    const float d = Vector3::distance(transform().position(), targetPos);
    // The bands are tested nearest first. With shootDistance 20 and maxFollowDistance 40, up to 10
    // backs off and shoots, up to 20 stands and shoots, up to 40 chases, and beyond that the
    // target is dropped.
    if (d <= 0.5f * shootDistance) {
        if (agent) {
            // Back away from the target, one step at a time.
            const Vector3 away = flat(transform().position() - targetPos);
            // When one stands on or directly above the other there is no flat direction, so the
            // enemy backs away from its own facing.
            const Vector3 back = away.sqrMagnitude() > 1e-6f ? away.normalized() : -transform().forward();
            agent->setIsStopped(false);
            agent->SetDestination(transform().position() + back * 2);
        }
        attack.Shoot(targetPos);
    } else if (d <= shootDistance) {
        LootAt(targetPos, 3);
        if (agent) agent->setIsStopped(true);
        attack.Shoot(targetPos);
    } else if (d <= maxFollowDistance) {
        if (agent) {
            agent->setIsStopped(false);
            agent->SetDestination(targetPos);
        }
    } else {
        if (agent) agent->setIsStopped(false);
        target = {};
    }
}

void AIBehaviour::describe(Describe<AIBehaviour>& d) {
    using B = AIBehaviour;
    d.field("shootDistance", &B::shootDistance)
        .field("maxFollowDistance", &B::maxFollowDistance)
        .field("timeBeforeDestory", &B::timeBeforeDestory)
        .field("patrolSystem", &B::patrolSystem)
        .field("attack", &B::attack)
        .field("target", &B::target)
        .field("lastHealth", &B::lastHealth)
        .field("reportsDeath", &B::reportsDeath)
        .op("StartRagdoll", &B::StartRagdoll)
        .op("SetBoneKinematic", &B::SetBoneKinematic)
        .op("LookBehindByHit", &B::LookBehindByHit);
}

void AIAnimatorHandler::onStart() {
    if (!animator) animator = Ref<Animator>(getComponentInChildren<Animator>(true));
    if (!navMeshAgent) navMeshAgent = Ref<NavMeshAgent>(getComponent<NavMeshAgent>());
    if (!behaviour) behaviour = Ref<AIBehaviour>(getComponent<AIBehaviour>());
    // onUpdate() moves the transform itself, so the agent must not do it as well.
    if (NavMeshAgent* agent = navMeshAgent.get()) agent->updatePosition = false;
    inverseKinematics.Init(animator.get());
}

void AIAnimatorHandler::onUpdate() {
    NavMeshAgent* agent = navMeshAgent.get();
    if (!agent || !agent->enabled()) return;
    const float dt = time().deltaTime();
    const Vector3 world = agent->nextPosition() - transform().position();
    const Vector2 delta(Vector3::dot(transform().right(), world), Vector3::dot(transform().forward(), world));
    // Evens out jitter: a frame of 0.03 takes in a fifth of the change, and the min caps the
    // factor at 1 for frames longer than 0.15.
    smoothDeltaPosition = Vector2::lerp(smoothDeltaPosition, delta, std::min(1.0f, dt / 0.15f));
    // A frame of almost no time keeps the last velocity instead of dividing by nearly zero.
    if (dt > 1e-5f) velocity = smoothDeltaPosition / dt;
    if (Animator* a = animator.get()) {
        a->SetFloat("Speed", velocity.y);
        a->SetFloat("Direction", velocity.x);
        // With root motion the animation moves the object, so it is not snapped to the agent.
        if (a->applyRootMotion) return;
    }
    transform().setPosition(agent->nextPosition());
}

void AIAnimatorHandler::onAnimatorIK(int /*layer*/) {
    inverseKinematics.FootIK();
    if (AIBehaviour* b = behaviour.get()) inverseKinematics.LookTarget(b->Target());
    if (inverseKinematics.LookTarget()) inverseKinematics.HeadIK();
}

void AIAnimatorHandler::describe(Describe<AIAnimatorHandler>& d) {
    using H = AIAnimatorHandler;
    d.field("inverseKinematics", &H::inverseKinematics)
        .field("isAiming", &H::isAiming)
        .field("isCrouching", &H::isCrouching)
        .field("animator", &H::animator)
        .field("navMeshAgent", &H::navMeshAgent)
        .field("behaviour", &H::behaviour);
}

FIELDOPS_COMPONENT(AIHealth);
FIELDOPS_COMPONENT(AIBehaviour);
FIELDOPS_COMPONENT(AIAnimatorHandler);

} // namespace game
