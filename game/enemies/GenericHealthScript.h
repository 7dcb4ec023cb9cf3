#pragma once
// The health of a destructible enemy object (a vehicle, usually), which may carry a soldier who
// dies with it and is counted instead of it; fire stages at 54 % and below 40 %; a wreck and an
// explosion when destroyed.
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "game/enemies/EnemyHealthBar.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

class GenericHealthScript final : public engine::Component, public GenericHealthReceiver {
public:
    engine::Ref<EnemyHealthBar> enemyHealthBar;
    std::vector<engine::Ref<engine::SceneObject>> fire;
    float enemyHealth = 100;
    float TotalHealth = 100;
    bool hasChildEnemy = false;
    engine::Ref<engine::SceneObject> Explosion;
    engine::Ref<engine::SceneObject> DeadVahicle;

    void ApplyDamage(float damage) override;
    void StartFire();
    void VahicleDestroy();

    void onCreate() override;
    void onStart() override;

    static void describe(engine::Describe<GenericHealthScript>& d);
};

} // namespace game
