#pragma once
// The character capsule component: an upright capsule moved only by Move, which slides along what it
// meets, climbs ledges up to stepOffset and no slope steeper than slopeLimit. It is a collider, so
// triggers see it and hand it to their callbacks. The capsule is not turned by the object's rotation.
#include "engine/physics/CapsuleMover.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"

#include <memory>

namespace engine {

class CharacterController : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;
    float stepOffset = 0.3f;
    float slopeLimit = 45.0f;
    float skinWidth = 0.01f;
    float minMoveDistance = 0.0f;
    // `center` (from Collider) is the capsule's centre relative to the position.

    // Returns the CollisionFlags of the move. Surfaces touched go to every
    // ControllerColliderHitReceiver on the object, during the move.
    uint32_t Move(Vector3 motion);
    // Moves at speed (per second) along the ground, with gravity; true when grounded afterwards.
    bool SimpleMove(Vector3 speed);
    bool isGrounded() const;
    uint32_t collisionFlags() const;
    Vector3 velocity() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    static void describe(Describe<CharacterController>& d) {
        Collider::describe(d);
        d.field("radius", &CharacterController::radius)
            .field("height", &CharacterController::height)
            .field("stepOffset", &CharacterController::stepOffset)
            .field("slopeLimit", &CharacterController::slopeLimit)
            .field("skinWidth", &CharacterController::skinWidth)
            .field("minMoveDistance", &CharacterController::minMoveDistance);
    }

protected:
    ShapeDesc shapeDesc() const override;
    bool selfManaged() const override { return true; }

private:
    friend class PhysicsWorld;
    CapsuleMoverSettings settings() const;
    // Brings the capsule up to date with the fields and with a transform moved by game code.
    void sync();
    std::unique_ptr<CapsuleMover> m_mover;
    Vector3 m_written;
    float m_fallSpeed = 0;
};

} // namespace engine
