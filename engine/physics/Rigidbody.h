#pragma once
// A simulated body. Its colliders are those on its object and below (down to the next Rigidbody).
// The configured fields are read again before each physics step; motion state goes through the calls.
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Describe.h"

namespace engine {

class PhysicsWorld;

class Rigidbody : public Component {
public:
    float mass = 1;
    float drag = 0;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;
    int constraints = 0; // RigidbodyConstraints bits

    Vector3 velocity() const;
    void setVelocity(Vector3 v);
    // Radians per second.
    Vector3 angularVelocity() const;
    void setAngularVelocity(Vector3 v);
    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 worldCenterOfMass() const;
    Vector3 getPointVelocity(Vector3 worldPoint) const;

    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);
    // Kinematic bodies travel there over the next step, pushing what is in the way; others teleport.
    void MovePosition(Vector3 position);
    void MoveRotation(Quaternion rotation);
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    BodyId id() const { return m_id; }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    static void describe(Describe<Rigidbody>& d) {
        d.field("mass", &Rigidbody::mass)
            .field("drag", &Rigidbody::drag)
            .field("angularDrag", &Rigidbody::angularDrag)
            .field("useGravity", &Rigidbody::useGravity)
            .field("isKinematic", &Rigidbody::isKinematic)
            .field("interpolation", &Rigidbody::interpolation)
            .field("collisionDetectionMode", &Rigidbody::collisionDetectionMode)
            .field("constraints", &Rigidbody::constraints)
            .op("Sleep", &Rigidbody::Sleep)
            .op("WakeUp", &Rigidbody::WakeUp);
    }

private:
    friend class PhysicsWorld;
    PhysicsWorld* physics() const;
    void applyFields(PhysicsWorld& pw);
    BodyId m_id;
    Pose m_written; // the transform as physics last left it
    float m_syncedMass = 1, m_syncedDrag = 0, m_syncedAngularDrag = 0.05f;
    bool m_syncedGravity = true, m_syncedKinematic = false;
    RigidbodyInterpolation m_syncedInterpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode m_syncedCcd = CollisionDetectionMode::Discrete;
    int m_syncedConstraints = 0;
    bool m_badPose = false;
    size_t m_slot = 0; // in the physics world's list, while in the space
    // Transform::changeMark() when the transform was last compared or written: unmoved, it is skipped.
    uint64_t m_syncMark = 0;
};

} // namespace engine

FIELDOPS_ENUM(engine::RigidbodyInterpolation, {0, "None"}, {1, "Interpolate"});
FIELDOPS_ENUM(engine::CollisionDetectionMode, {0, "Discrete"}, {1, "Continuous"});
