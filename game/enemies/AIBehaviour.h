/*
 * Declares the data and entry points of a patrolling, shooting enemy. AIBehaviour is the hub: it
 * holds a PatrolSystem and an AIAttack by value and reaches its health, field of view, animator
 * handler, agent and audio source through Refs. AIAnimatorHandler is a separate component with a
 * Ref back to the hub. The describe templates of the plain structs give names to their data fields
 * and leave out what is supplied at run time.
 */
#pragma once
// The field-of-view AI: patrols between points on the navigation mesh, follows a live target it
// sees, keeps a preferred shooting distance, shoots hitscan rays, and turns into a ragdoll when
// it dies.
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioSource.h"
#include "engine/data/Asset.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/view/ParticleSystem.h"
#include "game/player/InverseKinematics.h"
#include "game/player/weapons/RayBullet.h"

namespace game {

// AIBehaviour and AIAnimatorHandler hold Refs to each other, so one has to be declared ahead of
// its definition. Code that calls into IHealth or AIFieldOfView needs their own headers as well.
class IHealth;
class AIFieldOfView;
class AIAnimatorHandler;

enum class PatrolType { Random = 0, Sequential = 1 };

struct PatrolSystem {
    PatrolType patrolType = PatrolType::Sequential;
    std::vector<engine::Ref<engine::Transform>> points;
    float updatePointDistance = 1;
    engine::Ref<engine::Transform> transform;
    engine::Ref<engine::NavMeshAgent> navMeshAgent;
    int point = 0;

    // Takes the owner's transform and agent, the two things describe leaves out. PatrolHandler has
    // no parameters, so whatever it works with must already be in the members.
    void Init(engine::Transform* owner, engine::NavMeshAgent* agent);
    void PatrolHandler();

    template <class D>
    static void describe(D& d) {
        d.field("patrolType", &PatrolSystem::patrolType)
            .field("points", &PatrolSystem::points)
            .field("updatePointDistance", &PatrolSystem::updatePointDistance)
            .field("point", &PatrolSystem::point);
    }
};

struct Attack {
    engine::Asset<RayBullet> rayBullet;
    float delay = 1;
    float attackImpulse = 0;
    float attackRange = 50;
    engine::AudioClipRef attackSound, emptySound;

    template <class D>
    static void describe(D& d) {
        d.field("rayBullet", &Attack::rayBullet)
            .field("delay", &Attack::delay)
            .field("attackImpulse", &Attack::attackImpulse)
            .field("attackRange", &Attack::attackRange)
            .field("attackSound", &Attack::attackSound)
            .field("emptySound", &Attack::emptySound);
    }
};

struct AIAttack {
    engine::Ref<engine::Transform> attackPoint;
    // Both attacks share one type and so the same defaults: until data changes it, melee also
    // starts with a range of 50, a delay of 1 and an impulse of 0.
    Attack shoot, melee;
    engine::Ref<engine::ParticleSystem> muzzleFlash, cartridgeEjection;
    engine::Ref<engine::SceneObject> muzzleEffect; // effect preset at the attack point on each shot
    engine::Ref<engine::AudioSource> audioSource;
    // Run-time state that starts at zero and, like audioSource, is left out of describe.
    float s_Delay[2] = {0, 0};

    void Init(engine::AudioSource* source);
    void Shoot(engine::Vector3 direction);
    void Impact(engine::Vector3 direction);

    template <class D>
    static void describe(D& d) {
        d.field("attackPoint", &AIAttack::attackPoint)
            .field("shoot", &AIAttack::shoot)
            .field("melee", &AIAttack::melee)
            .field("muzzleFlash", &AIAttack::muzzleFlash)
            .field("cartridgeEjection", &AIAttack::cartridgeEjection)
            .field("muzzleEffect", &AIAttack::muzzleEffect);
    }

private:
    // The countdown comes in by non-const reference, so a change to it lasts in the caller's
    // variable, while configured is only a value to read.
    void fire(Attack& attack, float& countdown, float configured, engine::Vector3 point, bool spread);
};

// Holding patrolSystem and attack by value gives each enemy its own patrol position and delays.
// AISpawnManager hands over the patrol points and sets reportsDeath right after it spawns a copy.
class AIBehaviour final : public engine::Component {
public:
    float shootDistance = 10;
    float maxFollowDistance = 25;
    float timeBeforeDestory = 10;
    PatrolSystem patrolSystem;
    AIAttack attack;
    engine::Ref<engine::Transform> target;
    engine::Ref<engine::Component> health; // the IHealth of its own object
    engine::Ref<AIFieldOfView> fieldOfView;
    engine::Ref<AIAnimatorHandler> animatorHandler;
    engine::Ref<engine::NavMeshAgent> navMeshAgent;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::Collider> _collider;
    float lastHealth = 0;
    bool isDead = false;
    // Counted by the level (called up into a wave): its death is reported to the level manager.
    bool reportsDeath = false;

    void StartRagdoll();
    void SetBoneKinematic(bool active);
    void LootAt(engine::Vector3 targetPos, float damping);
    void LookBehindByHit();
    // Null while no target is held, so callers have to check the result.
    engine::Transform* Target() const { return target.get(); }
    // Patrol points, as the spawner hands them to each copy.
    void SetPatrolPoints(const std::vector<engine::Ref<engine::Transform>>& points);

    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<AIBehaviour>& d);

private:
    // The health Ref is typed as Component because IHealth is a separate interface; AIHealth, for
    // one, derives from both.
    IHealth* healthInterface() const;
};

class AIAnimatorHandler final : public engine::Component, public engine::AnimatorIKHandler {
public:
    InverseKinematics inverseKinematics;
    bool isAiming = false, isCrouching = false;
    engine::Vector2 smoothDeltaPosition, velocity;
    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::NavMeshAgent> navMeshAgent;
    engine::Ref<AIBehaviour> behaviour;

    void onStart() override;
    void onUpdate() override;
    void onAnimatorIK(int layer) override;

    static void describe(engine::Describe<AIAnimatorHandler>& d);
};

} // namespace game

// The numbers here must stay equal to the enumerators' values, so renumber both together.
FIELDOPS_ENUM(game::PatrolType, {0, "Random"}, {1, "Sequential"});
