#pragma once
// What collision callbacks receive. Valid for the duration of the callback.
#include "engine/core/Math.h"
#include "engine/scene/Handle.h"

#include <span>

namespace engine {

class Collider;
class Rigidbody;
class CharacterController;

struct CollisionContact {
    Vector3 point;
    Vector3 normal; // from the other collider towards this one
    float separation = 0;
    Ref<Collider> thisCollider;
    Ref<Collider> otherCollider;
};

// Seen from the receiving side: collider, rigidbody and transform are the other party's.
struct Collision {
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody; // absent when the other collider is static
    Ref<Transform> transform; // the other body's object when it has one, else the collider's
    Ref<SceneObject> object;
    Vector3 relativeVelocity; // the other's velocity minus this one's, before the step
    Vector3 impulse;          // total impulse that resolved the contact
    std::span<const CollisionContact> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
    // Nothing for an exit, which has no contacts.
    const CollisionContact* contact(int i) const {
        return i >= 0 && static_cast<size_t>(i) < contacts.size() ? &contacts[static_cast<size_t>(i)]
                                                                  : nullptr;
    }
};

struct ControllerColliderHit {
    Ref<CharacterController> controller;
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody;
    Ref<Transform> transform;
    Vector3 point;
    Vector3 normal;
    Vector3 moveDirection;
    float moveLength = 0;
};

// Components on a character capsule's object that want to hear of each surface its moves touch.
class ControllerColliderHitReceiver {
public:
    virtual ~ControllerColliderHitReceiver() = default;
    virtual void onControllerColliderHit(const ControllerColliderHit& hit) = 0;
};

} // namespace engine
