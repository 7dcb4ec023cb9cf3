#pragma once
// Tells its owner whether the player is visible: a sphere search around a sight point at a
// randomised interval, each candidate confirmed by a sight line.
#include <vector>

#include "engine/physics/Physics.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class TargetDetectionScript final : public engine::Component {
public:
    enum class EnemyState { hold = 0, search = 1, detected = 2 };

    engine::Ref<engine::Transform> sightTransfrom;
    float detectionRange = 200;
    int playerLayer = 0;
    int sightLayer = 0;
    EnemyState enemyState = EnemyState::hold;
    float checkRate = 1;
    float nextCheck = 0;
    engine::RaycastHit hit;
    engine::Ref<engine::Transform> target;

    void HoldDetection() { enemyState = EnemyState::hold; }
    void SearchTarget() {
        if (enemyState == EnemyState::hold) enemyState = EnemyState::search;
    }
    bool CanSeeTheTarget() const { return enemyState == EnemyState::detected && target; }

    void onCreate() override;
    void onFixedUpdate() override;

    static void describe(engine::Describe<TargetDetectionScript>& d);

private:
    std::vector<engine::Collider*> m_found; // reused by each check
};

// A marker component with no behaviour.
class GenericDetectionScript final : public engine::Component {
public:
    static void describe(engine::Describe<GenericDetectionScript>&) {}
};

} // namespace game

FIELDOPS_ENUM(game::TargetDetectionScript::EnemyState, {0, "hold"}, {1, "search"}, {2, "detected"});
