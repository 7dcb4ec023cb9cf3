#pragma once
// A squad agent's body-part collider: multiplies the damage it takes and hands it to the agent's
// health; answers the bullet camera's zero-health question.
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

class HealthScript;

class HitBox final : public engine::Component, public SquadHitBoxReceiver {
public:
    float damageMultiplyer = 1;
    engine::Ref<engine::Rigidbody> myRigidBody;
    engine::Ref<HealthScript> myScript;
    bool canDoSingleHealthBoxDamage = true;
    float damageTakenThisFrame = 0;
    static HitBox* instance();

    void ApplyDamage(float damage);
    void Damage(float damage) { ApplyDamage(damage); }
    void ApplyDamage(float damage, engine::Vector3 dir) override;
    void ApplyDamage(float damage, engine::Vector3 force, float dir);
    bool IsHealthAfterDamageGetsZero(float damage) override;
    void SingleHitBoxDamage(float damage);
    // A ballistic bullet's hit anywhere: one on this box is a kill.
    void OnBallisticHit(engine::Transform& hitTransform, engine::Vector3 endPoint);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<HitBox>& d);

private:
    float multiplied(float damage);
    engine::Routine StoreDamageTakenRecently(float d);
    engine::Routine AddForceVector(engine::Vector3 force);
};

} // namespace game
