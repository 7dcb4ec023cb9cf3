#pragma once
// The player's health: damage from enemies and blasts, fall damage measured from the top of a fall,
// a red damage flash, regeneration after a quiet spell, the death sound and the death state.
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/physics/CharacterController.h"
#include "engine/scene/Describe.h"
#include "engine/scene/Event.h"
#include "engine/ui/Image.h"
#include "game/player/KillCam.h"
#include "game/player/common/IHealth.h"

namespace game {

class FPController;

struct FallDamage {
    float minHeight = 0, maxHeight = 0;
    int damage = 0;
    template <class D>
    static void describe(D& d) {
        d.field("minHeight", &FallDamage::minHeight)
            .field("maxHeight", &FallDamage::maxHeight)
            .field("damage", &FallDamage::damage);
    }
};

struct RegenirationSettings {
    float interval = 0; // seconds between steps
    int value = 0;      // health per step
    float time = 0;     // quiet seconds before healing starts or resumes
    template <class D>
    static void describe(D& d) {
        d.field("interval", &RegenirationSettings::interval)
            .field("value", &RegenirationSettings::value)
            .field("time", &RegenirationSettings::time);
    }
};

class PlayerHealth : public engine::Component, public IHealth {
public:
    bool playedDeathSound = false;
    float health = 0;
    float maxHealth = 0;
    int startHealth = 0;
    std::vector<::game::FallDamage> fallDamages;
    engine::Event<> onDeadEvent;
    KillCam killCam;
    engine::Ref<engine::Image> damageImage;
    bool useRegeniration = false;
    RegenirationSettings regenerationSettings;
    engine::Ref<FPController> controller;
    engine::Ref<engine::CharacterController> characterController;
    float lastHeightPosition = 0;
    bool isStarting = false;
    bool regCall = false;
    static bool canDamage;
    bool damaging = true;
    static bool holdFall;

    float Health() const override { return health; }
    void Health(float value) override { health = value; }
    float MaxHealth() const override { return maxHealth; }
    void MaxHealth(float value) override { maxHealth = value; }
    bool IsAlive() const override { return health > 0; }
    void TakeDamage(float amount) override;
    // 0 when there is no maximum, never NaN.
    float HealthPercent() const;
    float GetHealth() const { return health; }
    KillCam& KillCamera() { return killCam; }

    virtual void HealthHandler();
    virtual void OnDead();
    virtual void FallDamage(bool isGrounded);
    void FallDamageByTrigger();
    void DamageScreenHandler();
    void HealthRegeneration();
    engine::Routine damagScreen();
    engine::Routine Regenerate(RegenirationSettings settings);

    void onCreate() override;
    void onDestroy() override;
    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<PlayerHealth>& d);

private:
    void setLockMovement(bool locked);
};

// A trigger volume that arms fall damage for the fall that follows.
class FallTriggerTakeDamage : public engine::Component {
public:
    engine::Ref<PlayerHealth> playerHealth;

    void onStart() override;
    void onTriggerEnter(engine::Collider& other) override;

    static void describe(engine::Describe<FallTriggerTakeDamage>& d) {
        d.field("playerHealth", &FallTriggerTakeDamage::playerHealth);
    }
};

} // namespace game
