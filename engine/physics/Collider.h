#pragma once
// Collider components. A collider belongs to the nearest Rigidbody on its object or above it, else
// it is static level geometry. Fields configured in data are read again before each physics step,
// so game code may simply assign them.
#include "engine/physics/PhysicsTypes.h"
#include "engine/scene/Describe.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Rigidbody;
class PhysicsWorld;

class Collider : public Component {
public:
    bool isTrigger = false;
    Vector3 center;
    std::string material; // physics material name; empty: none
    float friction = 0.6f;
    float bounciness = 0.0f;

    // The body this collider moves with: its own object's or the nearest above; null when static.
    Rigidbody* attachedRigidbody() const;
    ColliderId id() const { return m_id; }
    const std::string& materialName() const { return material; }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    template <class D>
    static void describe(D& d) {
        d.field("isTrigger", &Collider::isTrigger)
            .field("center", &Collider::center)
            .field("material", &Collider::material)
            .field("friction", &Collider::friction)
            .field("bounciness", &Collider::bounciness);
    }

protected:
    virtual ShapeDesc shapeDesc() const = 0;
    // Kinds that own their space collider themselves (the character capsule) return true.
    virtual bool selfManaged() const { return false; }

private:
    friend class PhysicsWorld;
    friend class CharacterController;
    ColliderId m_id;
    Ref<Rigidbody> m_body;
    // What the space was last told, to notice changes.
    Pose m_syncedPose;
    Vector3 m_syncedScale{1, 1, 1};
    ShapeDesc m_syncedShape;
    Vector3 m_syncedCenter;
    bool m_syncedTrigger = false;
    int m_syncedLayer = 0;
    std::string m_syncedMaterial;
    float m_syncedFriction = 0.6f, m_syncedBounciness = 0;
    bool m_registered = false;
    size_t m_slot = 0; // in the physics world's list, while registered
    // Transform::changeMark() when the pose and scale were last sent: an unmoved collider skips them.
    uint64_t m_syncMark = 0;
    // The hierarchy the body was looked up in; the search is redone only when it changes.
    const Transform* m_syncedParent = nullptr;
    const Transform* m_syncedRoot = nullptr;
    bool m_badPose = false; // told once while its transform is not a number
};

class BoxCollider : public Collider {
public:
    Vector3 size{1, 1, 1};
    static void describe(Describe<BoxCollider>& d) {
        Collider::describe(d);
        d.field("size", &BoxCollider::size);
    }

protected:
    ShapeDesc shapeDesc() const override { return ShapeDesc::box(size); }
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    static void describe(Describe<SphereCollider>& d) {
        Collider::describe(d);
        d.field("radius", &SphereCollider::radius);
    }

protected:
    ShapeDesc shapeDesc() const override { return ShapeDesc::sphere(radius); }
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1; // 0 x, 1 y, 2 z
    static void describe(Describe<CapsuleCollider>& d) {
        Collider::describe(d);
        d.field("radius", &CapsuleCollider::radius)
            .field("height", &CapsuleCollider::height)
            .field("direction", &CapsuleCollider::direction);
    }

protected:
    ShapeDesc shapeDesc() const override { return ShapeDesc::capsule(radius, height, direction); }
};

// Static triangle geometry (level meshes). On a moving body it follows the body but adds nothing
// to its dynamics.
class MeshCollider : public Collider {
public:
    // Data: three indices per triangle. Read when the collider is first enabled or on setMesh.
    std::vector<Vector3> vertices;
    std::vector<int> triangles;

    void setMesh(std::shared_ptr<const TriangleMesh> mesh);
    const std::shared_ptr<const TriangleMesh>& mesh() const;

    static void describe(Describe<MeshCollider>& d) {
        Collider::describe(d);
        d.field("vertices", &MeshCollider::vertices).field("triangles", &MeshCollider::triangles);
    }

protected:
    ShapeDesc shapeDesc() const override;

private:
    mutable std::shared_ptr<const TriangleMesh> m_mesh;
};

} // namespace engine
