/*
 * Runs a timed sight check for one enemy and keeps the result in enemyState. Each due check
 * gathers colliders around the sight point, then draws a line to those tagged "Player" and stops
 * at the first one it can see. Holding switches the checks off until SearchTarget is called, and
 * CanSeeTheTarget reads the result between checks.
 */
#include "game/enemies/TargetDetectionScript.h"

#include "engine/core/Random.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Time.h"

namespace game {

using namespace engine;

void TargetDetectionScript::onCreate() {
    // Replaces the default of 1, so enemies created together drift apart instead of all running
    // their physics queries on the same step.
    checkRate = rng().range(0.8f, 1.2f);
}

void TargetDetectionScript::onFixedUpdate() {
    if (enemyState == EnemyState::hold) return;
    Transform* sight = sightTransfrom.get();
    const float now = float(time().time());
    // With a check at 10.0 and a checkRate of 0.9, nothing runs again until the time is past 10.9.
    if (!sight || now <= nextCheck) return;
    nextCheck = now + checkRate;
    const Vector3 eye = sight->position();
    Physics::overlapSphere(eye, detectionRange, m_found, uint32_t(playerLayer));
    if (m_found.empty()) {
        // The old target is kept here; CanSeeTheTarget still turns false because it also needs the
        // detected state.
        enemyState = EnemyState::search;
        return;
    }
    for (Collider* c : m_found) {
        if (!c->object().compareTag("Player")) continue;
        Transform& candidate = c->transform();
        // The first thing hit must be the candidate itself, so a wall in between fails the test. A
        // line that hits nothing fails too, which means sightLayer has to include the player's
        // collider.
        if (Physics::linecast(eye, candidate.position(), hit, uint32_t(sightLayer)) &&
            hit.transform.get() == &candidate) {
            target = Ref<Transform>(&candidate);
            enemyState = EnemyState::detected;
            return;
        }
        // Not final: a later candidate in the same list can still switch the state to detected.
        enemyState = EnemyState::search;
    }
}

void TargetDetectionScript::describe(Describe<TargetDetectionScript>& d) {
    using T = TargetDetectionScript;
    d.field("sightTransfrom", &T::sightTransfrom)
        .field("detectionRange", &T::detectionRange)
        .field("playerLayer", &T::playerLayer)
        .field("sightLayer", &T::sightLayer)
        .field("enemyState", &T::enemyState)
        .field("checkRate", &T::checkRate)
        .field("nextCheck", &T::nextCheck)
        .field("target", &T::target)
        .op("HoldDetection", &T::HoldDetection)
        .op("SearchTarget", &T::SearchTarget)
        .op("CanSeeTheTarget", &T::CanSeeTheTarget);
}

FIELDOPS_COMPONENT(TargetDetectionScript);
FIELDOPS_COMPONENT(GenericDetectionScript);

} // namespace game
