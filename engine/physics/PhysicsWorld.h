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
    template <class T>
    static void addRef(std::vector<Ref<T>>& list, T& item);
    template <class T>
    static void eraseRef(std::vector<Ref<T>>& list, size_t& holes, T& item);

    PhysicsSpace m_space;
    // In the order they came; one that leaves leaves a hole (an empty reference), and the holes go
    // when they are half the list, so that removing one costs constant time.
    std::vector<Ref<Collider>> m_colliders;
    std::vector<Ref<Rigidbody>> m_bodies;
    size_t m_colliderHoles = 0, m_bodyHoles = 0;
    std::vector<CollisionContact> m_contactScratch;
    std::vector<SceneObject*> m_targetScratch;
};

} // namespace engine
