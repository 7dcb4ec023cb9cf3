/*
 * Keeps a tree of local poses and works out world poses only when they are asked for. The local
 * setters refuse non-finite input, store the value, raise the change count and mark the cached
 * world pose stale for this transform and everything below it. A world read brings the parent
 * chain up to date first and then combines it with the local values. World setters convert into
 * the parent's space and go through the local setters. Attaching and detaching keep each child's
 * slot in step with its parent's list, in which removed children leave null holes until the list
 * is compacted.
 */
#include "engine/scene/Transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace engine {

namespace {
// Divides axis by axis, with 0 for an axis whose divisor is 0, so a flattened scale yields 0 and
// not infinity: (6, 4, 2) by (2, 0, 1) gives (3, 0, 2).
Vector3 safeDivide(const Vector3& v, const Vector3& s) {
    auto d = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {d(v.x, s.x), d(v.y, s.y), d(v.z, s.z)};
}
bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

void Transform::setLocalPosition(const Vector3& p) {
    if (!finite(p)) {
        Log::error("refused a position that is not finite", m_object->name());
        return;
    }
    m_localPosition = p;
    // The count tells readers holding a mark that the pose may differ; the call after it drops the
    // cached world pose. A setter needs both.
    changed();
    invalidateWorld();
}

void Transform::setLocalRotation(const Quaternion& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
        Log::error("refused a rotation that is not finite", m_object->name());
        return;
    }
    // World poses multiply rotations down the chain, so a length other than 1 would distort every
    // child.
    m_localRotation = q.normalized();
    changed();
    invalidateWorld();
}

void Transform::setLocalScale(const Vector3& s) {
    if (!finite(s)) {
        Log::error("refused a scale that is not finite", m_object->name());
        return;
    }
    m_localScale = s;
    changed();
    invalidateWorld();
}

void Transform::invalidateWorld() {
    // A stale transform has only stale ones below it, because updateWorld makes the parents valid
    // first. Several setters in a row therefore walk the subtree once.
    if (!m_worldValid) return;
    m_worldValid = false;
    for (Transform* c : m_children)
        if (c) c->invalidateWorld();
}

void Transform::updateWorld() const {
    if (m_worldValid) return;
    // The scaled local axes, rotated: the three columns of the local rotation and scale matrix.
    const Vector3 local[3] = {m_localRotation * Vector3(m_localScale.x, 0, 0),
                              m_localRotation * Vector3(0, m_localScale.y, 0),
                              m_localRotation * Vector3(0, 0, m_localScale.z)};
    if (!m_parent) {
        for (int i = 0; i < 3; ++i)
            m_worldColumns[i] = local[i];
        m_worldPosition = m_localPosition;
        m_worldRotation = m_localRotation;
        m_worldScale = m_localScale;
    } else {
        const Transform& p = *m_parent;
        // Recurses up to the nearest valid ancestor, so its cached columns can be read directly
        // below.
        p.updateWorld();
        auto apply = [&p](const Vector3& v) {
            return p.m_worldColumns[0] * v.x + p.m_worldColumns[1] * v.y + p.m_worldColumns[2] * v.z;
        };
        // Multiplying whole columns keeps the skew that a rotated child gets under an unevenly
        // scaled parent, which a rotation and a scale alone can't express.
        for (int i = 0; i < 3; ++i)
            m_worldColumns[i] = apply(local[i]);
        // With a parent at x = 5 scaled by 2 and not rotated, a child at local x = 1 lands at 5 +
        // 2 * 1 = 7.
        m_worldPosition = p.m_worldPosition + apply(m_localPosition);
        m_worldRotation = p.m_worldRotation * m_localRotation;
        // A product per axis that takes no account of rotation, hence only an approximation once
        // rotated and uneven scales mix.
        m_worldScale = Vector3::scale(p.m_worldScale, m_localScale);
    }
    m_worldValid = true;
}

Vector3 Transform::position() const {
    updateWorld();
    return m_worldPosition;
}

void Transform::setPosition(const Vector3& p) {
    // Only the parent's space matters here; this transform's own rotation and scale play no part
    // in its local position.
    setLocalPosition(m_parent ? m_parent->inverseTransformPoint(p) : p);
}

Quaternion Transform::rotation() const {
    updateWorld();
    return m_worldRotation;
}

void Transform::setRotation(const Quaternion& q) {
    // World rotation is parent * local, so the parent's inverse goes on the left. Without a
    // parent, setLocalRotation does the normalising.
    setLocalRotation(m_parent ? Quaternion::inverse(m_parent->rotation()) * q.normalized() : q);
}

void Transform::setPositionAndRotation(const Vector3& p, const Quaternion& q) {
    setPosition(p);
    setRotation(q);
}

Vector3 Transform::lossyScale() const {
    updateWorld();
    return m_worldScale;
}

Vector3 Transform::transformPoint(const Vector3& p) const {
    updateWorld();
    return m_worldPosition + m_worldColumns[0] * p.x + m_worldColumns[1] * p.y + m_worldColumns[2] * p.z;
}

Vector3 Transform::inverseTransformPoint(const Vector3& p) const {
    // Goes up to the root first and then undoes one level at a time on the way back, without using
    // the cached pose.
    Vector3 inParent = m_parent ? m_parent->inverseTransformPoint(p) : p;
    // Undoes position, rotation and scale in the reverse of the order they apply: world x = 9
    // under an unrotated root at 5 scaled by 2 gives (9 - 5) / 2 = 2. An axis scaled by 0 gives 0.
    return safeDivide(Quaternion::inverse(m_localRotation) * (inParent - m_localPosition), m_localScale);
}

Vector3 Transform::transformVector(const Vector3& v) const {
    updateWorld();
    return m_worldColumns[0] * v.x + m_worldColumns[1] * v.y + m_worldColumns[2] * v.z;
}

Vector3 Transform::inverseTransformVector(const Vector3& v) const {
    Vector3 inParent = m_parent ? m_parent->inverseTransformVector(v) : v;
    return safeDivide(Quaternion::inverse(m_localRotation) * inParent, m_localScale);
}

Matrix4x4 Transform::localToWorldMatrix() const {
    // Built afresh along the whole chain at each call; the result is not cached.
    Matrix4x4 local = Matrix4x4::trs(m_localPosition, m_localRotation, m_localScale);
    return m_parent ? m_parent->localToWorldMatrix() * local : local;
}

void Transform::lookAt(const Vector3& target, const Vector3& worldUp) {
    Vector3 dir = target - position();
    // Closer than about 1e-6 units there is no usable direction, so the rotation stays as it is.
    if (dir.sqrMagnitude() < 1e-12f) return;
    setRotation(Quaternion::lookRotation(dir, worldUp));
}

void Transform::rotate(const Vector3& eulers, Space relativeTo) {
    Quaternion q = Quaternion::euler(eulers);
    // Multiplying on the right turns about the object's own axes; multiplying on the left, as the
    // other branch does, turns about the world's.
    if (relativeTo == Space::Self)
        setLocalRotation(m_localRotation * q);
    else
        setRotation(q * rotation());
}

void Transform::rotate(const Vector3& axis, float angle, Space relativeTo) {
    if (relativeTo == Space::Self)
        setLocalRotation(m_localRotation * Quaternion::angleAxis(angle, axis));
    else
        setRotation(Quaternion::angleAxis(angle, axis) * rotation());
}

void Transform::rotateAround(const Vector3& point, const Vector3& axis, float angle) {
    Quaternion q = Quaternion::angleAxis(angle, axis);
    // Swings the offset from the point, then turns the object by the same angle: half a turn about
    // the up axis through the origin takes (1, 0, 0) to (-1, 0, 0).
    setPosition(point + q * (position() - point));
    setRotation(q * rotation());
}

void Transform::translate(const Vector3& delta, Space relativeTo) {
    // The delta is rotated but not scaled, so a length of 1 moves one world unit whatever the
    // object's scale.
    if (relativeTo == Space::Self)
        setPosition(position() + transformDirection(delta));
    else
        setPosition(position() + delta);
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->m_parent)
        t = t->m_parent;
    return *t;
}

bool Transform::isChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->m_parent)
        if (t == &ancestor) return true;
    return false;
}

Transform* Transform::child(int index) const {
    // Indices count living children, so the holes must go before indexing.
    compactChildren();
    if (index < 0 || index >= int(m_children.size())) return nullptr;
    return m_children[size_t(index)];
}

void Transform::compactChildren() const {
    if (m_childHoles == 0) return;
    size_t out = 0;
    for (Transform* c : m_children)
        if (c) {
            // Slots move with the entries. Writing in place works because out never gets ahead of
            // the entry being read.
            c->m_slot = out;
            m_children[out++] = c;
        }
    m_children.resize(out);
    m_childHoles = 0;
}

int Transform::siblingIndex() const {
    if (m_parent) {
        // While the list has holes a slot may be larger than the sibling index; after compaction
        // the two are equal.
        m_parent->compactChildren();
        return int(m_slot);
    }
    if (m_object->m_scene) {
        m_object->m_scene->compactRoots();
        return int(m_object->m_rootIndex);
    }
    return 0;
}

void Transform::setSiblingIndex(int index) {
    if (m_parent) {
        m_parent->compactChildren();
        auto& c = m_parent->m_children;
        c.erase(c.begin() + long(m_slot));
        // Clamped after the removal, so the index is the final position: among three children a
        // huge index becomes 2, the last place.
        index = std::clamp(index, 0, int(c.size()));
        c.insert(c.begin() + index, this);
        for (size_t i = 0; i < c.size(); ++i)
            c[i]->m_slot = i;
    } else if (Scene* scene = m_object->m_scene) {
        scene->compactRoots();
        auto& r = scene->m_roots;
        r.erase(r.begin() + long(m_object->m_rootIndex));
        index = std::clamp(index, 0, int(r.size()));
        r.insert(r.begin() + index, m_object);
        for (size_t i = 0; i < r.size(); ++i)
            r[i]->m_rootIndex = i;
    }
}

Transform* Transform::find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        // The first child of that name is taken for good; a later sibling of the same name is not
        // tried if the rest of the path fails. For "Arm/Hand" the parts are "Arm", then "Hand".
        for (Transform* c : t->children())
            if (c->m_object->name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    // An empty path never leaves this transform and gives null.
    return const_cast<Transform*>(t == this ? nullptr : t);
}

bool Transform::setParent(Transform* parent, bool worldPositionStays) {
    if (parent == m_parent) return true;
    if (parent && parent->isChildOf(*this)) {
        Log::error("refused to parent an object under itself or its own child", m_object->name());
        return false;
    }
    if (parent && &parent->m_object->world() != &m_object->world()) {
        Log::error("refused to parent an object under an object of another world", m_object->name());
        return false;
    }
    // Read before the move, while the old parent chain still defines the world pose.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    m_object->world().reparent(*m_object, parent);
    if (worldPositionStays) {
        setPosition(worldPos);
        setRotation(worldRot);
        // Scale is restored axis by axis: a world scale of 2 under a parent of scale 4 becomes a
        // local 0.5.
        Vector3 parentScale = m_parent ? m_parent->lossyScale() : Vector3::one();
        setLocalScale(safeDivide(worldScale, parentScale));
    }
    return true;
}

void Transform::attach(Transform* parent, int index) {
    // The caller must already have taken this transform out of its old list; the parent must not
    // be null.
    invalidateWorld();
    m_parent = parent;
    changed();
    auto& c = parent->m_children;
    // Appending can leave holes where they are, since the slot is simply the end of the list.
    // Inserting needs a compact list, or the index would count holes.
    if (index < 0 || index >= parent->childCount()) {
        m_slot = c.size();
        c.push_back(this);
        return;
    }
    parent->compactChildren();
    c.insert(c.begin() + index, this);
    for (size_t i = size_t(index); i < c.size(); ++i)
        c[i]->m_slot = i;
}

void Transform::detach() {
    if (Transform* p = m_parent) {
        // The siblings keep their slots, so nothing else needs renumbering.
        p->m_children[m_slot] = nullptr;
        // A parent that only loses children closes the holes when they are half of its list, so
        // its memory stays in proportion.
        if (++p->m_childHoles > p->m_children.size() / 2) p->compactChildren();
    }
    invalidateWorld();
    m_parent = nullptr;
    changed();
}

} // namespace engine
