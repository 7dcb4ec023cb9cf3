#pragma once
// A squad agent's health: shields that absorb or share hits and regenerate after a quiet spell,
// staggers, an alert on a directed hit, and the death routine (kill report, marker removal, body
// turned into a ragdoll).
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "game/enemies/EnemyHealthBar.h"

namespace game {

class SquadAgent;

class HealthScript final : public engine::Component {
public:
    engine::Ref<EnemyHealthBar> enemyHealthBar;
    bool isSpecialEnemy = false;
    float health = 100;
    float shields = 25;
    float maxShields = 0;
    bool shieldsBlockDamage = false;
    float timeBeforeShieldRegen = 5;
    float currentTimeBeforeShieldRegen = 0;
    float shieldRegenRate = 10;
    engine::Ref<SquadAgent> myTargetScript;
    engine::Ref<SquadAgent> myAIBaseScript;
    engine::Ref<engine::Component> soundScript;
    engine::Ref<engine::Component> rotateToAimGunScript;
    engine::Ref<engine::Component> gunScript;
    engine::Ref<engine::Animator> animator;
    std::vector<engine::Ref<engine::Rigidbody>> rigidbodies;
    std::vector<engine::Ref<engine::Collider>> collidersToEnable;
    std::vector<engine::Ref<engine::Collider>> temp_Colliders;
    bool beenHitYetThisFrame = false;
    bool alertCall = false;
    float staggerThreshhold = 1;
    bool canStagger = true;
    float staggerOdds = 0.5f;
    float timeTillNextStagger = 1;
    float timeBetweenNextStaggers = 1;
    bool isEnemyDeadDoubleCheck = false;

    void Damage(float damage);
    void Damage(float damage, engine::Vector3 dir, engine::Rigidbody* rigidbody);
    // Several boxes struck at once (a blast) count as one hit in a frame.
    void SingleHitBoxDamage(float damage);
    bool IsAlive() const { return health > 0; }

    void onCreate() override;
    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<HealthScript>& d);

private:
    void damageCommon(float damage);
    void reduceHealthAndShields(float d);
    void deathCheck();
    engine::Routine deathRoutine();
    engine::Routine manualAlertAfter(float seconds);
};

} // namespace game
