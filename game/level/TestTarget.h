#pragma once
// Stand-ins for test levels, until the real enemies and player land: a target that falls when its
// health runs out and reports the kill, and a player that has health and can die.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

class TestTarget final : public engine::Component, public GenericHealthReceiver {
public:
    float health = 100;
    bool isSpecialTask = false;

    // Damage by name, as weapons send it; the kill is reported once.
    void ApplyDamage(float damage) override;
    void Kill() { ApplyDamage(health > 0 ? health : 1); }
    bool isDead() const { return m_dead; }

    static void describe(engine::Describe<TestTarget>& d) {
        d.field("health", &TestTarget::health)
            .field("isSpecialTask", &TestTarget::isSpecialTask)
            .op("ApplyDamage", &TestTarget::ApplyDamage)
            .op("Kill", &TestTarget::Kill);
    }

private:
    bool m_dead = false;
};

class StandInPlayer final : public engine::Component, public IHealth {
public:
    float health = 100;
    float maxHealth = 100;

    float Health() const override { return health; }
    void Health(float value) override { health = value; }
    float MaxHealth() const override { return maxHealth; }
    void MaxHealth(float value) override { maxHealth = value; }
    bool IsAlive() const override { return health > 0; }
    // Reaching 0 fails the level, as the player's death event does.
    void TakeDamage(float amount) override;

    static void describe(engine::Describe<StandInPlayer>& d) {
        d.field("health", &StandInPlayer::health)
            .field("maxHealth", &StandInPlayer::maxHealth)
            .op("TakeDamage", &StandInPlayer::TakeDamage)
            .op("ApplyDamage", &StandInPlayer::TakeDamage);
    }
};

} // namespace game
