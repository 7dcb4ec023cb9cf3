// The collider half of PhysicsSpace: creation, shape, layer, material, attachment to bodies.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Manages colliders as records in reusable slots and keeps each one in step with its Bullet shape,
// its collision object and the body that owns it. A collider's pose is relative to its body, or in
// world space when body is -1. Changes to a collider's state mostly follow one path: removeObject,
// alter the record, addObject, then rebuildBody for the bodies concerned. Layer, material and pose
// have lighter paths of their own. Each body lists its colliders in rising index order, and this
// order is kept on every insertion.
const PhysicsMaterial kNoMaterial{};
} // namespace

ColliderId PhysicsSpace::createCollider(const ColliderDesc& desc, std::string* error) {
    Impl& s = *m_impl;
    // The checks on layer, pose and body come before a slot is taken, so these refusals have
    // nothing to undo.
    if (!validLayer(desc.layer)) {
        fail(error, "collider refused: layer " + std::to_string(desc.layer) + " is not in 0 to 31");
        return {};
    }
    Pose pose = desc.pose;
    if (!cleanPose(pose)) {
        fail(error, "collider refused: pose is not a number");
        return {};
    }
    BodyRec* body = nullptr;
    // An invalid id asks for a static collider, while an id that was once valid but is now stale
    // is an error.
    if (desc.body.valid() && !(body = s.body(desc.body))) {
        fail(error, "collider refused: its rigid body does not exist");
        return {};
    }
    uint32_t index;
    if (!s.freeColliders.empty()) {
        index = s.freeColliders.back();
        s.freeColliders.pop_back();
    } else {
        index = static_cast<uint32_t>(s.colliders.size());
        s.colliders.emplace_back();
        s.colliderStamps.push_back(0);
        // The stamps and generations run parallel to the records and grow with them.
        s.colliderGenerations.push_back(0);
    }
    ColliderRec& c = s.colliders[index];
    uint32_t gen = c.generation + 1;
    c = ColliderRec{};
    c.generation = gen;
    // The generation is kept in two places, so both must be set whenever a slot is taken again.
    s.colliderGenerations[index] = gen;
    c.shape = desc.shape;
    c.center = desc.center;
    c.scale = desc.scale;
    c.pose = pose;
    c.layer = desc.layer;
    c.trigger = desc.isTrigger;
    c.enabled = desc.enabled;
    c.material = desc.material;
    c.userData = desc.userData;
    if (!s.buildShape(c, error)) {
        c.generation = gen; // burn the generation so that nothing handed out before matches
        s.freeColliders.push_back(index);
        return {};
    }
    c.alive = true;
    // Room for the few colliders it will be told to ignore (a ragdoll's bones, the player when it
    // falls), taken now rather than in the frame that does it.
    c.ignoreWith.reserve(4);
    if (body) {
        c.body = static_cast<int32_t>(desc.body.index);
        auto& m = body->members;
        // The insertion keeps the list sorted, whatever the order of creation: index 7 put into 2,
        // 5, 9 gives 2, 5, 7, 9.
        m.insert(std::lower_bound(m.begin(), m.end(), index), index);
        // The body is rebuilt once the collider is on its list, so the rebuild can take it in.
        s.rebuildBody(desc.body.index);
    }
    s.addObject(s.colliders[index]);
    return {index, gen};
}

void PhysicsSpace::destroyCollider(ColliderId id) {
    Impl& s = *m_impl;
    ColliderRec* c = s.collider(id);
    if (!c) return;
    s.removeObject(*c);
    // Ignoring is recorded on both sides. An entry left with a partner would pass to the next
    // collider that gets this slot.
    for (uint32_t other : c->ignoreWith)
        std::erase(s.colliders[other].ignoreWith, id.index);
    c->ignoreWith.clear();
    c->alive = false;
    int32_t body = c->body;
    c->body = -1;
    if (body >= 0) {
        // The index must leave the list before the rebuild, or the body would be put together with
        // a dead collider.
        std::erase(s.bodies[static_cast<size_t>(body)].members, id.index);
        s.rebuildBody(static_cast<uint32_t>(body));
    }
    // The Bullet object may still be referenced by nothing now; free the shapes.
    ColliderRec& rec = s.colliders[id.index];
    // Users are freed before what they use: the object points at the shape, and a mesh shape reads
    // the arrays released after it.
    rec.object.reset();
    rec.btShape.reset();
    rec.meshArray.reset();
    rec.meshVertices.clear();
    rec.meshIndices.clear();
    rec.shape.mesh.reset();
    s.freeColliders.push_back(id.index);
}

bool PhysicsSpace::exists(ColliderId id) const {
    return m_impl->collider(id) != nullptr;
}
uint64_t PhysicsSpace::userData(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c ? c->userData : 0;
}
bool PhysicsSpace::enabled(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c && c->enabled;
}

namespace {
// Takes a collider out of the simulation, changes it, and puts it back where its new state says.
template <class F>
void changeCollider(PhysicsSpace::Impl& s, uint32_t index, F&& change) {
    ColliderRec& c = s.colliders[index];
    // The change may move the collider to another body, so the old one is remembered and both get
    // rebuilt. When the body stays the same, it is rebuilt once.
    int32_t oldBody = c.body;
    s.removeObject(c);
    change(c);
    s.addObject(c);
    if (oldBody >= 0) s.rebuildBody(static_cast<uint32_t>(oldBody));
    if (c.body >= 0 && c.body != oldBody) s.rebuildBody(static_cast<uint32_t>(c.body));
}
} // namespace

void PhysicsSpace::setEnabled(ColliderId id, bool on) {
    ColliderRec* c = m_impl->collider(id);
    if (!c || c->enabled == on) return;
    changeCollider(*m_impl, id.index, [&](ColliderRec& r) { r.enabled = on; });
}
bool PhysicsSpace::isTrigger(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c && c->trigger;
}
void PhysicsSpace::setTrigger(ColliderId id, bool on) {
    ColliderRec* c = m_impl->collider(id);
    // A collider driven by a mover keeps its trigger state, and the call is silently ignored.
    if (!c || c->trigger == on || c->mover) return;
    changeCollider(*m_impl, id.index, [&](ColliderRec& r) { r.trigger = on; });
}
int PhysicsSpace::layer(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c ? c->layer : 0;
}
void PhysicsSpace::setLayer(ColliderId id, int layer) {
    ColliderRec* c = m_impl->collider(id);
    if (!c || c->layer == layer) return;
    if (!validLayer(layer)) {
        Log::error("layer refused: " + std::to_string(layer) + " is not in 0 to 31", "physics");
        return;
    }
    c->layer = layer;
    if (c->body >= 0) {
        BodyRec& b = m_impl->bodies[static_cast<size_t>(c->body)];
        // The union is worked out afresh, since another solid may still need the old layer's bit.
        // Solids on layers 3 and 5 give 8 | 32 = 40; once the second moves to layer 3, the union
        // is 8.
        b.layerUnion = 0;
        for (uint32_t s : b.solids)
            b.layerUnion |= 1u << m_impl->colliders[s].layer;
    }
    // Filtering is redone last, when both the layer and the union of its body are up to date.
    m_impl->refilterCollider(id.index);
}
const PhysicsMaterial& PhysicsSpace::material(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    // The result is a reference, so a stale id needs a material that outlives the call.
    return c ? c->material : kNoMaterial;
}
void PhysicsSpace::setMaterial(ColliderId id, const PhysicsMaterial& m) {
    ColliderRec* c = m_impl->collider(id);
    if (!c) return;
    PhysicsMaterial clean = m;
    // Bad numbers are replaced here and not refused: friction falls back to 0.6 and bounciness to
    // 0. Bounciness is then held in 0 to 1, so 1.5 becomes 1.
    if (!std::isfinite(clean.dynamicFriction) || clean.dynamicFriction < 0) clean.dynamicFriction = 0.6f;
    if (!std::isfinite(clean.staticFriction) || clean.staticFriction < 0) clean.staticFriction = 0.6f;
    if (!std::isfinite(clean.bounciness)) clean.bounciness = 0;
    clean.bounciness = std::clamp(clean.bounciness, 0.0f, 1.0f);
    c->material = clean;
    if (c->object) {
        c->object->setFriction(clean.dynamicFriction);
        c->object->setRestitution(clean.bounciness);
    }
    // The whole body has a single friction and restitution in Bullet, and its first child supplies
    // them. Other solid parts leave the body's values alone.
    if (c->solidPartOfBody() && c->childIndex == 0) {
        btRigidBody& rb = *m_impl->bodies[static_cast<size_t>(c->body)].rb;
        rb.setFriction(clean.dynamicFriction);
        rb.setRestitution(clean.bounciness);
    }
}
ShapeKind PhysicsSpace::shapeKind(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c ? c->shape.kind : ShapeKind::Box;
}

bool PhysicsSpace::setShape(ColliderId id, const ShapeDesc& shape, Vector3 center, Vector3 scale,
                            std::string* error) {
    Impl& s = *m_impl;
    ColliderRec* c = s.collider(id);
    if (!c) return false;
    // Build into a scratch record first so that a refused shape leaves the old one in place.
    {
        ShapeDesc oldShape = c->shape;
        Vector3 oldCenter = c->center, oldScale = c->scale;
        // The old shape is moved aside and not freed, because Bullet may still point at it and a
        // refusal needs it back.
        PoolPtr<btCollisionShape> oldBt = std::move(c->btShape);
        auto oldArray = std::move(c->meshArray);
        auto oldVerts = std::move(c->meshVertices);
        auto oldIdx = std::move(c->meshIndices);
        float oldVolume = c->volume;
        s.removeObject(*c);
        c->shape = shape;
        c->center = center;
        c->scale = scale;
        if (!s.buildShape(*c, error)) {
            // Every field set aside is put back before addObject, so the collider returns just as
            // it was.
            c->shape = oldShape;
            c->center = oldCenter;
            c->scale = oldScale;
            c->btShape = std::move(oldBt);
            c->meshArray = std::move(oldArray);
            c->meshVertices = std::move(oldVerts);
            c->meshIndices = std::move(oldIdx);
            c->volume = oldVolume;
            s.addObject(*c);
            return false;
        }
        // The collision object itself is kept, so it has to be pointed at the new shape before it
        // goes back in.
        if (c->object) c->object->setCollisionShape(c->btShape.get());
        s.addObject(*c);
        if (c->body >= 0) s.rebuildBody(static_cast<uint32_t>(c->body));
        // The old shape may only go once nothing in the simulation points at it any more.
        oldBt.reset();
    }
    return true;
}

void PhysicsSpace::setColliderPose(ColliderId id, const Pose& pose) {
    Impl& s = *m_impl;
    ColliderRec* c = s.collider(id);
    if (!c) return;
    Pose p = pose;
    if (!cleanPose(p)) {
        Log::error("collider pose refused: not a number", "physics");
        return;
    }
    c->pose = p;
    // A solid part has its place inside the body's shape, so moving it means a rebuild. If it is
    // disabled, the pose is only stored, and setEnabled rebuilds the body later. Other colliders
    // just have their own object placed.
    if (c->solidPartOfBody()) {
        if (c->enabled) s.rebuildBody(static_cast<uint32_t>(c->body));
    } else {
        s.placeObject(*c);
    }
}

Pose PhysicsSpace::colliderWorldPose(ColliderId id) const {
    const Impl& s = *m_impl;
    const ColliderRec* c = s.collider(id);
    if (!c) return {};
    if (c->body < 0) return c->pose;
    return fromBt(s.bodyTransform(s.bodies[static_cast<size_t>(c->body)]) * toBt(c->pose));
}

BodyId PhysicsSpace::colliderBody(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    if (!c || c->body < 0) return {};
    return m_impl->bodyId(static_cast<uint32_t>(c->body));
}

void PhysicsSpace::attach(ColliderId id, BodyId bodyId, const Pose& localPose) {
    Impl& s = *m_impl;
    ColliderRec* c = s.collider(id);
    if (!c) return;
    Pose p = localPose;
    if (!cleanPose(p)) {
        Log::error("collider attach refused: pose is not a number", "physics");
        return;
    }
    int32_t newBody = -1;
    if (bodyId.valid()) {
        // A stale body id leaves the collider where it is, whereas an invalid one makes it static.
        if (!s.body(bodyId)) return;
        newBody = static_cast<int32_t>(bodyId.index);
    }
    if (c->mover) return;
    changeCollider(s, id.index, [&](ColliderRec& r) {
        // The old list is updated first, while r.body still names the body being left.
        if (r.body >= 0) std::erase(s.bodies[static_cast<size_t>(r.body)].members, id.index);
        r.body = newBody;
        // The pose is taken as given, and the collider does not keep its place in the world.
        // Without a body, it is read as a world pose.
        r.pose = p;
        if (newBody >= 0) {
            auto& m = s.bodies[static_cast<size_t>(newBody)].members;
            m.insert(std::lower_bound(m.begin(), m.end(), id.index), id.index);
        }
        // Its kind of object changes between static and moving.
        if (r.object) {
            // The object can be freed because changeCollider has already taken it out with
            // removeObject. The addObject call that follows then starts from a record without one.
            r.object.reset();
        }
    });
}

} // namespace engine
