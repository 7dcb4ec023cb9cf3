/*
 * Declares the static entry points through which game code casts rays and shapes, tests overlaps
 * and changes pair rules, all against whichever world is current at the call. Physics holds no
 * state of its own, so settings belong to that world and are not carried over to another.
 * Single-hit casts return a bool and write a RaycastHit only when they succeed, while list queries
 * either return a new vector or refill one the caller keeps. Queries share a default layer mask
 * and trigger rule, which callers override per call.
 */
#pragma once
// Queries and settings of the current world's physics, for game code. Without a current world every
// query finds nothing.
#include "engine/core/Ray.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Handle.h"

#include <limits>
#include <string>
#include <vector>

namespace engine {

// Declared only, as this header uses them through handles, pointers and references; code that
// reads their members includes their own headers.
class Collider;
class Rigidbody;

// Filled as a whole after a successful cast. After a miss a reused object still holds the earlier
// hit, so test the returned bool before reading it.
struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody; // absent for a static collider
    Ref<Transform> transform; // the body's object when there is a body, else the collider's
    std::string materialName; // of the struck collider; empty when it has none
};

struct Physics {
    // The default for maxDistance, meaning that the caller sets no limit of its own.
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    using QTI = QueryTriggerInteraction;

    static bool raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                        uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    // Only tells whether something was struck; use the form with a hit to learn what.
    static bool raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                        uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    // Same as the first form, with origin and direction taken from the ray.
    static bool raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                        uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    // Nearest first, one hit per collider.
    static std::vector<RaycastHit> raycastAll(Vector3 origin, Vector3 direction,
                                              float maxDistance = kInfinity,
                                              uint32_t layerMask = kDefaultRaycastLayers,
                                              QTI triggers = QTI::UseGlobal);
    // Empties hits first and returns how many it holds afterwards. Keeping one vector between
    // calls saves its allocation.
    static int raycastAll(Vector3 origin, Vector3 direction, std::vector<RaycastHit>& hits,
                          float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                          QTI triggers = QTI::UseGlobal);
    // Tests from start to end only, so it suits line-of-sight checks between two points.
    static bool linecast(Vector3 start, Vector3 end, RaycastHit& hit,
                         uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    static bool linecast(Vector3 start, Vector3 end, uint32_t layerMask = kDefaultRaycastLayers,
                         QTI triggers = QTI::UseGlobal);
    static bool sphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit,
                           float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                           QTI triggers = QTI::UseGlobal);
    static bool capsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, RaycastHit& hit,
                            float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                            QTI triggers = QTI::UseGlobal);
    // In a stable order (creation order of the colliders' ids).
    static std::vector<Collider*> overlapSphere(Vector3 center, float radius,
                                                uint32_t layerMask = kDefaultRaycastLayers,
                                                QTI triggers = QTI::UseGlobal);
    // Replaces the contents of out and returns its new size, which is 0 without a current world.
    static int overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out,
                             uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    // Whether overlapSphere with these arguments would report this collider (one shape test).
    static bool overlapsSphere(const Collider& collider, Vector3 center, float radius,
                               uint32_t layerMask = kDefaultRaycastLayers, QTI triggers = QTI::UseGlobal);
    static std::vector<Collider*> overlapBox(Vector3 center, Vector3 halfExtents,
                                             Quaternion rotation = Quaternion::identity(),
                                             uint32_t layerMask = kDefaultRaycastLayers,
                                             QTI triggers = QTI::UseGlobal);
    // True as soon as overlapSphere's query would find at least one collider id.
    static bool checkSphere(Vector3 center, float radius, uint32_t layerMask = kDefaultRaycastLayers,
                            QTI triggers = QTI::UseGlobal);

    // Applies to both directions at once: ignoring (3, 5) also ignores (5, 3). Pass false to let
    // the layers collide again.
    static void ignoreLayerCollision(int layer1, int layer2, bool ignore = true);
    static bool getIgnoreLayerCollision(int layer1, int layer2);
    // Needs both colliders to be present in the current world's space; otherwise nothing changes.
    static void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    static bool getIgnoreCollision(const Collider& a, const Collider& b);
    static bool queriesHitTriggers();
    static void setQueriesHitTriggers(bool on);
    static Vector3 gravity();
    // A vector with a NaN or infinite part is refused with a log message, and the old gravity
    // stays.
    static void setGravity(Vector3 g);
    static void syncTransforms();
};

} // namespace engine
