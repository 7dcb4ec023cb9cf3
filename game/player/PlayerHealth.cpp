/*
 * Runs the player's health from one update: first the dead or alive state, then the damage flash,
 * then, while health is above 0, regeneration and fall damage. Hits and falls both lower health
 * through TakeDamage, and the next update notices the result. The flash and the healing are
 * routines guarded by flags, so that one of each runs at a time. Death locks movement and plays
 * the kill camera; health rising above 0 again undoes both.
 */
#include "game/player/PlayerHealth.h"

#include <cmath>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/player/FPController.h"
#include "game/player/common/HealthTargets.h"
#include "game/player/weapons/WeaponLinks.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(PlayerHealth);
FIELDOPS_COMPONENT(FallTriggerTakeDamage);

// Static, so shared by all instances: canDamage asks for a damage flash, and holdFall withholds
// fall damage while it is set.
bool PlayerHealth::canDamage = false;
bool PlayerHealth::holdFall = false;

void PlayerHealth::describe(Describe<PlayerHealth>& d) {
    d.field("playedDeathSound", &PlayerHealth::playedDeathSound)
        .field("health", &PlayerHealth::health)
        .field("maxHealth", &PlayerHealth::maxHealth)
        .field("startHealth", &PlayerHealth::startHealth)
        .field("fallDamages", &PlayerHealth::fallDamages)
        .field("onDeadEvent", &PlayerHealth::onDeadEvent)
        .field("killCam", &PlayerHealth::killCam)
        .field("damageImage", &PlayerHealth::damageImage)
        .field("useRegeniration", &PlayerHealth::useRegeniration)
        .field("regenerationSettings", &PlayerHealth::regenerationSettings)
        .field("lastHeightPosition", &PlayerHealth::lastHeightPosition)
        .field("isStarting", &PlayerHealth::isStarting)
        .field("regCall", &PlayerHealth::regCall)
        .field("damaging", &PlayerHealth::damaging)
        .op("TakeDamage", &PlayerHealth::TakeDamage)
        .op("FallDamageByTrigger", &PlayerHealth::FallDamageByTrigger)
        .op("HealthPercent", &PlayerHealth::HealthPercent)
        .op("GetHealth", &PlayerHealth::GetHealth)
        .op("IsAlive", static_cast<bool (PlayerHealth::*)() const>(&PlayerHealth::IsAlive))
        .op("OnDead", &PlayerHealth::OnDead)
        .opFn<float>("SetHealth", [](PlayerHealth& h, float v) { h.Health(v); });
}

float PlayerHealth::HealthPercent() const {
    // Covers a zero maximum as well as values that are not finite; otherwise 30 of 120 gives 25.
    if (maxHealth == 0 || !std::isfinite(maxHealth) || !std::isfinite(health)) return 0;
    return health / maxHealth * 100;
}

void PlayerHealth::onCreate() {
    // Joined here and left in onDestroy, so the component is listed for as long as it lives.
    world().system<HealthTargets>().add(*this);
}

void PlayerHealth::onDestroy() {
    if (auto* targets = world().findSystem<HealthTargets>()) targets->remove(*this);
}

void PlayerHealth::onStart() {
    lastHeightPosition = transform().position().y;
    controller = getComponent<FPController>();
    characterController = getComponent<CharacterController>();
    FPController* fp = controller.get();
    // The controllers must be looked up before this, as the kill camera is given the first-person
    // camera and the character controller here.
    killCam.Init(fp ? fp->GetCamTransform() : nullptr, characterController.get());
    health = float(startHealth);
}

void PlayerHealth::onUpdate() {
    HealthHandler();
    DamageScreenHandler();
    if (health > 0) {
        HealthRegeneration();
        CharacterController* cc = characterController.get();
        FallDamage(cc && cc->isGrounded());
    }
}

void PlayerHealth::setLockMovement(bool locked) {
    if (FPController* c = controller.get()) c->LockMovement(locked);
}

void PlayerHealth::HealthHandler() {
    if (health > 0) {
        // Set by a frame spent dead, so the view and movement are restored once on revival and not
        // on each living frame.
        if (isStarting) {
            killCam.Reset();
            setLockMovement(false);
            isStarting = false;
        }
        return;
    }
    // This part runs again on each frame while health is 0 or below, so onDeadEvent fires
    // repeatedly and not once per death.
    OnDead();
    setLockMovement(true);
    killCam.Play();
    isStarting = true;
}

void PlayerHealth::OnDead() {
    onDeadEvent.invoke();
}

void PlayerHealth::TakeDamage(float amount) {
    // A NaN would stick in health and make each later comparison false, so the player could no
    // longer die.
    if (!std::isfinite(amount)) return;
    health -= amount;
    // Damage equal to what is left kills, with the death sound.
    if (health <= 0) {
        if (!playedDeathSound) {
            const AudioClipRef clip = links::playerDeathClip();
            AudioSource* source = getComponent<AudioSource>();
            if (clip && source) {
                // Set only when there is both a clip and a source to play it, so a missing one
                // does not use up the sound.
                playedDeathSound = true;
                source->playOneShot(clip);
            }
        }
        health = 0;
    }
}

void PlayerHealth::DamageScreenHandler() {
    // While the screen shows, the routine would only wait a frame and end: none is started then, as
    // each one costs an allocation and a hit can come every frame.
    if (canDamage && damaging) startRoutine(damagScreen());
}

Routine PlayerHealth::damagScreen() {
    if (!damaging) {
        co_await nextFrame();
        co_return;
    }
    // Here damaging means ready for a flash. Clearing it blocks a second routine during the second
    // that the image shows.
    damaging = false;
    canDamage = false;
    if (Image* image = damageImage.get()) image->object().setActive(true);
    co_await wait(1);
    if (Image* image = damageImage.get()) image->object().setActive(false);
    damaging = true;
    // Cleared again, so a request made while the image was showing is dropped instead of starting
    // another flash straight away.
    canDamage = false;
}

void PlayerHealth::HealthRegeneration() {
    if (useRegeniration && health != maxHealth && !regCall) {
        // Set before the routine starts and cleared when health is full, which keeps a single
        // healing routine running.
        regCall = true;
        startRoutine(Regenerate(regenerationSettings));
    }
}

// The settings are taken by value, so the routine keeps its own copy across the waits. It
// alternates between waiting for a quiet spell and healing in steps, and ends at full health.
Routine PlayerHealth::Regenerate(RegenirationSettings s) {
    float lastHealth = health;
    for (;;) {
        // Waiting: a hurt during the quiet spell starts it over.
        do {
            lastHealth = health;
            co_await wait(s.time);
        } while (health != lastHealth);
        // Healing.
        for (;;) {
            // The cap makes health land exactly on the maximum, which the equality test below
            // relies on. With steps of 5 and a maximum of 100, 92 goes to 97 and then 100.
            health = std::min(health + float(s.value), maxHealth);
            lastHealth = health;
            co_await wait(s.interval);
            if (health == maxHealth) {
                regCall = false;
                co_return;
            }
            // Any change during the interval stops the healing and goes back to waiting for a
            // quiet spell.
            if (health != lastHealth) break;
        }
    }
}

void PlayerHealth::FallDamage(bool isGrounded) {
    const float y = transform().position().y;
    if (!isGrounded) {
        // Follows the highest point reached in the air, so a jump off a ledge counts from its top.
        if (lastHeightPosition < y) lastHeightPosition = y;
        return;
    }
    if (lastHeightPosition > y && !holdFall) {
        const float drop = lastHeightPosition - y;
        for (size_t i = 0; i < fallDamages.size(); ++i) {
            // The word struct is needed because inside the class the plain name finds the method
            // FallDamage.
            const struct FallDamage f = fallDamages[i];
            // Both limits are exclusive. The drop was fixed before the loop, so resetting the
            // height below does not affect later bands, and bands that overlap add up.
            if (f.minHeight < drop && drop < f.maxHeight) {
                TakeDamage(float(f.damage));
                lastHeightPosition = y;
            }
        }
    }
}

void PlayerHealth::FallDamageByTrigger() {
    // Afterwards at least two bands are listed, so entering triggers repeatedly adds no more.
    if (fallDamages.size() <= 1) {
        fallDamages.push_back({5, 30, 50});
        fallDamages.push_back({5, 50, 100});
    }
    // Picked up by DamageScreenHandler, which shows the flash.
    canDamage = true;
}

void FallTriggerTakeDamage::onStart() {
    // A health component assigned beforehand is kept; the search only fills an empty reference.
    if (!playerHealth) playerHealth = world().findFirst<PlayerHealth>();
}

void FallTriggerTakeDamage::onTriggerEnter(Collider& other) {
    if (!other.object().compareTag("Player")) return;
    // The referenced health goes first, even if another tagged object entered; that object's own
    // component is only the fallback.
    if (PlayerHealth* h = playerHealth.get())
        h->FallDamageByTrigger();
    else if (auto* own = other.object().getComponent<PlayerHealth>())
        own->FallDamageByTrigger();
}

} // namespace game
