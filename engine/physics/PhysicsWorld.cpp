/*
 * Keeps the physics space and the scene's components in step. Enabling a collider or rigidbody
 * gives it a counterpart in the space, and the m_synced fields remember what was last sent, so
 * that a sync sends only differences. A physics step syncs fields and transforms in, simulates,
 * writes body poses back to the transforms and then hands out contact events; after the update the
 * sync runs again, followed by interpolation. m_written and m_syncMark tell this code's own
 * transform writes from those of game code.
 */
#include "engine/physics/PhysicsWorld.h"

#include "engine/core/Log.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

namespace engine {

FIELDOPS_COMPONENT(BoxCollider);
FIELDOPS_COMPONENT(SphereCollider);
FIELDOPS_COMPONENT(CapsuleCollider);
FIELDOPS_COMPONENT(MeshCollider);
FIELDOPS_COMPONENT(Rigidbody);

namespace {

// Index in the high half, generation in the low: index 3, generation 7 gives 0x0000000300000007.
// handleFromKey must undo exactly this, because the key travels through the space as userData and
// comes back in colliderOf and rigidbodyOf.
uint64_t keyOf(HandleId h) {
    return (static_cast<uint64_t>(h.index) << 32) | h.generation;
}
HandleId handleFromKey(uint64_t key) {
    return {static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)};
}

bool finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(Quaternion q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool near(Vector3 a, Vector3 b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}
// Tight enough to follow a slowly turning object, loose enough to ignore the noise of recomputing a
// pose through a hierarchy.
bool samePose(const Pose& a, const Pose& b) {
    // Rotations are compared component by component, so q and -q count as different although they
    // turn the same way; that only leads to a redundant send. Near identity a turn of 0.001
    // degrees changes a component by about 8.7e-6, which is already past the tolerance.
    return near(a.position, b.position, 1e-5f) && std::fabs(a.rotation.x - b.rotation.x) <= 1e-6f &&
           std::fabs(a.rotation.y - b.rotation.y) <= 1e-6f &&
           std::fabs(a.rotation.z - b.rotation.z) <= 1e-6f && std::fabs(a.rotation.w - b.rotation.w) <= 1e-6f;
}
// NaN counts as equal to NaN here, so that a refused value is not tried again every step.
bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}
bool same(Vector3 a, Vector3 b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}
// Looks only at the fields the kind uses, so a new radius on a box is no change. Meshes are
// compared by pointer: editing a mesh in place goes unnoticed, and a different mesh object is
// needed to get it sent again.
bool sameShape(const ShapeDesc& a, const ShapeDesc& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case ShapeKind::Box:
        return same(a.size, b.size);
    case ShapeKind::Sphere:
        return same(a.radius, b.radius);
    case ShapeKind::Capsule:
        return same(a.radius, b.radius) && same(a.height, b.height) && a.direction == b.direction;
    case ShapeKind::Mesh:
        return a.mesh == b.mesh;
    }
    return false;
}

Pose worldPose(const Transform& t) {
    return {t.position(), t.rotation()};
}

// The pose of child relative to parent.
Pose relative(const Pose& parent, const Pose& child) {
    // Both poses are world poses, so any scale in the hierarchy is already part of the offset.
    // With the parent unrotated at x = 1 and the child at x = 3, the result is x = 2. The rotation
    // is normalized to keep rounding in the product from building up.
    Quaternion inv = Quaternion::inverse(parent.rotation);
    return {inv * (child.position - parent.position), (inv * child.rotation).normalized()};
}

// The nearest body on the object or above that is in the simulation.
Rigidbody* nearestBody(SceneObject& object) {
    // The valid id is what counts as being in the simulation: removeBody clears it and a refused
    // body never gets one, so the search passes over such a body to the next one above. Null means
    // that the collider is static.
    for (Transform* t = &object.transform(); t; t = t->parent())
        for (auto& c : t->object().components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->id().valid()) return rb;
    return nullptr;
}

PhysicsMaterial materialOf(const Collider& c) {
    PhysicsMaterial m;
    m.name = c.material;
    m.dynamicFriction = c.friction;
    m.staticFriction = c.friction;
    m.bounciness = c.bounciness;
    return m;
}

// A transform that is not a number leaves the physics as it was, and is told once, not every step.
bool usable(const Pose& p, bool& warned, const Component& c) {
    // A good pose clears the flag, so a transform that recovers and breaks again is reported
    // again.
    if (finite(p.position) && finite(p.rotation)) {
        warned = false;
        return true;
    }
    if (!warned)
        Log::error(c.type().name() + ": position or rotation is not a number; left where it was",
                   c.object().path());
    warned = true;
    return false;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Collider hooks

Rigidbody* Collider::attachedRigidbody() const {
    return m_body.get();
}

void Collider::onEnable() {
    world().system<PhysicsWorld>().addCollider(*this);
}
// Disabling and destroying look the system up with a null check, so a component can still go away
// when the world has no physics system.
void Collider::onDisable() {
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeCollider(*this, false);
}
void Collider::onDestroy() {
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeCollider(*this, true);
}

// Setting null makes the next shapeDesc call build a mesh from the vertices and triangles fields
// again, if there are vertices.
void MeshCollider::setMesh(std::shared_ptr<const TriangleMesh> mesh) {
    m_mesh = std::move(mesh);
}
const std::shared_ptr<const TriangleMesh>& MeshCollider::mesh() const {
    return m_mesh;
}
ShapeDesc MeshCollider::shapeDesc() const {
    // Built once and kept. sameShape compares the pointer, so building a new mesh per call would
    // send the shape again at every sync. The other side of this is that later edits to vertices
    // or triangles have no effect while m_mesh is set.
    if (!m_mesh && !vertices.empty()) {
        auto built = std::make_shared<TriangleMesh>();
        built->vertices = vertices;
        built->indices.reserve(triangles.size());
        // A negative index turns into one past any vertex count, which the space refuses.
        for (int i : triangles)
            built->indices.push_back(i < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i));
        m_mesh = std::move(built);
    }
    return ShapeDesc::triangles(m_mesh);
}

// ------------------------------------------------------------------------------------------------
// PhysicsWorld

template <class T>
void PhysicsWorld::addRef(std::vector<Ref<T>>& list, T& item) {
    // The item remembers its own slot, so that eraseRef finds it without a search.
    item.m_slot = list.size();
    list.push_back(Ref<T>(&item));
}

template <class T>
void PhysicsWorld::eraseRef(std::vector<Ref<T>>& list, size_t& holes, T& item) {
    // An item that is not in the list, or whose slot now holds something else, is left alone.
    if (item.m_slot >= list.size() || list[item.m_slot].get() != &item) return;
    list[item.m_slot] = {};
    // Removal only blanks the slot; the list is compacted once more than half of it is holes. With
    // four entries the first two removals leave holes, and the third (3 > 2) shrinks the list to
    // one.
    if (++holes <= list.size() / 2) return;
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (T* t = list[i].get()) {
            // Survivors keep their order but move down, so their stored slots have to follow or
            // later removals would miss them.
            t->m_slot = out;
            list[out++] = list[i];
        }
    list.resize(out);
    holes = 0;
}

PhysicsWorld::PhysicsWorld() = default;
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::current() {
    World* w = World::current();
    return w ? &w->system<PhysicsWorld>() : nullptr;
}

Collider* PhysicsWorld::colliderOf(ColliderId id) const {
    // Events can name a collider that has been destroyed since the step, so the id is checked
    // before its user data is read. The handle is then resolved through Ref, which covers a
    // component that is gone.
    if (!m_space.exists(id)) return nullptr;
    return Ref<Collider>::fromId(handleFromKey(m_space.userData(id))).get();
}
Rigidbody* PhysicsWorld::rigidbodyOf(BodyId id) const {
    if (!m_space.exists(id)) return nullptr;
    return Ref<Rigidbody>::fromId(handleFromKey(m_space.userData(id))).get();
}

void PhysicsWorld::addCollider(Collider& c) {
    if (!c.m_registered) {
        addRef(m_colliders, c);
        c.m_registered = true;
    }
    // Self-managed colliders are only listed here; syncCollider passes them on to their own sync.
    if (c.selfManaged()) return;
    // A disabled collider keeps its id but is out of m_colliders, so it missed every sync
    // meanwhile. Its body and fields are brought up to date here instead of creating it anew.
    if (c.m_id.valid()) {
        m_space.setEnabled(c.m_id, true);
        attachToBody(c);
        syncCollider(c);
        return;
    }
    Transform& t = c.transform();
    ColliderDesc d;
    d.shape = c.shapeDesc();
    d.center = c.center;
    d.scale = t.lossyScale();
    d.pose = worldPose(t);
    d.layer = c.object().layer();
    d.isTrigger = c.isTrigger;
    d.material = materialOf(c);
    d.userData = keyOf(c.handle());
    // With a body the description takes a pose relative to it, without one a world pose, so the
    // pose is converted exactly when a body is found.
    Rigidbody* rb = nearestBody(c.object());
    if (rb) {
        d.body = rb->id();
        d.pose = relative(worldPose(rb->transform()), d.pose);
    }
    std::string error;
    c.m_id = m_space.createCollider(d, &error);
    // A refused collider is taken off the list again, so the sync does not visit it. The next
    // enable tries to create it afresh.
    if (!c.m_id.valid()) {
        Log::error(c.type().name() + " refused: " + error, c.object().path());
        c.m_registered = false;
        eraseRef(m_colliders, m_colliderHoles, c);
        return;
    }
    // From here on the m_synced fields must mirror what the space was given; syncCollider sends a
    // value only when it differs from them.
    c.m_body = rb;
    c.m_syncedParent = t.parent();
    c.m_syncedRoot = &t.root();
    c.m_syncedPose = d.pose;
    c.m_syncedScale = d.scale;
    c.m_syncedShape = d.shape;
    c.m_syncedCenter = d.center;
    c.m_syncedTrigger = d.isTrigger;
    c.m_syncedLayer = d.layer;
    c.m_syncedMaterial = c.material;
    c.m_syncedFriction = c.friction;
    c.m_syncedBounciness = c.bounciness;
}

void PhysicsWorld::removeCollider(Collider& c, bool destroy) {
    if (c.m_registered) {
        eraseRef(m_colliders, m_colliderHoles, c);
        c.m_registered = false;
    }
    if (c.selfManaged() || !c.m_id.valid()) return;
    // Destroying gives up the id, so a later add would create a new collider. Disabling just
    // switches it off and keeps the id for addCollider to reuse.
    if (destroy) {
        m_space.destroyCollider(c.m_id);
        c.m_id = {};
        c.m_body.reset();
    } else {
        m_space.setEnabled(c.m_id, false);
    }
}

void PhysicsWorld::attachToBody(Collider& c) {
    if (c.selfManaged() || !c.m_id.valid()) return;
    // Recorded even if the body turns out to be the same, or syncCollider would see the collider
    // as reparented each time its transform changes.
    c.m_syncedParent = c.transform().parent();
    c.m_syncedRoot = &c.transform().root();
    Rigidbody* rb = nearestBody(c.object());
    // A reference to a body that is gone reads as null, just like no body at all, so the component
    // alone cannot settle it. The space's own record of the attachment has to agree too.
    if (rb == c.m_body.get() && m_space.colliderBody(c.m_id) == (rb ? rb->id() : BodyId{})) return;
    Pose pose = worldPose(c.transform());
    if (rb) pose = relative(worldPose(rb->transform()), pose);
    m_space.attach(c.m_id, rb ? rb->id() : BodyId{}, pose);
    c.m_body = rb;
    c.m_syncedPose = pose;
}

// Colliders that belong to a nearer body further down are visited as well, but nearestBody finds
// that body again and attachToBody returns without a change.
void PhysicsWorld::reattachBelow(SceneObject& object) {
    for (Collider* c : object.getComponentsInChildren<Collider>(true))
        attachToBody(*c);
}

void PhysicsWorld::addBody(Rigidbody& rb) {
    if (rb.m_id.valid()) return;
    BodyDesc d;
    d.pose = worldPose(rb.transform());
    d.mass = rb.mass;
    d.isKinematic = rb.isKinematic;
    d.useGravity = rb.useGravity;
    d.drag = rb.drag;
    d.angularDrag = rb.angularDrag;
    d.constraints = static_cast<uint32_t>(rb.constraints);
    d.interpolation = rb.interpolation;
    d.collisionDetection = rb.collisionDetectionMode;
    d.userData = keyOf(rb.handle());
    std::string error;
    rb.m_id = m_space.createBody(d, &error);
    // Without a valid id nearestBody ignores this body, so the colliders below stay attached as
    // they were.
    if (!rb.m_id.valid()) {
        Log::error("Rigidbody refused: " + error, rb.object().path());
        return;
    }
    rb.m_written = d.pose;
    rb.m_syncedMass = rb.mass;
    rb.m_syncedDrag = rb.drag;
    rb.m_syncedAngularDrag = rb.angularDrag;
    rb.m_syncedGravity = rb.useGravity;
    rb.m_syncedKinematic = rb.isKinematic;
    rb.m_syncedInterpolation = rb.interpolation;
    rb.m_syncedCcd = rb.collisionDetectionMode;
    rb.m_syncedConstraints = rb.constraints;
    addRef(m_bodies, rb);
    // Has to come after m_id is set, since nearestBody accepts only bodies with a valid id.
    reattachBelow(rb.object());
}

// Disabling and destroying do the same: the body leaves the space. Enabling it again builds a new
// one from the fields and the transform, and BodyDesc carries no velocity, so the old motion is
// lost.
void PhysicsWorld::removeBody(Rigidbody& rb, bool) {
    if (!rb.m_id.valid()) return;
    eraseRef(m_bodies, m_bodyHoles, rb);
    m_space.destroyBody(rb.m_id);
    // Cleared before reattaching, or nearestBody would pick this body again instead of one above
    // it or none.
    rb.m_id = {};
    reattachBelow(rb.object());
}

void PhysicsWorld::syncCollider(Collider& c) {
    // The cast is unchecked, so selfManaged may return true only for a CharacterController.
    if (c.selfManaged()) {
        static_cast<CharacterController&>(c).sync();
        return;
    }
    if (!c.m_id.valid()) return;
    Transform& t = c.transform();
    // Nothing above it moved or was reparented since the last time, and its body is still there:
    // the pose and scale are as they were sent, and only the fields are compared.
    bool unmoved = t.unchangedSince(c.m_syncMark) && !(c.m_body.id() && !c.m_body.get());
    if (!unmoved) {
        Pose pose = worldPose(t);
        // Leaves before the sync mark is taken, so the pose is looked at again next time. The
        // other fields wait as well until the transform is a number again.
        if (!usable(pose, c.m_badPose, c)) return;
        Rigidbody* rb = c.m_body.get();
        // The last test catches a body that was destroyed: the reference still has an id but no
        // longer resolves. attachToBody also sends and records the pose, so the comparison below
        // usually finds nothing left to do.
        if (t.parent() != c.m_syncedParent || &t.root() != c.m_syncedRoot || (c.m_body.id() && !rb)) {
            attachToBody(c);
            rb = c.m_body.get();
        }
        // On the body's own object it sits at the body's origin whatever moved: the common case of
        // a hit box on a bone, spared the relative pose's arithmetic every time the bone moves.
        if (rb) pose = &rb->transform() == &t ? Pose{} : relative(worldPose(rb->transform()), pose);
        // A collider that moves along with its body keeps its relative pose: if both go from x = 0
        // and 1 to x = 5 and 6, the offset stays 1 and nothing is sent. The mark is still renewed,
        // so the next sync can skip the arithmetic.
        if (!samePose(pose, c.m_syncedPose)) {
            m_space.setColliderPose(c.m_id, pose);
            c.m_syncedPose = pose;
        }
        c.m_syncMark = Transform::changeMark();
    }
    Vector3 scale = unmoved ? c.m_syncedScale : t.lossyScale();
    ShapeDesc shape = c.shapeDesc();
    if (!near(scale, c.m_syncedScale, 1e-6f) || !sameShape(shape, c.m_syncedShape) ||
        !same(c.center, c.m_syncedCenter)) {
        std::string error;
        if (!m_space.setShape(c.m_id, shape, c.center, scale, &error))
            Log::error(c.type().name() + " change refused: " + error, c.object().path());
        // Remember the refused values too, so that the error is told once, not every step.
        c.m_syncedScale = scale;
        c.m_syncedShape = shape;
        c.m_syncedCenter = c.center;
    }
    if (c.isTrigger != c.m_syncedTrigger) {
        m_space.setTrigger(c.m_id, c.isTrigger);
        c.m_syncedTrigger = c.isTrigger;
    }
    int layer = c.object().layer();
    if (layer != c.m_syncedLayer) {
        m_space.setLayer(c.m_id, layer);
        c.m_syncedLayer = layer;
    }
    if (c.material != c.m_syncedMaterial || c.friction != c.m_syncedFriction ||
        c.bounciness != c.m_syncedBounciness) {
        m_space.setMaterial(c.m_id, materialOf(c));
        c.m_syncedMaterial = c.material;
        c.m_syncedFriction = c.friction;
        c.m_syncedBounciness = c.bounciness;
    }
}

// Sends changed fields first and the pose after them. beforeStep is false when the call comes from
// applyFields; a kinematic body that game code has moved then jumps to its new pose instead of
// travelling there.
void PhysicsWorld::syncBody(Rigidbody& rb, bool beforeStep) {
    if (!rb.m_id.valid()) return;
    BodyId id = rb.m_id;
    if (rb.mass != rb.m_syncedMass) m_space.setMass(id, rb.mass), rb.m_syncedMass = rb.mass;
    if (rb.drag != rb.m_syncedDrag) m_space.setDrag(id, rb.drag), rb.m_syncedDrag = rb.drag;
    if (rb.angularDrag != rb.m_syncedAngularDrag)
        m_space.setAngularDrag(id, rb.angularDrag), rb.m_syncedAngularDrag = rb.angularDrag;
    if (rb.useGravity != rb.m_syncedGravity)
        m_space.setUseGravity(id, rb.useGravity), rb.m_syncedGravity = rb.useGravity;
    // Comes before the pose, so that the space already knows the body as kinematic when moveBody
    // is called below.
    if (rb.isKinematic != rb.m_syncedKinematic)
        m_space.setKinematic(id, rb.isKinematic), rb.m_syncedKinematic = rb.isKinematic;
    if (rb.interpolation != rb.m_syncedInterpolation)
        m_space.setInterpolation(id, rb.interpolation), rb.m_syncedInterpolation = rb.interpolation;
    if (rb.collisionDetectionMode != rb.m_syncedCcd)
        m_space.setCollisionDetection(id, rb.collisionDetectionMode),
            rb.m_syncedCcd = rb.collisionDetectionMode;
    if (rb.constraints != rb.m_syncedConstraints)
        m_space.setConstraints(id, static_cast<uint32_t>(rb.constraints)),
            rb.m_syncedConstraints = rb.constraints;
    if (rb.transform().unchangedSince(rb.m_syncMark)) return;
    Pose now = worldPose(rb.transform());
    if (!usable(now, rb.m_badPose, rb)) return;
    rb.m_syncMark = Transform::changeMark();
    // m_written is the transform's pose when the two sides last agreed, not the space's pose. An
    // interpolated body shows a pose that lags behind the simulation, and comparing with the space
    // would send that lag back as a move.
    if (!samePose(now, rb.m_written)) {
        // Moved by game code: kinematic bodies travel there over the step, others jump.
        if (rb.isKinematic && beforeStep)
            m_space.moveBody(id, now);
        else
            m_space.setBodyPose(id, now);
        rb.m_written = now;
    }
}

void PhysicsWorld::syncTransforms() {
    // Blanked slots give null and are passed over. Bodies go first, so a body has its new pose in
    // the space before its colliders' relative poses follow.
    for (size_t i = 0; i < m_bodies.size(); ++i)
        if (Rigidbody* rb = m_bodies[i].get()) syncBody(*rb, true);
    for (size_t i = 0; i < m_colliders.size(); ++i)
        if (Collider* c = m_colliders[i].get()) syncCollider(*c);
}

void PhysicsWorld::writeBodies() {
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        Rigidbody* rb = m_bodies[i].get();
        // Kinematic bodies are left out because their transforms lead and the space follows.
        if (!rb || !rb->m_id.valid() || rb->isKinematic || m_space.isSleeping(rb->m_id)) continue;
        Pose p = m_space.bodyPose(rb->m_id);
        Transform& t = rb->transform();
        // Has to be read before the write below, which itself counts as a change to the transform.
        bool unmoved = t.unchangedSince(rb->m_syncMark);
        t.setPositionAndRotation(p.position, p.rotation);
        // Read back rather than copied from p, because going through the parent can round the
        // values, and the next sync compares against the same computation.
        rb->m_written = worldPose(t);
        // Our own write is no change by game code (unless game code moved it too, which the next
        // sync still has to see).
        if (unmoved) rb->m_syncMark = Transform::changeMark();
    }
}

void PhysicsWorld::interpolateBodies() {
    const Time& time = world().time();
    float step = time.fixedDeltaTime();
    // Written this way round so that a NaN step returns as well as zero or a negative one.
    if (!(step > 0)) return;
    // How far the clock has run past the last fixed step: with a step of 0.02, a fixed time of
    // 1.02 and a time of 1.03, alpha is 0.5. A body that went from x = 1 to x = 2 is then shown at
    // 1.5, so the display runs up to one step behind.
    float alpha = std::clamp(static_cast<float>((time.time() - time.fixedTime()) / step), 0.0f, 1.0f);
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        Rigidbody* rb = m_bodies[i].get();
        if (!rb || !rb->m_id.valid() || rb->isKinematic ||
            rb->interpolation != RigidbodyInterpolation::Interpolate || m_space.isSleeping(rb->m_id))
            continue;
        Pose a = m_space.previousBodyPose(rb->m_id), b = m_space.bodyPose(rb->m_id);
        Transform& t = rb->transform();
        bool unmoved = t.unchangedSince(rb->m_syncMark);
        t.setPositionAndRotation(Vector3::lerp(a.position, b.position, alpha),
                                 Quaternion::slerp(a.rotation, b.rotation, alpha));
        rb->m_written = worldPose(t);
        if (unmoved) rb->m_syncMark = Transform::changeMark();
    }
}

void PhysicsWorld::onPhysicsStep(float step) {
    // Edits by game code go in first so that this step uses them. Events come last, so that
    // callbacks find the transforms already at their new poses.
    syncTransforms();
    m_space.step(step);
    writeBodies();
    deliver();
}

void PhysicsWorld::onPostUpdate() {
    // Must precede interpolation, which overwrites the transforms: a move made by game code during
    // the update would be lost before it was sent.
    syncTransforms();
    interpolateBodies();
}

void PhysicsWorld::deliver() {
    const auto& events = m_space.events();
    for (size_t i = 0; i < events.size(); ++i) {
        // A copy, so that nothing the callbacks do to the event list can change it between the two
        // sides.
        const ContactEvent e = events[i];
        Collider* a = colliderOf(e.a);
        Collider* b = colliderOf(e.b);
        // This drops Exit events too: once a collider is destroyed, the other one gets no exit
        // call from here.
        if (!a || !b) continue;
        deliverSide(*a, *b, e, false);
        // The first side's callbacks may have destroyed either component outright.
        a = colliderOf(e.a);
        b = colliderOf(e.b);
        if (!a || !b) continue;
        deliverSide(*b, *a, e, true);
    }
}

// Tells the components on self's side about other. The event is seen from a, so for b's turn flip
// negates the velocity, impulse and normals: a relative velocity of (2, 0, 0) for a becomes (-2,
// 0, 0) for b.
void PhysicsWorld::deliverSide(Collider& self, Collider& other, const ContactEvent& e, bool flip) {
    // The collider's own object, and its body's object when that is another one.
    Ref<SceneObject> targets[2] = {Ref<SceneObject>(&self.object()), {}};
    if (Rigidbody* rb = self.attachedRigidbody(); rb && &rb->object() != &self.object())
        targets[1] = Ref<SceneObject>(&rb->object());
    Ref<Collider> otherRef(&other), selfRef(&self);

    Collision col;
    // Trigger callbacks receive only the other collider, so the collision data is not filled in
    // for them.
    if (!e.trigger) {
        Rigidbody* orb = other.attachedRigidbody();
        col.collider = otherRef;
        col.rigidbody = orb;
        col.transform = orb ? Ref<Transform>(&orb->transform()) : Ref<Transform>(&other.transform());
        col.object = Ref<SceneObject>(&other.object());
        col.relativeVelocity = flip ? -e.relativeVelocity : e.relativeVelocity;
        col.impulse = flip ? -e.impulse : e.impulse;
        m_contactScratch.clear();
        const auto& points = m_space.contactPoints();
        for (uint32_t k = 0; k < e.contactCount; ++k) {
            // All events share one contact array: firstContact 6 with a count of 2 means entries 6
            // and 7.
            const ContactPoint& p = points[e.firstContact + k];
            m_contactScratch.push_back(
                {p.point, flip ? -p.normal : p.normal, p.separation, selfRef, otherRef});
        }
        col.contacts = m_contactScratch;
    }
    for (const Ref<SceneObject>& target : targets) {
        for (size_t i = 0;; ++i) {
            // Everything is looked up again for each component, because the callback before may
            // have destroyed or deactivated the object, destroyed the other collider or changed
            // the component list. Holding a pointer or the size across the call would be unsound.
            SceneObject* obj = target.get();
            Collider* o = otherRef.get();
            if (!obj || !o || !obj->activeInHierarchy() || i >= obj->components().size()) break;
            Component* c = obj->components()[i].get();
            if (e.trigger) {
                if (e.phase == ContactPhase::Enter)
                    c->onTriggerEnter(*o);
                else if (e.phase == ContactPhase::Stay)
                    c->onTriggerStay(*o);
                else
                    c->onTriggerExit(*o);
            } else {
                if (e.phase == ContactPhase::Enter)
                    c->onCollisionEnter(col);
                else if (e.phase == ContactPhase::Stay)
                    c->onCollisionStay(col);
                else
                    c->onCollisionExit(col);
            }
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Rigidbody

PhysicsWorld* Rigidbody::physics() const {
    // Null while the body is not in the simulation. Setters and forces then do nothing, velocities
    // read as zero, and position and rotation fall back to the transform.
    return m_id.valid() ? world().findSystem<PhysicsWorld>() : nullptr;
}

void Rigidbody::onEnable() {
    world().system<PhysicsWorld>().addBody(*this);
}
void Rigidbody::onDisable() {
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeBody(*this, false);
}
void Rigidbody::onDestroy() {
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeBody(*this, true);
}

Vector3 Rigidbody::velocity() const {
    auto* pw = physics();
    return pw ? pw->space().velocity(m_id) : Vector3{};
}
void Rigidbody::setVelocity(Vector3 v) {
    if (auto* pw = physics()) pw->space().setVelocity(m_id, v);
}
Vector3 Rigidbody::angularVelocity() const {
    auto* pw = physics();
    return pw ? pw->space().angularVelocity(m_id) : Vector3{};
}
void Rigidbody::setAngularVelocity(Vector3 v) {
    if (auto* pw = physics()) pw->space().setAngularVelocity(m_id, v);
}
Vector3 Rigidbody::position() const {
    auto* pw = physics();
    // The simulated pose, which can be ahead of the transform when the body is interpolated.
    return pw ? pw->space().bodyPose(m_id).position : transform().position();
}
Quaternion Rigidbody::rotation() const {
    auto* pw = physics();
    return pw ? pw->space().bodyPose(m_id).rotation : transform().rotation();
}
Vector3 Rigidbody::worldCenterOfMass() const {
    auto* pw = physics();
    return pw ? pw->space().worldCenterOfMass(m_id) : transform().position();
}
Vector3 Rigidbody::getPointVelocity(Vector3 p) const {
    auto* pw = physics();
    return pw ? pw->space().pointVelocity(m_id, p) : Vector3{};
}
void Rigidbody::applyFields(PhysicsWorld& pw) {
    // Called before forces and moves so that fields set just before them count: after mass goes
    // from 1 to 2, an impulse of 10 adds 5 to the speed, not 10.
    pw.syncBody(*this, false);
}
void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    if (auto* pw = physics()) applyFields(*pw), pw->space().addForce(m_id, force, mode);
}
void Rigidbody::AddRelativeForce(Vector3 force, ForceMode mode) {
    // The force is given in the body's own axes. It is turned into world axes after applyFields,
    // so a rotation just set on the transform is already included.
    if (auto* pw = physics()) applyFields(*pw), pw->space().addForce(m_id, rotation() * force, mode);
}
void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode) {
    if (auto* pw = physics()) applyFields(*pw), pw->space().addForceAtPosition(m_id, force, position, mode);
}
void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
    if (auto* pw = physics()) applyFields(*pw), pw->space().addTorque(m_id, torque, mode);
}
void Rigidbody::AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (auto* pw = physics())
        applyFields(*pw), pw->space().addExplosionForce(m_id, force, position, radius, upwardsModifier, mode);
}
void Rigidbody::MovePosition(Vector3 p) {
    auto* pw = physics();
    if (!pw || !finite(p)) return;
    // Any earlier change to the transform is sent first, as a jump, so the move starts from there.
    applyFields(*pw);
    Pose target{p, transform().rotation()};
    pw->space().moveBody(m_id, target);
    transform().setPosition(p);
    // Marks the new pose as already sent. Otherwise the next sync would take it for a move by game
    // code and, for a body that is not kinematic, replace the move with a jump.
    m_written = worldPose(transform());
}
void Rigidbody::MoveRotation(Quaternion q) {
    auto* pw = physics();
    if (!pw || !finite(q)) return;
    applyFields(*pw);
    // The position comes from the transform, which MovePosition has already set to its target, so
    // calling both before a step combines them instead of the second undoing the first.
    Pose target{transform().position(), q.normalized()};
    pw->space().moveBody(m_id, target);
    transform().setRotation(target.rotation);
    m_written = worldPose(transform());
}
void Rigidbody::Sleep() {
    if (auto* pw = physics()) pw->space().sleep(m_id);
}
void Rigidbody::WakeUp() {
    if (auto* pw = physics()) pw->space().wakeUp(m_id);
}
bool Rigidbody::IsSleeping() const {
    auto* pw = physics();
    // A body that is not in the simulation reads as not sleeping.
    return pw && pw->space().isSleeping(m_id);
}

} // namespace engine
