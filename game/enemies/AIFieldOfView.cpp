/*
 * Rebuilds the list of visible targets from a repeating routine started in onStart. Each scan
 * gathers colliders in a sphere, then drops those that are dead, outside the cone or behind an
 * obstacle, with the ray test last. DirFromAngle and ViewCast answer separate questions about a
 * single direction and leave the list alone.
 */
#include "game/enemies/AIFieldOfView.h"

#include <cmath>

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/player/common/IHealth.h"

namespace game {

using namespace engine;

// A local angle is turned by the object's yaw only, so the result is always level. Angle 0 points
// along +Z and 90 along +X.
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
    // A miss still yields a usable end point, at the full view radius.
    return {false, transform().position() + dir * viewRadius, viewRadius, globalAngle};
}

void AIFieldOfView::onStart() {
    startRoutine(findTargetsWithDelay(0.2f));
}

Routine AIFieldOfView::findTargetsWithDelay(float delay) {
    while (true) {
        // The wait comes first, so the list is not filled until 0.2 seconds after the start.
        co_await wait(delay);
        FindVisibleTargets();
    }
}

void AIFieldOfView::FindVisibleTargets() {
    visibleTargets.clear();
    const Vector3 me = transform().position();
    Physics::overlapSphere(me, viewRadius, m_found, uint32_t(targetMask));
    for (Collider* c : m_found) {
        Transform& t = c->transform();
        auto* health = t.object().getComponent<IHealth>();
        // Ground and props share the player's layer: a collider without a health is passed over
        // (ending the scan there would leave the enemy blind to a player standing behind it).
        if (!health || !health->IsAlive()) continue;
        const Vector3 to = t.position() - me;
        const float distance = to.magnitude();
        // A target at the very same position has no direction, and the division below would fail.
        if (!(distance > 0)) continue;
        // Half the angle lies on each side of forward: with 90, a target at 44 degrees passes and
        // one at 45 does not.
        if (Vector3::angle(transform().forward(), to) >= viewAngle / 2) continue;
        // The ray stops at the target's distance, so obstacles behind it do not count.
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
