#pragma once
// The world's physics: owns the space, keeps it in step with the scene's transforms and components,
// advances it each physics step and then delivers trigger and collision callbacks.
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsSpace.h"
#include "engine/scene/World.h"

#include <vector>

namespace engine {

class Collider;
class Rigidbody;

class PhysicsWorld : public WorldSystem {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    // Of the current world; created on first use. Null when there is no current world.
    static PhysicsWorld* current();

    PhysicsSpace& space() { return m_space; }
    const PhysicsSpace& space() const { return m_space; }

    // Pushes moved transforms and edited fields to the space now (done before every step and after
    // every frame's updates anyway).
    void syncTransforms();

    // The component behind an id of the space; null once it is gone.
    Collider* colliderOf(ColliderId id) const;
    Rigidbody* rigidbodyOf(BodyId id) const;

    int order() const override { return -100; }
    void onPhysicsStep(float step) override;
    void onPostUpdate() override;

private:
    friend class Collider;
    friend class Rigidbody;
    friend class CharacterController;
    void addCollider(Collider& c);
    void removeCollider(Collider& c, bool destroy);
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb, bool destroy);
    void attachToBody(Collider& c);
    void reattachBelow(SceneObject& object);
    void syncCollider(Collider& c);
    void syncBody(Rigidbody& rb, bool beforeStep);
    void writeBodies();
    void interpolateBodies();
    void deliver();
    void deliverSide(Collider& self, Collider& other, const ContactEvent& e, bool flip);

    PhysicsSpace m_space;
    std::vector<Ref<Collider>> m_colliders;
    std::vector<Ref<Rigidbody>> m_bodies;
    std::vector<CollisionContact> m_contactScratch;
    std::vector<SceneObject*> m_targetScratch;
};

} // namespace engine
