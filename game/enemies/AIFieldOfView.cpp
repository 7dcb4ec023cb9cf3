#include "game/enemies/AIFieldOfView.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/World.h"
#include "game/player/common/HealthTargets.h"
#include "game/player/common/IHealth.h"

namespace game {

using namespace engine;

Vector3 AIFieldOfView::DirFromAngle(float angle, bool angleIsGlobal) const {
    if (!angleIsGlobal) angle += transform().eulerAngles().y;
    const float r = angle * kDeg2Rad;
    return Vector3(emath::sin(r), 0, emath::cos(r));
}

ViewCastInfo AIFieldOfView::ViewCast(float globalAngle) const {
    const Vector3 dir = DirFromAngle(globalAngle, true);
    RaycastHit hit;
    if (Physics::raycast(transform().position(), dir, hit, viewRadius, uint32_t(obstacleMask)))
        return {true, hit.point, hit.distance, globalAngle};
    return {false, transform().position() + dir * viewRadius, viewRadius, globalAngle};
}

void AIFieldOfView::onStart() {
    startRoutine(findTargetsWithDelay(0.2f));
}

Routine AIFieldOfView::findTargetsWithDelay(float delay) {
    while (true) {
        co_await wait(delay);
        FindVisibleTargets();
    }
}

void AIFieldOfView::FindVisibleTargets() {
    visibleTargets.clear();
    const Vector3 me = transform().position();
    // Only a collider whose own object carries a health can be a target (ground and props share
    // the player's layer and are passed over), so the health holders' colliders are asked
    // directly, in the order a sphere query over the view radius would list them.
    m_found.clear();
    if (auto* targets = world().findSystem<HealthTargets>())
        for (const Ref<Component>& r : targets->all()) {
            Component* h = r.get();
            if (!h || !h->object().activeInHierarchy()) continue;
            // Once per object: by the health a collider's object answers with.
            auto* asHealth = dynamic_cast<IHealth*>(h);
            if (!asHealth || h->object().getComponent<IHealth>() != asHealth) continue;
            m_colliders.clear();
            h->object().getComponents(m_colliders);
            for (Collider* c : m_colliders)
                if (Physics::overlapsSphere(*c, me, viewRadius, uint32_t(targetMask))) m_found.push_back(c);
        }
    std::sort(m_found.begin(), m_found.end(),
              [](const Collider* a, const Collider* b) { return a->id().index < b->id().index; });
    for (Collider* c : m_found) {
        Transform& t = c->transform();
        auto* health = t.object().getComponent<IHealth>();
        if (!health || !health->IsAlive()) continue;
        const Vector3 to = t.position() - me;
        const float distance = to.magnitude();
        if (!(distance > 0)) continue;
        if (Vector3::angle(transform().forward(), to) >= viewAngle / 2) continue;
        if (Physics::raycast(me, to / distance, distance, uint32_t(obstacleMask))) continue;
        visibleTargets.push_back(Ref<Transform>(&t));
    }
}

void AIFieldOfView::describe(Describe<AIFieldOfView>& d) {
    using F = AIFieldOfView;
    d.field("viewRadius", &F::viewRadius)
        .field("viewAngle", &F::viewAngle)
        .field("targetMask", &F::targetMask)
        .field("obstacleMask", &F::obstacleMask)
        .field("visibleTargets", &F::visibleTargets)
        .op("FindVisibleTargets", &F::FindVisibleTargets);
}

FIELDOPS_COMPONENT(AIFieldOfView);

} // namespace game
