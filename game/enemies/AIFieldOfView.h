#pragma once
// What the field-of-view AI sees: live targets inside a view cone not hidden behind obstacles,
// rebuilt five times a second.
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

struct ViewCastInfo {
    bool hit = false;
    engine::Vector3 point;
    float dst = 0;
    float angle = 0;
};

class AIFieldOfView final : public engine::Component {
public:
    float viewRadius = 20;
    float viewAngle = 90;
    int targetMask = 0;
    int obstacleMask = 0;
    std::vector<engine::Ref<engine::Transform>> visibleTargets;

    engine::Vector3 DirFromAngle(float angleInDegrees, bool angleIsGlobal) const;
    ViewCastInfo ViewCast(float globalAngle) const;
    void FindVisibleTargets();

    void onStart() override;

    static void describe(engine::Describe<AIFieldOfView>& d);

private:
    engine::Routine findTargetsWithDelay(float delay);
    std::vector<engine::Collider*> m_found, m_colliders;
};

} // namespace game
