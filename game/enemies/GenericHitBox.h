#pragma once
// A hit box on a separate collider that forwards damage to the attack drone owning it.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

// What a hit box's owner tells of its current health, for the zero-health question; the drone
// implements it (a receiver that is an IHealth is asked through that instead).
class CurrentHealthSource {
public:
    virtual ~CurrentHealthSource() = default;
    virtual float CurrentHealth() const = 0;
};

class GenericHitBox final : public engine::Component, public GenericHitBoxReceiver {
public:
    engine::Ref<engine::Component> DamageReceiver; // the DroneControllerAI

    void ApplyDamage(float damage, engine::Vector3 attackerPos) override;
    bool IsHealthAfterDamageGetsZero(float damage) override;
    // A ballistic bullet's hit anywhere: one on this box destroys the drone outright.
    void OnBallisticHit(engine::Transform& hitTransform, engine::Vector3 endPoint);

    static void describe(engine::Describe<GenericHitBox>& d);
};

} // namespace game
