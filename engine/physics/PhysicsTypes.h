#pragma once
// Plain types shared by the physics space, its components and the queries. Nothing here names the
// simulation library underneath.
#include "engine/core/Math.h"
#include "engine/scene/Layers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

inline constexpr int kLayerCount = 32;
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// What a query that takes no mask sees: everything but "Ignore Raycast".
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

// UseGlobal follows the space's queriesHitTriggers switch (on by default).
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

enum class CollisionDetectionMode { Discrete, Continuous };

enum class RigidbodyInterpolation { None, Interpolate };

// Bit flags; world axes.
enum RigidbodyConstraints : uint32_t {
    ConstraintsNone = 0,
    FreezePositionX = 1u << 1,
    FreezePositionY = 1u << 2,
    FreezePositionZ = 1u << 3,
    FreezeRotationX = 1u << 4,
    FreezeRotationY = 1u << 5,
    FreezeRotationZ = 1u << 6,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    FreezeAll = FreezePosition | FreezeRotation,
};

// Result of a capsule move: which sides of the capsule touched something.
enum CollisionFlags : uint32_t {
    CollisionNone = 0,
    CollisionSides = 1u << 0,
    CollisionAbove = 1u << 1,
    CollisionBelow = 1u << 2,
};

// Generation-checked index into the space's tables; a removed item's id never matches again.
struct ColliderId {
    uint32_t index = 0;
    uint32_t generation = 0; // 0: none
    bool valid() const { return generation != 0; }
    uint64_t key() const { return (static_cast<uint64_t>(index) << 32) | generation; }
    friend bool operator==(ColliderId a, ColliderId b) = default;
};

struct BodyId {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool valid() const { return generation != 0; }
    friend bool operator==(BodyId a, BodyId b) = default;
};

struct Pose {
    Vector3 position;
    Quaternion rotation;
};

struct PhysicsMaterial {
    std::string name; // surface effects and footsteps choose by this
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0.0f;
};

// Triangle soup for static level geometry, shared between colliders that use the same mesh.
struct TriangleMesh {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices; // three per triangle
};

// Appends the twelve triangles of a box, each facing out ((b - a) x (c - a) points away from it).
void appendBox(TriangleMesh& out, const Pose& pose, Vector3 halfExtents);

enum class ShapeKind { Box, Sphere, Capsule, Mesh };

// Sizes are the collider's own, before the object's scale.
struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    Vector3 size{1, 1, 1}; // box: full extents
    float radius = 0.5f;   // sphere, capsule
    float height = 2.0f;   // capsule, end to end; below 2 * radius it reads as 2 * radius
    int direction = 1;     // capsule axis: 0 x, 1 y, 2 z
    std::shared_ptr<const TriangleMesh> mesh;

    static ShapeDesc box(Vector3 size) {
        ShapeDesc d;
        d.kind = ShapeKind::Box;
        d.size = size;
        return d;
    }
    static ShapeDesc sphere(float radius) {
        ShapeDesc d;
        d.kind = ShapeKind::Sphere;
        d.radius = radius;
        return d;
    }
    static ShapeDesc capsule(float radius, float height, int direction = 1) {
        ShapeDesc d;
        d.kind = ShapeKind::Capsule;
        d.radius = radius;
        d.height = height;
        d.direction = direction;
        return d;
    }
    static ShapeDesc triangles(std::shared_ptr<const TriangleMesh> mesh) {
        ShapeDesc d;
        d.kind = ShapeKind::Mesh;
        d.mesh = std::move(mesh);
        return d;
    }
};

struct ColliderDesc {
    ShapeDesc shape;
    Vector3 center;         // offset in the collider's own frame
    Vector3 scale{1, 1, 1}; // the object's world scale
    Pose pose;              // world pose, or pose relative to the body when body is set
    BodyId body;            // none: static collider
    int layer = 0;          // 0..31
    bool isTrigger = false;
    bool enabled = true;
    PhysicsMaterial material; // empty name: no material
    uint64_t userData = 0;    // for the owner (the component layer keeps its handle here)
};

struct BodyDesc {
    Pose pose;
    float mass = 1.0f;
    bool isKinematic = false;
    bool useGravity = true;
    float drag = 0.0f;
    float angularDrag = 0.05f;
    uint32_t constraints = ConstraintsNone;
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode collisionDetection = CollisionDetectionMode::Discrete;
    uint64_t userData = 0;
};

struct QueryHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    ColliderId collider;
    BodyId body; // none for a collider without a body
};

struct ContactPoint {
    Vector3 point;
    Vector3 normal; // from the other collider towards this one
    float separation = 0;
};

enum class ContactPhase { Enter, Stay, Exit };

// One collider pair's change over the last step. Contacts and the relative velocity are seen from a:
// the normals point towards a, relativeVelocity is b's velocity minus a's.
struct ContactEvent {
    ContactPhase phase = ContactPhase::Enter;
    bool trigger = false;
    ColliderId a, b;
    uint32_t firstContact = 0; // into PhysicsSpace::contactPoints()
    uint32_t contactCount = 0;
    Vector3 relativeVelocity;
    Vector3 impulse;
};

} // namespace engine
