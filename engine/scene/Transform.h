#pragma once
// Placement of a scene object: local position, rotation and scale relative to the parent, and the
// ordered children. World values are computed through the parent chain.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class SceneObject;

enum class Space { Self, World };

class Transform {
public:
    explicit Transform(SceneObject& owner) : m_object(&owner), m_changed(++s_changes) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& object() const { return *m_object; }

    Vector3 localPosition() const { return m_localPosition; }
    void setLocalPosition(const Vector3& p);
    Quaternion localRotation() const { return m_localRotation; }
    void setLocalRotation(const Quaternion& q); // normalised on assignment
    Vector3 localScale() const { return m_localScale; }
    void setLocalScale(const Vector3& s);
    Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
    void setLocalEulerAngles(const Vector3& e) { setLocalRotation(Quaternion::euler(e)); }

    Vector3 position() const;
    void setPosition(const Vector3& p);
    Quaternion rotation() const;
    void setRotation(const Quaternion& q);
    void setPositionAndRotation(const Vector3& p, const Quaternion& q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(const Vector3& e) { setRotation(Quaternion::euler(e)); }
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    void setForward(const Vector3& f) { setRotation(Quaternion::lookRotation(f)); }

    Vector3 transformPoint(const Vector3& p) const;
    Vector3 inverseTransformPoint(const Vector3& p) const;
    Vector3 transformDirection(const Vector3& d) const { return rotation() * d; }
    Vector3 inverseTransformDirection(const Vector3& d) const { return Quaternion::inverse(rotation()) * d; }
    Vector3 transformVector(const Vector3& v) const;
    Vector3 inverseTransformVector(const Vector3& v) const;
    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

    void lookAt(const Vector3& target, const Vector3& worldUp = Vector3::up());
    void lookAt(const Transform& target, const Vector3& worldUp = Vector3::up()) {
        lookAt(target.position(), worldUp);
    }
    void rotate(const Vector3& eulers, Space relativeTo = Space::Self);
    void rotate(const Vector3& axis, float angle, Space relativeTo = Space::Self);
    void rotateAround(const Vector3& point, const Vector3& axis, float angle);
    void translate(const Vector3& delta, Space relativeTo = Space::Self);

    Transform* parent() const { return m_parent; }
    // Keeps the world placement when worldPositionStays, else the local values. Refuses cycles.
    bool setParent(Transform* parent, bool worldPositionStays = true);
    Transform& root();
    bool isChildOf(const Transform& ancestor) const; // true for itself too
    int childCount() const { return int(m_children.size() - m_childHoles); }
    Transform* child(int index) const;
    const std::vector<Transform*>& children() const {
        compactChildren();
        return m_children;
    }
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void setAsFirstSibling() { setSiblingIndex(0); }
    void setAsLastSibling() { setSiblingIndex(1 << 30); }
    // Child by name, or by a path of names separated by '/'.
    Transform* find(std::string_view path) const;

    // A count that grows with every change of any transform's local values or parent, so that a
    // reader can tell whether a world placement may have changed since it last looked without
    // working it out again: unchangedSince(mark) is true when neither this transform nor any of
    // its parents changed after changeMark() returned mark.
    static uint64_t changeMark() { return s_changes; }
    bool unchangedSince(uint64_t mark) const {
        for (const Transform* t = this; t; t = t->m_parent)
            if (t->m_changed > mark) return false;
        return true;
    }

private:
    friend class World;
    friend class SceneObject;
    void attach(Transform* parent, int index);
    void detach();
    // A child that leaves leaves a hole (null), closed before the children are next read in order,
    // so that removing a child costs constant time whatever the number of its siblings.
    void compactChildren() const;
    void changed() { m_changed = ++s_changes; }
    static inline uint64_t s_changes = 0;
    // The world pose is kept once worked out, until this transform or one above it changes: a
    // valid pose implies valid poses all the way up, so marking stops at the first stale one.
    void invalidateWorld();
    void updateWorld() const;

    SceneObject* m_object;
    Transform* m_parent = nullptr;
    mutable std::vector<Transform*> m_children;
    mutable size_t m_childHoles = 0;
    mutable size_t m_slot = 0; // in the parent's children, while it has a parent
    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale = Vector3::one();
    uint64_t m_changed;

    mutable bool m_worldValid = false;
    mutable Vector3 m_worldColumns[3]; // rotation and scale, as the columns of a 3x3 matrix
    mutable Vector3 m_worldPosition;
    mutable Quaternion m_worldRotation;
    mutable Vector3 m_worldScale;
};

} // namespace engine
