#pragma once
// One simulated space: bodies, colliders, the collision rules between layers and pairs, queries, and
// the contact and trigger pairs of the last step. Items are addressed by generation-checked ids, so a
// stale id is simply not found. Every setter refuses bad values (NaN, non-positive sizes) with an
// error in the log and leaves the item as it was; queries with bad arguments find nothing.
#include "engine/physics/JointTypes.h"
#include "engine/physics/PhysicsTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class CapsuleMover;

class PhysicsSpace {
public:
    PhysicsSpace();
    ~PhysicsSpace();
    PhysicsSpace(const PhysicsSpace&) = delete;
    PhysicsSpace& operator=(const PhysicsSpace&) = delete;

    // --- settings
    void setGravity(Vector3 gravity);
    Vector3 gravity() const;
    // What QueryTriggerInteraction::UseGlobal means; on by default.
    void setQueriesHitTriggers(bool on);
    bool queriesHitTriggers() const;

    // --- collision rules (layers collide with every layer at first)
    void setLayerCollision(int layerA, int layerB, bool collide);
    bool layersCollide(int layerA, int layerB) const;
    void setIgnoreCollision(ColliderId a, ColliderId b, bool ignore);
    bool isIgnoringCollision(ColliderId a, ColliderId b) const;

    // --- bodies
    // Returns an invalid id (and the reason in error) for a bad description.
    BodyId createBody(const BodyDesc& desc, std::string* error = nullptr);
    // Colliders on the body stay where they are, as static colliders.
    void destroyBody(BodyId body);
    bool exists(BodyId body) const;
    uint64_t userData(BodyId body) const;

    Pose bodyPose(BodyId body) const;
    // The pose before the last step, for interpolated drawing.
    Pose previousBodyPose(BodyId body) const;
    // Teleport: velocity is kept, nothing is swept.
    void setBodyPose(BodyId body, const Pose& pose);
    // Kinematic bodies reach the pose over the next step and push what is in the way.
    void moveBody(BodyId body, const Pose& pose);

    float mass(BodyId body) const;
    void setMass(BodyId body, float mass);
    bool isKinematic(BodyId body) const;
    void setKinematic(BodyId body, bool kinematic);
    bool useGravity(BodyId body) const;
    void setUseGravity(BodyId body, bool on);
    float drag(BodyId body) const;
    void setDrag(BodyId body, float drag);
    float angularDrag(BodyId body) const;
    void setAngularDrag(BodyId body, float drag);
    uint32_t constraints(BodyId body) const;
    void setConstraints(BodyId body, uint32_t constraints);
    RigidbodyInterpolation interpolation(BodyId body) const;
    void setInterpolation(BodyId body, RigidbodyInterpolation mode);
    CollisionDetectionMode collisionDetection(BodyId body) const;
    void setCollisionDetection(BodyId body, CollisionDetectionMode mode);
    // World centre of mass.
    Vector3 worldCenterOfMass(BodyId body) const;

    Vector3 velocity(BodyId body) const;
    void setVelocity(BodyId body, Vector3 velocity);
    // Radians per second.
    Vector3 angularVelocity(BodyId body) const;
    void setAngularVelocity(BodyId body, Vector3 velocity);
    Vector3 pointVelocity(BodyId body, Vector3 worldPoint) const;

    void addForce(BodyId body, Vector3 force, ForceMode mode = ForceMode::Force);
    void addForceAtPosition(BodyId body, Vector3 force, Vector3 position, ForceMode mode = ForceMode::Force);
    void addTorque(BodyId body, Vector3 torque, ForceMode mode = ForceMode::Force);
    // Pushes away from position (lowered by upwardsModifier, which lifts the push); falls off linearly
    // to nothing at radius measured to the body's centre of mass; a radius of 0 gives full force.
    void addExplosionForce(BodyId body, float force, Vector3 position, float radius,
                           float upwardsModifier = 0, ForceMode mode = ForceMode::Force);

    void sleep(BodyId body);
    void wakeUp(BodyId body);
    bool isSleeping(BodyId body) const;

    // --- colliders
    ColliderId createCollider(const ColliderDesc& desc, std::string* error = nullptr);
    void destroyCollider(ColliderId collider);
    bool exists(ColliderId collider) const;
    uint64_t userData(ColliderId collider) const;

    bool enabled(ColliderId collider) const;
    void setEnabled(ColliderId collider, bool enabled);
    bool isTrigger(ColliderId collider) const;
    void setTrigger(ColliderId collider, bool trigger);
    int layer(ColliderId collider) const;
    void setLayer(ColliderId collider, int layer);
    const PhysicsMaterial& material(ColliderId collider) const;
    void setMaterial(ColliderId collider, const PhysicsMaterial& material);
    ShapeKind shapeKind(ColliderId collider) const;
    // Shape, centre and scale together, since a change of any rebuilds the shape.
    bool setShape(ColliderId collider, const ShapeDesc& shape, Vector3 center, Vector3 scale,
                  std::string* error = nullptr);
    // World pose for a collider without a body, else the pose relative to its body.
    void setColliderPose(ColliderId collider, const Pose& pose);
    Pose colliderWorldPose(ColliderId collider) const;
    BodyId colliderBody(ColliderId collider) const;
    // Moves the collider onto body (none: static) with the given pose relative to it.
    void attach(ColliderId collider, BodyId body, const Pose& localPose);

    // --- joints (removed with either of their bodies)
    JointId createJoint(const JointDesc& desc, std::string* error = nullptr);
    void destroyJoint(JointId joint);
    bool exists(JointId joint) const;
    // A hinge's angle about its axis in degrees, 0 where it was made; 0 for other joints.
    float hingeAngle(JointId joint) const;
    int jointCount() const;

    // --- stepping
    void step(float dt);
    uint64_t stepCount() const;
    // Pair changes of the last step: exits, then enters, then stays, each in pair order.
    const std::vector<ContactEvent>& events() const;
    const std::vector<ContactPoint>& contactPoints() const;
    int awakeBodyCount() const;

    // --- queries (direction need not be unit length; zero or NaN finds nothing)
    bool raycast(Vector3 origin, Vector3 direction, float maxDistance, QueryHit& hit,
                 uint32_t layerMask = kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Every collider the ray meets, nearest first, one hit per collider. Returns the count.
    int raycastAll(Vector3 origin, Vector3 direction, float maxDistance, std::vector<QueryHit>& hits,
                   uint32_t layerMask = kDefaultRaycastLayers,
                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    bool linecast(Vector3 start, Vector3 end, QueryHit& hit, uint32_t layerMask = kDefaultRaycastLayers,
                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Colliders the sphere overlaps where it starts are not reported.
    bool sphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance, QueryHit& hit,
                    uint32_t layerMask = kDefaultRaycastLayers,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // point1 and point2 are the centres of the capsule's end spheres.
    bool capsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, float maxDistance,
                     QueryHit& hit, uint32_t layerMask = kDefaultRaycastLayers,
                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Colliders touching the volume, in id order. Returns the count.
    int overlapSphere(Vector3 center, float radius, std::vector<ColliderId>& out,
                      uint32_t layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Whether overlapSphere with the same arguments would report this one collider; costs one
    // shape test instead of a walk of everything in the volume.
    bool overlapsSphere(ColliderId collider, Vector3 center, float radius,
                        uint32_t layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    int overlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation, std::vector<ColliderId>& out,
                   uint32_t layerMask = kDefaultRaycastLayers,
                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;

    // Triangles of the enabled static solid colliders on the given layers, in world space, for
    // building navigation: meshes as they are, boxes as boxes, spheres and capsules as their boxes.
    void staticGeometry(TriangleMesh& out, uint32_t layerMask = kAllLayers) const;

    struct Impl;
    Impl& impl() { return *m_impl; }
    const Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
