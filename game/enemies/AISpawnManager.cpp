/*
 * Runs a routine that waits, copies the original enemy to a random point and prepares the copy for
 * its patrol. onStart decides from startTime whether the loop runs at all.
 */
#include "game/enemies/AISpawnManager.h"

#include "engine/core/Random.h"
#include "engine/scene/World.h"
#include "game/enemies/AIBehaviour.h"
#include "game/enemies/KillReport.h"

namespace game {

using namespace engine;

Vector3 AISpawnManager::SpawnPoint() const {
    const Vector3 c = transform().position();
    if (shape == SpawnShape::Circle) {
        const Vector2 p = rng().insideUnitCircle() * radius;
        return Vector3(c.x + p.x, c.y, c.z + p.y);
    }
    // One draw a statement: the order of function arguments differs between compilers.
    const float x = rng().range(-weight / 2, weight / 2);
    // The area is centred on the spawner: a lenght of 10 gives offsets from -5 to 5.
    const float z = rng().range(-lenght / 2, lenght / 2);
    return Vector3(c.x + x, c.y, c.z + z);
}

void AISpawnManager::onStart() {
    // Overwrites whatever isSpawn held; the default startTime of -1 leaves spawning off. The
    // routine is started only here, so setting isSpawn later does not revive a loop that has
    // ended.
    isSpawn = startTime >= 0;
    startRoutine(spawning(interval));
}

// The interval is passed by value, so changing the field later does not affect a running loop.
Routine AISpawnManager::spawning(float every) {
    while (isSpawn) {
        co_await wait(every);
        if (Transform* original = _AI.get()) {
            SceneObject& copy = world().spawn(original->object(), SpawnPoint(), Quaternion::euler(rotation));
            if (auto* ai = copy.getComponent<AIBehaviour>()) {
                ai->SetPatrolPoints(patrolPoint);
                // A soldier called up by a spawner in a wave is one more enemy of the level.
                ai->reportsDeath = reportEnemyJoined(transform());
            }
        }
        // Gives up the frame once per round, so even an interval of 0 cannot spin without end.
        co_await nextFrame();
    }
}

void AISpawnManager::describe(Describe<AISpawnManager>& d) {
    using S = AISpawnManager;
    d.field("shape", &S::shape)
        .field("_AI", &S::_AI)
        .field("rotation", &S::rotation)
        .field("radius", &S::radius)
        .field("lenght", &S::lenght)
        .field("weight", &S::weight)
        .field("interval", &S::interval)
        .field("startTime", &S::startTime)
        .field("patrolPoint", &S::patrolPoint)
        .field("isSpawn", &S::isSpawn);
}

FIELDOPS_COMPONENT(AISpawnManager);

} // namespace game
