#pragma once
// A pooled bullet of soldiers, drones and helicopters: flies by itself along its forward, stops at
// its first hit (one hit, one damage), hurts a health holder it strikes unless it is on the
// shooter's side, shows a hit or miss effect and goes back to its pool.
#include <string>
#include <string_view>
#include <vector>

#include "engine/physics/Physics.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class ObjectPools;
}

namespace game {

class InGameController;

class BulletScript final : public engine::Component {
public:
    std::string damageMethodName;
    float speed = 120;
    int layerMask = -1;
    float maxLifeTime = 3;
    float damage = 0;
    float bulletForce = 0;
    engine::Ref<engine::SceneObject> hitEffect;
    float hitEffectDestroyTime = 1;
    std::string hitEffectTag;
    engine::Ref<engine::SceneObject> missEffect;
    float missEffectDestroyTime = 1;
    float timeToDestroyAfterHitting = 0;
    engine::RaycastHit hit;
    engine::Ref<engine::Transform> myTransform;
    engine::Quaternion targetRotation;
    engine::Ref<engine::Transform> target;
    float homingTrackingSpeed = 0;
    float minDistToDetonate = 0;
    float minDistToDetonateSqr = 0;
    std::string friendlyTag;
    int countStartCoroutine = 0;
    bool hitDone = false;
    // Whose colliders the bullet passes through (it starts inside them).
    engine::Ref<engine::SceneObject> shooter;

    // Takes a bullet from the pool, gives it its damage and shooter before it moves, then lets it
    // fly (its first step at once). Null when the pool has no bullet.
    static BulletScript* Fire(engine::ObjectPools& pools, std::string_view poolName, engine::Vector3 position,
                              engine::Quaternion rotation, float damage, engine::SceneObject* shooter);

    void onCreate() override;
    void onEnable() override;
    void onFixedUpdate() override;
    void onTriggerEnter(engine::Collider& other) override;

    static void describe(engine::Describe<BulletScript>& d);

private:
    void launch();
    void step(float dt);
    void handleHit();
    void returnToPool();
    bool m_launched = false;
    float m_returnIn = -1; // seconds until it goes back to the pool
    // The level, found once when the pool makes the bullet: searching the scenes at every shot
    // would allocate (and a level without a controller would search every time).
    engine::Ref<InGameController> m_level;
};

} // namespace game
