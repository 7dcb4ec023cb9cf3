#pragma once
// The test levels' target, until the real enemies land: it takes the player's shots as an enemy's
// health does, falls when its health runs out and reports the kill.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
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

} // namespace game
