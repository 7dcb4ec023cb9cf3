// PhysicsSpace set-up: the library world, look-ups, pair rules, world settings and stepping.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Narrow-phase filter for the parts of compound bodies, which the broad phase sees only as a whole.
bool childPairFilter(const btCollisionShape* a, const btCollisionShape* b) {
    // Shapes carry their collider's slot plus one, so slot 4 is stored as 5 and anything at or
    // below 0 means an untagged shape, which is let through.
    int ua = a->getUserIndex(), ub = b->getUserIndex();
    if (ua <= 0 || ub <= 0) return true;
    // The callback is global to the library and serves every space, so the user pointer tells
    // whose colliders the indexes refer to. Slots of different spaces must not be looked up in one
    // list.
    auto* impl = static_cast<const PhysicsSpace::Impl*>(a->getUserPointer());
    if (!impl || impl != b->getUserPointer()) return true;
    return impl->collidersCollide(static_cast<uint32_t>(ua - 1), static_cast<uint32_t>(ub - 1));
}

// Average, as level data is authored for (the library multiplies by default).
btScalar averageFriction(const btCollisionObject* a, const btCollisionObject* b) {
    // Friction 0.2 against 0.8 gives 0.5, where multiplying would give 0.16.
    return (a->getFriction() + b->getFriction()) * 0.5f;
}
btScalar averageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    // A bounce of 0.6 on a surface with 0 gives 0.3; a product would lose the bounce entirely.
    return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

} // namespace

// A caller that passes a string gets the text and nothing is logged, so reporting it is then up to
// that caller.
void fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    else
        Log::error(text, "physics");
}

// Scales q to unit length in place, for example (0, 0, 0, 2) to (0, 0, 0, 1). A quaternion of
// almost no length has no direction to keep and is refused unchanged.
bool cleanRotation(Quaternion& q) {
    if (!finite(q)) return false;
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-6f)) return false;
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    return true;
}

// The bounds are exclusive and apply to each axis. The rotation is normalized only once the
// position has passed.
bool cleanPose(Pose& p) {
    return finite(p.position) && std::fabs(p.position.x) < kMaxExtent &&
           std::fabs(p.position.y) < kMaxExtent && std::fabs(p.position.z) < kMaxExtent &&
           cleanRotation(p.rotation);
}

// ------------------------------------------------------------------------------------------------
// Impl: set-up and lookups

PhysicsSpace::Impl::Impl() {
    // The helpers call back into this object for pair rules and records, so they are linked before
    // any object enters the world.
    filter.impl = this;
    dispatcher.impl = this;
    solver.impl = this;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(toBt(gravityValue));
    // Only moving objects get new bounds each step; everything else is updated when it is moved.
    world.setForceUpdateAllAabbs(false);
    // Every layer starts out colliding with every other; setLayerCollision clears single bits.
    matrix.fill(kAllLayers);
    gCompoundChildShapePairCallback = childPairFilter;
    gCompoundCompoundChildShapePairCallback = childPairFilter;
    gCalculateCombinedFrictionCallback = averageFriction;
    gCalculateCombinedRestitutionCallback = averageRestitution;
}

PhysicsSpace::Impl::~Impl() {
    // In one pass: every pair goes first (from the back of the list, each in constant time), so
    // that each object then leaves without pairs to look through; the simulated-body list, which the
    // library searches from the front for each body it removes, is emptied at once.
    dispatcher.impl = nullptr;
    solver.impl = nullptr;
    // Constraints point at the bodies they join, so they go while those bodies still exist.
    removeAllJoints();
    // The filter is detached first because the records it reads are about to be torn down.
    pairCache.setOverlapFilterCallback(nullptr);
    btBroadphasePairArray& pairs = pairCache.getOverlappingPairArray();
    for (int n = pairs.size(); n > 0; n = pairs.size()) {
        btBroadphasePair& p = pairs[n - 1];
        pairCache.removeOverlappingPair(p.m_pProxy0, p.m_pProxy1, &dispatcher);
        if (pairs.size() >= n) break; // not found: the removals below take their usual way
    }
    // The qualified call goes past the dynamics world's own version, which would search the
    // simulated-body list for each body. That list is therefore cleared by hand right after.
    for (auto& b : bodies)
        if (b.rb && b.rb->isInWorld()) world.btCollisionWorld::removeCollisionObject(b.rb.get());
    world.getNonStaticRigidBodies().clear();
    for (auto& c : colliders)
        if (c.inWorld) world.removeCollisionObject(c.object.get());
}

// Null for an id that is unset, out of range or left over from an earlier user of the slot, which
// the generation gives away. Callers test the result instead of checking the id themselves.
ColliderRec* PhysicsSpace::Impl::collider(ColliderId id) {
    if (!id.valid() || id.index >= colliders.size()) return nullptr;
    ColliderRec& c = colliders[id.index];
    return c.alive && c.generation == id.generation ? &c : nullptr;
}
const ColliderRec* PhysicsSpace::Impl::collider(ColliderId id) const {
    // The look-up changes nothing, so the const form can share it.
    return const_cast<Impl*>(this)->collider(id);
}
BodyRec* PhysicsSpace::Impl::body(BodyId id) {
    if (!id.valid() || id.index >= bodies.size()) return nullptr;
    BodyRec& b = bodies[id.index];
    return b.alive && b.generation == id.generation ? &b : nullptr;
}
const BodyRec* PhysicsSpace::Impl::body(BodyId id) const {
    return const_cast<Impl*>(this)->body(id);
}

// Maps a library object back to a collider slot, or -1 when that is not possible. For a body with
// solids {7, 9}, child 1 gives 9, while child -1 gives -1 because either part could be meant.
int32_t PhysicsSpace::Impl::colliderOf(const btCollisionObject* obj, int childIndex) const {
    int kind = obj->getUserIndex2(), index = obj->getUserIndex();
    if (index < 0) return -1;
    if (kind == kObjCollider) return index;
    if (kind != kObjBody) return -1;
    if (obj->getUserIndex3() >= 0) return obj->getUserIndex3(); // its one solid part
    const auto& solids = bodies[static_cast<size_t>(index)].solids;
    if (solids.size() == 1) return static_cast<int32_t>(solids[0]);
    if (childIndex >= 0 && static_cast<size_t>(childIndex) < solids.size())
        return static_cast<int32_t>(solids[static_cast<size_t>(childIndex)]);
    return -1;
}

// Prefers the tag on the shape, where 5 means slot 4, since it names the part directly. Only an
// untagged shape, or one of another space, falls back to the object, where a body of several parts
// stays unresolved.
int32_t PhysicsSpace::Impl::colliderOfShape(const btCollisionObject* obj,
                                            const btCollisionShape* shape) const {
    int u = shape ? shape->getUserIndex() : -1;
    if (u > 0 && shape->getUserPointer() == this) return u - 1;
    return colliderOf(obj, -1);
}

bool PhysicsSpace::Impl::ignored(uint32_t a, uint32_t b) const {
    // One list is enough to search: setIgnoreCollision and releaseJoint change both sides
    // together.
    const auto& list = colliders[a].ignoreWith;
    return std::find(list.begin(), list.end(), b) != list.end();
}

// Takes slots, not ids, and does not check them. The layer matrix is symmetric, so one row
// decides: layers 3 and 5 collide when bit 5 of row 3 is set.
bool PhysicsSpace::Impl::collidersCollide(uint32_t a, uint32_t b) const {
    const ColliderRec& ca = colliders[a];
    const ColliderRec& cb = colliders[b];
    if (!(matrix[static_cast<size_t>(ca.layer)] & (1u << cb.layer))) return false;
    return !ignored(a, b);
}

// The broad-phase verdict for two whole objects. It may let through a pair of bodies with several
// parts of which some do not collide; childPairFilter then sorts out the parts. It must not refuse
// a pair that has a colliding part, as the narrow phase would never see it.
bool PhysicsSpace::Impl::pairAllowed(const btCollisionObject* o0, const btCollisionObject* o1) const {
    // A common form for lone colliders and whole bodies. single is the collider slot when exactly
    // one part is involved, else -1; layers has one bit per layer present, so parts on layers 2
    // and 5 give 36.
    struct View {
        bool isStatic = false, dynamic = false, trigger = false;
        uint32_t layers = 0;
        int32_t single = -1, body = -1;
    };
    auto view = [&](const btCollisionObject* o, View& v) {
        int index = o->getUserIndex();
        if (index < 0) return false;
        if (o->getUserIndex2() == kObjCollider) {
            const ColliderRec& c = colliders[static_cast<size_t>(index)];
            v.isStatic = isStaticCollider(c);
            v.dynamic = isDynamicBody(c.body);
            v.trigger = c.trigger;
            v.layers = 1u << c.layer;
            v.single = index;
            v.body = c.body;
            return true;
        }
        if (o->getUserIndex2() == kObjBody) {
            const BodyRec& b = bodies[static_cast<size_t>(index)];
            // A body without solid parts has nothing to collide with; its triggers are objects of
            // their own.
            if (b.solids.empty()) return false;
            v.dynamic = !b.kinematic;
            v.layers = b.layerUnion;
            v.single = b.solids.size() == 1 ? static_cast<int32_t>(b.solids[0]) : -1;
            v.body = index;
            return true;
        }
        return false;
    };
    View a, b;
    if (!view(o0, a) || !view(o1, b)) return false;
    // Parts of one body never collide with each other, and its own triggers do not report it.
    if (a.body >= 0 && a.body == b.body) return false;
    if (a.isStatic && b.isStatic) return false;
    if (a.trigger || b.trigger) {
        // Triggers never test static level geometry: that would cost a lot for nothing.
        if ((a.trigger && b.isStatic && !b.trigger) || (b.trigger && a.isStatic && !a.trigger)) return false;
    } else if (!a.dynamic && !b.dynamic) {
        // Two kinematic bodies, or a kinematic one and static geometry, cannot push each other, so
        // a solid pair needs at least one dynamic side.
        return false;
    }
    // With one part on each side the answer is exact, ignore lists included.
    if (a.single >= 0 && b.single >= 0)
        return collidersCollide(static_cast<uint32_t>(a.single), static_cast<uint32_t>(b.single));
    // With several parts, one allowed pair of layers is enough. Ignore lists are left to the
    // narrow phase, since they name single colliders.
    for (int l = 0; l < kLayerCount; ++l)
        if ((a.layers & (1u << l)) && (matrix[static_cast<size_t>(l)] & b.layers)) return true;
    return false;
}

bool PhysicsSpace::Impl::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    return impl->pairAllowed(static_cast<const btCollisionObject*>(p0->m_clientObject),
                             static_cast<const btCollisionObject*>(p1->m_clientObject));
}

// ------------------------------------------------------------------------------------------------
// PhysicsSpace

PhysicsSpace::PhysicsSpace() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
PhysicsSpace::~PhysicsSpace() = default;

void PhysicsSpace::setGravity(Vector3 g) {
    if (!finite(g)) {
        Log::error("gravity refused: not a number", "physics");
        return;
    }
    Impl& s = *m_impl;
    s.gravityValue = g;
    // The library passes the new value on to active bodies itself. The loop below has to come
    // afterwards: it also reaches sleeping bodies and sets those without gravity back to zero.
    s.world.setGravity(toBt(g));
    for (auto& b : s.bodies)
        if (b.alive && b.rb) {
            b.rb->setGravity(b.useGravity && !b.kinematic ? toBt(g) : btVector3(0, 0, 0));
            // A body asleep under the old gravity would not start to fall by itself.
            b.rb->activate();
            s.markAwake(b);
        }
}
Vector3 PhysicsSpace::gravity() const {
    return m_impl->gravityValue;
}
void PhysicsSpace::setQueriesHitTriggers(bool on) {
    m_impl->hitTriggers = on;
}
bool PhysicsSpace::queriesHitTriggers() const {
    return m_impl->hitTriggers;
}

void PhysicsSpace::setLayerCollision(int a, int b, bool collide) {
    if (!validLayer(a) || !validLayer(b)) {
        Log::error("layer collision refused: layers are 0 to 31", "physics");
        return;
    }
    Impl& s = *m_impl;
    // The old row of a is enough to detect a change, because both rows are always written
    // together. With a equal to b, both writes hit the same bit.
    uint32_t before = s.matrix[static_cast<size_t>(a)];
    if (collide) {
        s.matrix[static_cast<size_t>(a)] |= 1u << b;
        s.matrix[static_cast<size_t>(b)] |= 1u << a;
    } else {
        s.matrix[static_cast<size_t>(a)] &= ~(1u << b);
        s.matrix[static_cast<size_t>(b)] &= ~(1u << a);
    }
    if (before == s.matrix[static_cast<size_t>(a)]) return;
    // Pairs found earlier were judged by the old matrix, so colliders on either layer have theirs
    // judged again.
    for (uint32_t i = 0; i < s.colliders.size(); ++i) {
        const ColliderRec& c = s.colliders[i];
        if (c.alive && (c.layer == a || c.layer == b)) s.refilterCollider(i);
    }
}
bool PhysicsSpace::layersCollide(int a, int b) const {
    // Layers out of range collide with nothing; the check also keeps the shift and the index
    // valid.
    if (!validLayer(a) || !validLayer(b)) return false;
    return (m_impl->matrix[static_cast<size_t>(a)] & (1u << b)) != 0;
}

void PhysicsSpace::setIgnoreCollision(ColliderId a, ColliderId b, bool ignore) {
    Impl& s = *m_impl;
    ColliderRec* ca = s.collider(a);
    ColliderRec* cb = s.collider(b);
    if (!ca || !cb || a == b) return;
    bool now = s.ignored(a.index, b.index);
    // Stopping when nothing changes keeps duplicates out of the lists and avoids waking bodies for
    // no reason.
    if (now == ignore) return;
    if (ignore) {
        ca->ignoreWith.push_back(b.index);
        cb->ignoreWith.push_back(a.index);
    } else {
        std::erase(ca->ignoreWith, b.index);
        std::erase(cb->ignoreWith, a.index);
    }
    s.refilterCollider(a.index);
    // The other collider's body is woken too: asleep on top of a, it would otherwise not notice
    // that its support is gone.
    if (cb->body >= 0) {
        s.bodies[static_cast<size_t>(cb->body)].rb->activate(true);
        s.markAwake(s.bodies[static_cast<size_t>(cb->body)]);
    }
}
bool PhysicsSpace::isIgnoringCollision(ColliderId a, ColliderId b) const {
    const Impl& s = *m_impl;
    if (!s.collider(a) || !s.collider(b)) return false;
    return s.ignored(a.index, b.index);
}

// --- stepping

void PhysicsSpace::step(float dt) {
    // Written as a negation so that NaN is refused together with zero and negative times.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    Impl& s = *m_impl;
    // Only the awake list is looked at: a body asleep since its last record has not moved. One
    // found asleep gets a last record and leaves the list until it is woken or changed.
    size_t kept = 0;
    // The list is compacted in place: kept never passes the read position, so no unread entry is
    // overwritten. listedAwake mirrors membership and is cleared for each body that drops out.
    for (uint32_t i : s.awakeBodies) {
        BodyRec& b = s.bodies[i];
        if (!b.alive) {
            s.listedAwake[i] = 0;
            continue;
        }
        // Pose and velocity are taken before the simulation runs, as they describe the state the
        // step starts from.
        b.prevPose = fromBt(s.bodyTransform(b));
        s.preStepVelocities[i] = b.rb->getLinearVelocity();
        s.setDampingFor(b, dt);
        if (b.rb->isActive()) {
            s.awakeBodies[kept++] = i;
        } else {
            s.listedAwake[i] = 0;
            s.touchedSlots.push_back(static_cast<int32_t>(i * 2 + 1)); // its stamp may still be fresh
        }
    }
    s.awakeBodies.resize(kept);
    // The solver adds the bodies of the islands the library wakes during the step.
    s.world.stepSimulation(dt, 0, dt);
    // The retired objects had to outlive the step, so this must not move above stepSimulation.
    s.retiredBodies.clear(); // that step released every contact that named them
    s.retiredShapes.clear();
    ++s.steps;
    for (uint32_t i : s.awakeBodies) {
        BodyRec& b = s.bodies[i];
        if (!b.alive || !b.rb->isActive()) continue;
        // The counter has already gone up, so a body awake after the first step is stamped 2.
        s.bodyStamps[i] = s.steps + 1; // awake at the start of the next step
        if (!b.followers.empty()) s.placeFollowers(b);
    }
    // Comes last, so contacts are gathered from the finished step under its new step number.
    s.collectContacts();
}

uint64_t PhysicsSpace::stepCount() const {
    return m_impl->steps;
}
// Returns the space's own list, not a copy; take a copy to keep events for longer. contactPoints
// works the same way.
const std::vector<ContactEvent>& PhysicsSpace::events() const {
    return m_impl->eventList;
}
const std::vector<ContactPoint>& PhysicsSpace::contactPoints() const {
    return m_impl->points;
}
int PhysicsSpace::awakeBodyCount() const {
    int n = 0;
    // Looks at all bodies, since the awake list can still hold ones that fell asleep during the
    // last step. Kinematic bodies are not counted.
    for (const auto& b : m_impl->bodies)
        if (b.alive && !b.kinematic && b.rb->isActive()) ++n;
    return n;
}

} // namespace engine
