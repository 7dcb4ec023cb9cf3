/*
 * Turns damage on a squad agent into lost shields and health, and from there into staggers, alerts
 * or death. Hits enter through the Damage overloads or SingleHitBoxDamage, pass through
 * damageCommon, which also informs the SquadAgent and the health bar, and end in deathCheck once
 * health is gone. onCreate has to run first, since it finds the agent and the colliders the rest
 * relies on. The death routine works in timed stages and disables the component at its end.
 */
#include "game/squad/HealthScript.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Ragdoll.h"
#include "engine/scene/Layers.h"
#include "engine/scene/World.h"
#include "game/enemies/KillReport.h"
#include "game/level/NamedCalls.h"
#include "game/squad/SquadAgent.h"

namespace game {

using namespace engine;

void HealthScript::onCreate() {
    enemyHealthBar = Ref<EnemyHealthBar>(getComponent<EnemyHealthBar>());
    if (shields < 0) shields = 0.1f;
    // The starting shields become the ceiling for regeneration, so a value set for maxShields is
    // overwritten here.
    maxShields = shields;
    temp_Colliders.clear();
    for (Collider* c : object().getComponentsInChildren<Collider>(true))
        temp_Colliders.push_back(Ref<Collider>(c));
    if (!myAIBaseScript) myAIBaseScript = Ref<SquadAgent>(getComponent<SquadAgent>());
    if (!myTargetScript) myTargetScript = myAIBaseScript;
    if (!animator) animator = Ref<Animator>(getComponentInChildren<Animator>(true));
}

void HealthScript::onStart() {
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->InitHealthBar(health);
}

void HealthScript::onUpdate() {
    const float dt = time().deltaTime();
    currentTimeBeforeShieldRegen -= dt;
    timeTillNextStagger -= dt;
    beenHitYetThisFrame = false;
    // With the default pause of 5 seconds and rate of 10, emptied shields of 25 are full again
    // about 7.5 seconds after the last hit.
    if (currentTimeBeforeShieldRegen < 0 && shields < maxShields) {
        shields = mathf::clamp(shields + shieldRegenRate * dt, 0.0f, maxShields);
        if (shields >= maxShields)
            if (SquadAgent* agent = myAIBaseScript.get()) agent->shieldsFull = true;
    }
}

// With shieldsBlockDamage, 25 shields hit for 40 drop to 0 and health loses the other 15; without
// it the shields also drop to 0 but health loses all 40. Each hit restarts the regeneration pause,
// even one the shields absorb whole.
void HealthScript::reduceHealthAndShields(float d) {
    SquadAgent* agent = myAIBaseScript.get();
    auto shieldsBroken = [&] {
        if (!agent) return;
        if (agent->IsInCover() && shields > 0) agent->PlaySuppressedSound();
        agent->shieldsFull = false;
    };
    if (shieldsBlockDamage) {
        if (shields >= d) {
            shields -= d;
        } else {
            // Has to come before shields is zeroed, because the suppressed sound depends on
            // shields still being above 0.
            shieldsBroken();
            health -= d - shields;
            shields = 0;
        }
    } else {
        if (shields < d) shieldsBroken();
        shields = std::max(shields - d, 0.0f);
        health -= d;
    }
    currentTimeBeforeShieldRegen = timeBeforeShieldRegen;
    if (agent) agent->PlayDamagedSound();
    // The random draw comes before the cooldown test, so a strong enough hit uses up a random
    // number even while the cooldown runs.
    if (health > 0 && d > staggerThreshhold && canStagger && rng().value() < staggerOdds &&
        timeTillNextStagger < 0) {
        if (agent) agent->Stagger();
        timeTillNextStagger = timeBetweenNextStaggers;
    }
}

// CheckDodge comes after the damage, so an agent this hit has just staggered is no longer in
// State::Engage and is not sent running to cover.
void HealthScript::damageCommon(float damage) {
    if (SquadAgent* aware = myTargetScript.get()) aware->BecomeAwareOfAttacker();
    reduceHealthAndShields(damage);
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->ShowHealthbar(health);
    if (SquadAgent* agent = myAIBaseScript.get()) {
        agent->NoteHit();
        agent->CheckDodge();
    }
}

void HealthScript::Damage(float damage) {
    // A NaN would turn health into NaN, and health <= 0 would then stay false, leaving an agent
    // that cannot die.
    if (isEnemyDeadDoubleCheck || std::isnan(damage)) return;
    damageCommon(damage);
    if (health <= 0) deathCheck();
}

void HealthScript::Damage(float damage, Vector3 /*dir*/, Rigidbody* /*rigidbody*/) {
    if (isEnemyDeadDoubleCheck || std::isnan(damage)) return;
    damageCommon(damage);
    // Only the first directed hit the agent survives schedules this alert; if damageCommon has
    // already alerted it, ManualAlert returns at once.
    if (health > 0 && !alertCall) {
        alertCall = true;
        startRoutine(manualAlertAfter(rng().range(0.5f, 1.5f)));
    }
    if (health <= 0) deathCheck();
}

void HealthScript::SingleHitBoxDamage(float damage) {
    // The first box to report in a frame counts and later ones are dropped, whatever their damage,
    // until onUpdate clears the flag.
    if (beenHitYetThisFrame) return;
    beenHitYetThisFrame = true;
    Damage(damage);
}

Routine HealthScript::manualAlertAfter(float seconds) {
    co_await wait(seconds);
    if (SquadAgent* agent = myAIBaseScript.get()) agent->ManualAlert();
}

void HealthScript::deathCheck() {
    if (isEnemyDeadDoubleCheck) return;
    // Set before the routine starts, so that later hits return early and the death is reported
    // once.
    isEnemyDeadDoubleCheck = true;
    startRoutine(deathRoutine());
}

Routine HealthScript::deathRoutine() {
    reportEnemyDead(isSpecialEnemy);
    object().sendMessage("RemoveObjectFromScreenAfterDead");
    // A disabled component skips the animation stage and goes straight to the ragdoll.
    if (enabled()) {
        SquadAgent* agent = myAIBaseScript.get();
        if (agent) agent->StopBehaviour();
        if (Component* aim = rotateToAimGunScript.get()) {
            callOp(aim, "AgentDied");
            aim->setEnabled(false);
        }
        if (Component* gun = gunScript.get()) gun->setEnabled(false);
        // The first one tagged that has a controller, found without making a list.
        CharacterController* player = nullptr;
        world().visitActive([&](SceneObject& o) {
            if (o.compareTag("Player")) player = o.getComponentInChildren<CharacterController>(true);
            return player == nullptr;
        });
        // The body stays in the scene for now, so its colliders lose their tag, move to the layer
        // raycasts ignore and stop blocking the player.
        for (auto& ref : temp_Colliders) {
            Collider* c = ref.get();
            if (!c) continue;
            c->object().setTag("Untagged");
            c->object().setLayer(kIgnoreRaycastLayer);
            if (player) Physics::ignoreCollision(*c, *player, true);
        }
        if (!player) Log::warning("CharacterControllerNotFound", object().path());
        object().sendMessage("PlayDeathAnimation");
        co_await wait(0.5f);
    }
    // Switched off before the ragdoll turns physical, so that it does not go on posing bones that
    // physics now moves.
    if (Animator* a = animator.get()) a->setEnabled(false);
    if (auto* ragdoll = getComponentInChildren<Ragdoll>(true)) ragdoll->SetPhysical(true);
    for (auto& ref : rigidbodies)
        if (Rigidbody* rb = ref.get()) {
            rb->isKinematic = false;
            rb->interpolation = RigidbodyInterpolation::Interpolate;
        }
    for (auto& ref : collidersToEnable)
        if (Collider* c = ref.get()) c->setEnabled(true);
    co_await wait(0.1f);
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->DestroyHealthBar();
    if (SquadAgent* agent = myAIBaseScript.get()) agent->OnDead();
    setEnabled(false);
}

// Damage is overloaded, so lambdas pick its one-argument form for both operation names.
void HealthScript::describe(Describe<HealthScript>& d) {
    using H = HealthScript;
    d.field("enemyHealthBar", &H::enemyHealthBar)
        .field("isSpecialEnemy", &H::isSpecialEnemy)
        .field("health", &H::health)
        .field("shields", &H::shields)
        .field("maxShields", &H::maxShields)
        .field("shieldsBlockDamage", &H::shieldsBlockDamage)
        .field("timeBeforeShieldRegen", &H::timeBeforeShieldRegen)
        .field("currentTimeBeforeShieldRegen", &H::currentTimeBeforeShieldRegen)
        .field("shieldRegenRate", &H::shieldRegenRate)
        .field("myTargetScript", &H::myTargetScript)
        .field("myAIBaseScript", &H::myAIBaseScript)
        .field("soundScript", &H::soundScript)
        .field("rotateToAimGunScript", &H::rotateToAimGunScript)
        .field("gunScript", &H::gunScript)
        .field("animator", &H::animator)
        .field("rigidbodies", &H::rigidbodies)
        .field("collidersToEnable", &H::collidersToEnable)
        .field("beenHitYetThisFrame", &H::beenHitYetThisFrame)
        .field("alertCall", &H::alertCall)
        .field("staggerThreshhold", &H::staggerThreshhold)
        .field("canStagger", &H::canStagger)
        .field("staggerOdds", &H::staggerOdds)
        .field("timeTillNextStagger", &H::timeTillNextStagger)
        .field("timeBetweenNextStaggers", &H::timeBetweenNextStaggers)
        .field("isEnemyDeadDoubleCheck", &H::isEnemyDeadDoubleCheck)
        .opFn<float>("Damage", [](H& h, float damage) { h.Damage(damage); })
        .opFn<float>("ApplyDamage", [](H& h, float damage) { h.Damage(damage); })
        .op("SingleHitBoxDamage", &H::SingleHitBoxDamage)
        .op("IsAlive", &H::IsAlive);
}

FIELDOPS_COMPONENT(HealthScript);

} // namespace game
