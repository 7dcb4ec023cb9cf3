/*
 * Keeps an enemy's health as a plain number and lists the component in the world's HealthTargets
 * from its creation to its destruction.
 */
#pragma once
// The field-of-view AI's health, reached through the game's health interface.
#include "engine/scene/Describe.h"
#include "game/player/common/HealthTargets.h"
#include "game/player/common/IHealth.h"

namespace game {

class AIHealth final : public engine::Component, public IHealth {
public:
    float health = 100;
    float maxHealth = 100;

    float Health() const override { return health; }
    void Health(float value) override { health = value; }
    float MaxHealth() const override { return maxHealth; }
    void MaxHealth(float value) override { maxHealth = value; }
    bool IsAlive() const override { return health > 0; }
    // Nothing is clamped: 130 damage on 100 leaves -30, which IsAlive treats like 0. Negative
    // damage would heal, even past maxHealth.
    void TakeDamage(float damage) override { health -= damage; }

    void onCreate() override { world().system<HealthTargets>().add(*this); }
    // Uses findSystem, whose result may be null, so removal is simply skipped when there is no
    // HealthTargets to leave.
    void onDestroy() override {
        if (auto* targets = world().findSystem<HealthTargets>()) targets->remove(*this);
    }

    static void describe(engine::Describe<AIHealth>& d) {
        d.field("health", &AIHealth::health)
            .field("maxHealth", &AIHealth::maxHealth)
            .opFn<float>("TakeDamage", [](AIHealth& h, float damage) { h.TakeDamage(damage); })
            .op("IsAlive", &AIHealth::IsAlive);
    }
};

} // namespace game
