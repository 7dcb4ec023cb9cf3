/*
 * Loads two small scenes from JSON and checks that their fields become working physics and
 * navigation. The first runs for 300 steps and is then examined through components and the static
 * Physics queries; the second shows that a refused collider is logged and that the first scene's
 * shapes are gone. Scene files must be written and resources installed before loading.
 */
#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "tests/data/TempData.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The wall spans z -6..6 on ground reaching 15 each way, so the soldier has to walk round its end.
// The crate gives no box size and relies on the default.
const char* kYard = R"({"objects": [
  {"name": "Ground", "transform": {"position": [0, -0.5, 0]},
   "components": [{"type": "BoxCollider", "fields": {"size": [30, 1, 30], "material": "Dirt"}}]},
  {"name": "Wall", "transform": {"position": [0, 1, 0]},
   "components": [{"type": "BoxCollider", "fields": {"size": [1, 2, 12], "material": "Brick"}}]},
  {"name": "Crate", "transform": {"position": [6, 3, 6]},
   "components": [{"type": "Rigidbody", "fields": {"mass": 2, "interpolation": "Interpolate",
                                                  "constraints": 112}},
                  {"type": "BoxCollider", "fields": {"material": "Wood"}}]},
  {"name": "Pickup", "transform": {"position": [-6, 1, 6]},
   "components": [{"type": "SphereCollider", "fields": {"radius": 0.75, "isTrigger": true}}]},
  {"name": "Soldier", "transform": {"position": [-5, 0, 0]},
   "components": [{"type": "NavMeshAgent", "fields": {"speed": 5, "stoppingDistance": 0.25}}]}
]})";

// The zero width is what gets the collider refused.
const char* kBadSize = R"({"objects": [
  {"name": "Flat", "components": [{"type": "BoxCollider", "fields": {"size": [0, 1, 1]}}]}
]})";

} // namespace

TEST(PhysicsScenes, CollidersBodiesAndAgentsFromASceneFile) {
    TempData data;
    data.write("scenes/Yard.json", kYard);
    data.write("scenes/Flat.json", kBadSize);
    TestWorld world(0.02f);
    Resources::install(world);
    // The name maps to scenes/Yard.json.
    ASSERT_TRUE(world.loadSceneNow("Yard"));

    SceneObject* crate = world.findByName("Crate");
    ASSERT_TRUE(crate);
    auto* rb = crate->getComponent<Rigidbody>();
    EXPECT_EQ(rb->mass, 2);
    EXPECT_EQ(rb->interpolation, RigidbodyInterpolation::Interpolate);
    SceneObject* soldier = world.findByName("Soldier");
    auto* agent = soldier->getComponent<NavMeshAgent>();
    world.step(); // the navigation mesh is built from the loaded colliders
    ASSERT_TRUE(agent->isOnNavMesh());
    ASSERT_TRUE(agent->SetDestination({5, 0, 0}));
    // 300 steps of 0.02 are 6 seconds: at speed 5 up to 30 units, while the way round the wall is
    // roughly 16.
    world.step(300);
    // The unit crate rests with its centre half its height above the ground's top at 0.
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.03f);
    EXPECT_EQ(crate->transform().rotation(), Quaternion::identity()); // rotation frozen (112)
    Vector3 sp = soldier->transform().position();
    // Looser than the stopping distance of 0.25, since the agent may halt that far short.
    EXPECT_LT(Vector3::distance(sp, {5, 0, 0}), 0.5f)
        << sp.x << " " << sp.y << " " << sp.z << " rem " << agent->remainingDistance();

    RaycastHit hit;
    ASSERT_TRUE(Physics::raycast({6, 10, 6}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.materialName, "Wood");
    EXPECT_EQ(hit.rigidbody.get(), rb);
    ASSERT_TRUE(Physics::raycast({-3, 1, 0}, {1, 0, 0}, hit));
    EXPECT_EQ(hit.materialName, "Brick");
    // The pickup is a trigger, so it is found by default and dropped with Ignore.
    EXPECT_EQ(Physics::overlapSphere({-6, 1, 6}, 0.1f).size(), 1u);
    EXPECT_TRUE(
        Physics::overlapSphere({-6, 1, 6}, 0.1f, kDefaultRaycastLayers, QueryTriggerInteraction::Ignore)
            .empty());

    // The next scene: its bad collider is refused by name, the old scene's physics is gone.
    LogCapture log;
    // Loading succeeds despite the bad collider; the refusal shows up as a logged error.
    ASSERT_TRUE(world.loadSceneNow("Flat"));
    world.step();
    EXPECT_TRUE(log.contains(LogLevel::Error, "BoxCollider refused"));
    // These rays hit the crate and the wall before the switch, so a hit now would mean old
    // colliders survived.
    EXPECT_FALSE(Physics::raycast({6, 10, 6}, {0, -1, 0}, hit));
    EXPECT_FALSE(Physics::raycast({-3, 1, 0}, {1, 0, 0}, hit));
}
