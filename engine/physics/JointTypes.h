#pragma once
// Joints between two bodies (or a body and the world), held by the physics space.
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Archive.h"

namespace engine {

enum class JointType { Fixed, Hinge, ConeTwist };

struct JointId {
    uint32_t index = 0;
    uint32_t generation = 0; // 0: none
    bool valid() const { return generation != 0; }
    friend bool operator==(JointId a, JointId b) = default;
};

struct JointDesc {
    JointType type = JointType::Fixed;
    BodyId body;
    // None holds the body to the world where it stands.
    BodyId connectedBody;
    // In the body's frame: the pivot, the hinge axis (hinge) or the twist axis (cone-twist).
    Vector3 anchor;
    Vector3 axis{1, 0, 0};
    // Hinge: the angle range in degrees about the axis (no limit when lower > upper).
    float lowerAngle = -45, upperAngle = 45;
    // Cone-twist, degrees: the cone's half-angles away from the twist axis and the twist either way.
    float swing1 = 30, swing2 = 30, twist = 15;
    // Whether the two bodies still collide with each other.
    bool enableCollision = false;
};

} // namespace engine

FIELDOPS_ENUM(engine::JointType, {0, "Fixed"}, {1, "Hinge"}, {2, "ConeTwist"});
