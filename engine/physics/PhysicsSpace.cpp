#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float kMinExtent = 1e-4f;
constexpr float kMaxExtent = 1e6f;
constexpr float kMaxQueryDistance = 1e6f;
// Solid contacts count as touching within this gap, as the solver keeps resting bodies about there.
constexpr float kContactSlop = 0.01f;
constexpr float kStartEpsilon = 1e-6f;

const PhysicsMaterial kNoMaterial{};

// With somewhere to put the reason the caller reports it (with its own context); else it is logged.
void fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    else
        Log::error(text, "physics");
}

bool validLayer(int layer) {
    return layer >= 0 && layer < kLayerCount;
}

// Narrow-phase filter for the parts of compound bodies, which the broad phase sees only as a whole.
bool childPairFilter(const btCollisionShape* a, const btCollisionShape* b) {
    int ua = a->getUserIndex(), ub = b->getUserIndex();
    if (ua <= 0 || ub <= 0) return true;
    auto* impl = static_cast<const PhysicsSpace::Impl*>(a->getUserPointer());
    if (!impl || impl != b->getUserPointer()) return true;
    return impl->collidersCollide(static_cast<uint32_t>(ua - 1), static_cast<uint32_t>(ub - 1));
}

// Average, as level data is authored for (the library multiplies by default).
btScalar averageFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getFriction() + b->getFriction()) * 0.5f;
}
btScalar averageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

btVector3 absScale(Vector3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

} // namespace

bool cleanRotation(Quaternion& q) {
    if (!finite(q)) return false;
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-6f)) return false;
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    return true;
}

bool cleanPose(Pose& p) {
    return finite(p.position) && std::fabs(p.position.x) < kMaxExtent &&
           std::fabs(p.position.y) < kMaxExtent && std::fabs(p.position.z) < kMaxExtent &&
           cleanRotation(p.rotation);
}

// ------------------------------------------------------------------------------------------------
// Impl: set-up and lookups

PhysicsSpace::Impl::Impl() {
    filter.impl = this;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(toBt(gravityValue));
    // Only moving objects get new bounds each step; everything else is updated when it is moved.
    world.setForceUpdateAllAabbs(false);
    matrix.fill(kAllLayers);
    gCompoundChildShapePairCallback = childPairFilter;
    gCompoundCompoundChildShapePairCallback = childPairFilter;
    gCalculateCombinedFrictionCallback = averageFriction;
    gCalculateCombinedRestitutionCallback = averageRestitution;
}

PhysicsSpace::Impl::~Impl() {
    world.getPairCache()->setOverlapFilterCallback(nullptr);
    for (auto& b : bodies)
        if (b.rb && b.rb->isInWorld()) world.removeRigidBody(b.rb.get());
    for (auto& c : colliders)
        if (c.inWorld) world.removeCollisionObject(c.object.get());
}

ColliderRec* PhysicsSpace::Impl::collider(ColliderId id) {
    if (!id.valid() || id.index >= colliders.size()) return nullptr;
    ColliderRec& c = colliders[id.index];
    return c.alive && c.generation == id.generation ? &c : nullptr;
}
const ColliderRec* PhysicsSpace::Impl::collider(ColliderId id) const {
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

int32_t PhysicsSpace::Impl::colliderOf(const btCollisionObject* obj, int childIndex) const {
    int kind = obj->getUserIndex2(), index = obj->getUserIndex();
    if (index < 0) return -1;
    if (kind == kObjCollider) return index;
    if (kind != kObjBody) return -1;
    const auto& solids = bodies[static_cast<size_t>(index)].solids;
    if (solids.size() == 1) return static_cast<int32_t>(solids[0]);
    if (childIndex >= 0 && static_cast<size_t>(childIndex) < solids.size())
        return static_cast<int32_t>(solids[static_cast<size_t>(childIndex)]);
    return -1;
}

int32_t PhysicsSpace::Impl::colliderOfShape(const btCollisionObject* obj,
                                            const btCollisionShape* shape) const {
    int u = shape ? shape->getUserIndex() : -1;
    if (u > 0 && shape->getUserPointer() == this) return u - 1;
    return colliderOf(obj, -1);
}

bool PhysicsSpace::Impl::ignored(uint32_t a, uint32_t b) const {
    const auto& list = colliders[a].ignoreWith;
    return std::find(list.begin(), list.end(), b) != list.end();
}

bool PhysicsSpace::Impl::collidersCollide(uint32_t a, uint32_t b) const {
    const ColliderRec& ca = colliders[a];
    const ColliderRec& cb = colliders[b];
    if (!(matrix[static_cast<size_t>(ca.layer)] & (1u << cb.layer))) return false;
    return !ignored(a, b);
}

bool PhysicsSpace::Impl::pairAllowed(const btCollisionObject* o0, const btCollisionObject* o1) const {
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
    if (a.body >= 0 && a.body == b.body) return false;
    if (a.isStatic && b.isStatic) return false;
    if (a.trigger || b.trigger) {
        // Triggers never test static level geometry: that would cost a lot for nothing.
        if ((a.trigger && b.isStatic && !b.trigger) || (b.trigger && a.isStatic && !a.trigger)) return false;
    } else if (!a.dynamic && !b.dynamic) {
        return false;
    }
    if (a.single >= 0 && b.single >= 0)
        return collidersCollide(static_cast<uint32_t>(a.single), static_cast<uint32_t>(b.single));
    for (int l = 0; l < kLayerCount; ++l)
        if ((a.layers & (1u << l)) && (matrix[static_cast<size_t>(l)] & b.layers)) return true;
    return false;
}

bool PhysicsSpace::Impl::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    return impl->pairAllowed(static_cast<const btCollisionObject*>(p0->m_clientObject),
                             static_cast<const btCollisionObject*>(p1->m_clientObject));
}

// ------------------------------------------------------------------------------------------------
// Impl: shapes and objects

bool PhysicsSpace::Impl::buildShape(ColliderRec& c, std::string* error) {
    const ShapeDesc& s = c.shape;
    if (!finite(c.scale) || !finite(c.center)) {
        fail(error, "collider refused: scale or centre is not a number");
        return false;
    }
    btVector3 sc = absScale(c.scale);
    if (sc[sc.minAxis()] < kMinExtent || sc[sc.maxAxis()] > kMaxExtent) {
        fail(error, "collider refused: zero or huge scale");
        return false;
    }
    std::unique_ptr<btCollisionShape> shape;
    switch (s.kind) {
    case ShapeKind::Box: {
        if (!finite(s.size) || !(s.size.x > 0) || !(s.size.y > 0) || !(s.size.z > 0)) {
            fail(error, "box collider refused: size must be positive");
            return false;
        }
        btVector3 half(s.size.x * sc.x() * 0.5f, s.size.y * sc.y() * 0.5f, s.size.z * sc.z() * 0.5f);
        if (half[half.minAxis()] < kMinExtent * 0.5f || half[half.maxAxis()] > kMaxExtent) {
            fail(error, "box collider refused: size too small or too large");
            return false;
        }
        shape = std::make_unique<btBoxShape>(half);
        c.volume = 8 * half.x() * half.y() * half.z();
        break;
    }
    case ShapeKind::Sphere: {
        float r = s.radius * std::max({sc.x(), sc.y(), sc.z()});
        if (!std::isfinite(s.radius) || !(s.radius > 0) || r < kMinExtent || r > kMaxExtent) {
            fail(error, "sphere collider refused: radius must be positive");
            return false;
        }
        shape = std::make_unique<btSphereShape>(r);
        c.volume = 4.18879f * r * r * r;
        break;
    }
    case ShapeKind::Capsule: {
        if (s.direction < 0 || s.direction > 2) {
            fail(error, "capsule collider refused: direction must be 0, 1 or 2");
            return false;
        }
        int axis = s.direction;
        float across = std::max(sc[(axis + 1) % 3], sc[(axis + 2) % 3]);
        float r = s.radius * across;
        float h = s.height * sc[axis];
        if (!std::isfinite(s.radius) || !std::isfinite(s.height) || !(s.radius > 0) || s.height < 0 ||
            r < kMinExtent || r > kMaxExtent || h > kMaxExtent) {
            fail(error, "capsule collider refused: radius must be positive and height not negative");
            return false;
        }
        float cylinder = std::max(0.0f, h - 2 * r);
        if (axis == 0)
            shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
        else if (axis == 1)
            shape = std::make_unique<btCapsuleShape>(r, cylinder);
        else
            shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
        c.volume = 4.18879f * r * r * r + 3.14159f * r * r * cylinder;
        break;
    }
    case ShapeKind::Mesh: {
        if (!s.mesh || s.mesh->indices.size() % 3 != 0) {
            fail(error, "mesh collider refused: no mesh, or an index count that is not a multiple of 3");
            return false;
        }
        const auto& verts = s.mesh->vertices;
        for (const Vector3& v : verts)
            if (!finite(v)) {
                fail(error, "mesh collider refused: a vertex is not a number");
                return false;
            }
        std::vector<float> vbuf;
        vbuf.reserve(verts.size() * 3);
        for (const Vector3& v : verts) {
            vbuf.push_back(v.x * c.scale.x);
            vbuf.push_back(v.y * c.scale.y);
            vbuf.push_back(v.z * c.scale.z);
        }
        std::vector<int> ibuf;
        ibuf.reserve(s.mesh->indices.size());
        const auto& idx = s.mesh->indices;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            if (idx[t] >= verts.size() || idx[t + 1] >= verts.size() || idx[t + 2] >= verts.size()) {
                fail(error, "mesh collider refused: triangle " + std::to_string(t / 3) +
                                " indexes past the vertices");
                return false;
            }
            btVector3 a(vbuf[idx[t] * 3], vbuf[idx[t] * 3 + 1], vbuf[idx[t] * 3 + 2]);
            btVector3 b(vbuf[idx[t + 1] * 3], vbuf[idx[t + 1] * 3 + 1], vbuf[idx[t + 1] * 3 + 2]);
            btVector3 d(vbuf[idx[t + 2] * 3], vbuf[idx[t + 2] * 3 + 1], vbuf[idx[t + 2] * 3 + 2]);
            if ((b - a).cross(d - a).length2() < 1e-14f) continue; // degenerate: nothing to hit
            ibuf.push_back(static_cast<int>(idx[t]));
            ibuf.push_back(static_cast<int>(idx[t + 1]));
            ibuf.push_back(static_cast<int>(idx[t + 2]));
        }
        if (ibuf.empty()) {
            fail(error, "mesh collider refused: no triangle with an area");
            return false;
        }
        c.meshVertices = std::move(vbuf);
        c.meshIndices = std::move(ibuf);
        c.meshArray = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(c.meshIndices.size() / 3), c.meshIndices.data(),
            static_cast<int>(3 * sizeof(int)), static_cast<int>(c.meshVertices.size() / 3),
            c.meshVertices.data(), static_cast<int>(3 * sizeof(float)));
        shape = std::make_unique<btBvhTriangleMeshShape>(c.meshArray.get(), true);
        c.volume = 0;
        break;
    }
    }
    size_t index = static_cast<size_t>(&c - colliders.data());
    shape->setUserIndex(static_cast<int>(index) + 1);
    shape->setUserPointer(this);
    c.btShape = std::move(shape);
    return true;
}

btTransform PhysicsSpace::Impl::bodyTransform(const BodyRec& b) const {
    return b.rb->getWorldTransform() * b.comFrame.inverse();
}

void PhysicsSpace::Impl::placeObject(ColliderRec& c) {
    if (!c.object) return;
    btTransform t = toBt(c.pose);
    if (c.body >= 0) t = bodyTransform(bodies[static_cast<size_t>(c.body)]) * t;
    t.setOrigin(t * c.scaledCenter());
    c.object->setWorldTransform(t);
    c.object->setInterpolationWorldTransform(t);
    if (c.inWorld) world.updateSingleAabb(c.object.get());
}

// The library's own group and mask carry the layer rules too, for the checks it makes without asking
// our filter (continuous collision of fast bodies).
static int maskOf(const std::array<uint32_t, kLayerCount>& matrix, uint32_t layers) {
    uint32_t m = 0;
    for (int l = 0; l < kLayerCount; ++l)
        if (layers & (1u << l)) m |= matrix[static_cast<size_t>(l)];
    return static_cast<int>(m);
}

void PhysicsSpace::Impl::addObject(ColliderRec& c) {
    if (c.inWorld || !c.enabled || c.solidPartOfBody()) return;
    if (!c.object) c.object = std::make_unique<btCollisionObject>();
    btCollisionObject& o = *c.object;
    o.setCollisionShape(c.btShape.get());
    o.setUserIndex(static_cast<int>(&c - colliders.data()));
    o.setUserIndex2(kObjCollider);
    int flags = 0;
    bool isStatic = isStaticCollider(c);
    flags |= isStatic ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT;
    if (c.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    // Static solids sleep so that resting bodies on them cost nothing; triggers stay awake so that a
    // body asleep inside one keeps its pair.
    o.forceActivationState(isStatic && !c.trigger ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    o.setFriction(c.material.dynamicFriction);
    o.setRestitution(c.material.bounciness);
    placeObject(c);
    world.addCollisionObject(&o, static_cast<int>(1u << c.layer), maskOf(matrix, 1u << c.layer));
    c.inWorld = true;
}

void PhysicsSpace::Impl::removeObject(ColliderRec& c) {
    if (!c.inWorld) return;
    world.removeCollisionObject(c.object.get());
    c.inWorld = false;
}

void PhysicsSpace::Impl::placeFollowers(BodyRec& b) {
    for (uint32_t f : b.followers)
        placeObject(colliders[f]);
}

void PhysicsSpace::Impl::setDampingFor(BodyRec& b, float dt) {
    if (b.appliedDampingDt == dt) return;
    // Per step the velocity is divided by (1 + drag * dt); the library wants a factor per second.
    auto perSecond = [dt](float drag) {
        if (!(drag > 0)) return 0.0f;
        float f = 1.0f / (1.0f + drag * dt);
        return std::clamp(1.0f - std::pow(f, 1.0f / dt), 0.0f, 1.0f);
    };
    b.rb->setDamping(perSecond(b.drag), perSecond(b.angularDrag));
    b.appliedDampingDt = dt;
}

void PhysicsSpace::Impl::rebuildBody(uint32_t bi) {
    BodyRec& b = bodies[bi];
    btTransform bodyT = b.rb ? bodyTransform(b) : btTransform::getIdentity();
    if (b.rb && b.rb->isInWorld()) world.removeRigidBody(b.rb.get());

    b.solids.clear();
    b.followers.clear();
    b.layerUnion = 0;
    for (uint32_t m : b.members) {
        ColliderRec& c = colliders[m];
        c.childIndex = -1;
        if (!c.enabled) continue;
        if (c.solidPartOfBody()) {
            c.childIndex = static_cast<int32_t>(b.solids.size());
            b.solids.push_back(m);
            b.layerUnion |= 1u << c.layer;
        } else {
            b.followers.push_back(m);
        }
    }

    btCollisionShape* shape = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    auto partFrame = [&](const ColliderRec& c) {
        btTransform t = toBt(c.pose);
        t.setOrigin(t * c.scaledCenter());
        return t;
    };
    if (b.solids.empty()) {
        if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
        shape = b.empty.get();
        b.comFrame = btTransform::getIdentity();
    } else if (b.solids.size() == 1) {
        const ColliderRec& c = colliders[b.solids[0]];
        shape = c.btShape.get();
        b.comFrame = partFrame(c);
    } else {
        btVector3 centroid(0, 0, 0);
        float total = 0;
        for (uint32_t s : b.solids) {
            const ColliderRec& c = colliders[s];
            float w = c.volume > 0 ? c.volume : 1e-6f;
            centroid += partFrame(c).getOrigin() * w;
            total += w;
        }
        centroid /= total;
        b.comFrame = btTransform(btQuaternion::getIdentity(), centroid);
        compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.solids.size()));
        for (uint32_t s : b.solids) {
            const ColliderRec& c = colliders[s];
            compound->addChildShape(b.comFrame.inverse() * partFrame(c), c.btShape.get());
        }
        shape = compound.get();
    }

    btVector3 inertia(0, 0, 0);
    if (b.solids.empty()) {
        float i = b.mass * 0.1f; // as a half-unit sphere; there is no shape to say better
        inertia = btVector3(i, i, i);
    } else {
        shape->calculateLocalInertia(b.mass, inertia);
    }
    if (!b.rb) {
        btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, shape, inertia);
        b.rb = std::make_unique<btRigidBody>(info);
        b.rb->setUserIndex(static_cast<int>(bi));
        b.rb->setUserIndex2(kObjBody);
        b.rb->setSleepingThresholds(0.1f, 0.1f);
    } else {
        b.rb->setCollisionShape(shape);
    }
    b.compound = std::move(compound);

    btRigidBody& rb = *b.rb;
    int flags = rb.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (b.kinematic) {
        rb.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        rb.setMassProps(0, btVector3(0, 0, 0));
        rb.forceActivationState(DISABLE_DEACTIVATION);
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        rb.setCollisionFlags(flags);
        rb.setMassProps(b.mass, inertia);
        if (rb.getActivationState() == DISABLE_DEACTIVATION) rb.forceActivationState(ACTIVE_TAG);
    }
    rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(b.useGravity && !b.kinematic ? toBt(gravityValue) : btVector3(0, 0, 0));
    btVector3 lin(b.constraints & FreezePositionX ? 0.f : 1.f, b.constraints & FreezePositionY ? 0.f : 1.f,
                  b.constraints & FreezePositionZ ? 0.f : 1.f);
    btVector3 ang(b.constraints & FreezeRotationX ? 0.f : 1.f, b.constraints & FreezeRotationY ? 0.f : 1.f,
                  b.constraints & FreezeRotationZ ? 0.f : 1.f);
    rb.setLinearFactor(lin);
    rb.setAngularFactor(ang);
    if (b.ccd == CollisionDetectionMode::Continuous && !b.solids.empty()) {
        btVector3 mn, mx;
        shape->getAabb(btTransform::getIdentity(), mn, mx);
        btVector3 half = (mx - mn) * 0.5f;
        float r = half[half.minAxis()];
        rb.setCcdMotionThreshold(r * 0.5f);
        rb.setCcdSweptSphereRadius(r * 0.8f);
    } else {
        rb.setCcdMotionThreshold(0);
        rb.setCcdSweptSphereRadius(0);
    }
    if (!b.solids.empty()) {
        const PhysicsMaterial& m = colliders[b.solids[0]].material;
        rb.setFriction(m.dynamicFriction);
        rb.setRestitution(m.bounciness);
    }
    btTransform t = bodyT * b.comFrame;
    rb.setWorldTransform(t);
    rb.setInterpolationWorldTransform(t);
    rb.updateInertiaTensor();
    b.appliedDampingDt = -1;
    world.addRigidBody(&rb, static_cast<int>(b.layerUnion), maskOf(matrix, b.layerUnion));
    // The world sets gravity on the way in for bodies it thinks want it; ours carry their own.
    rb.setGravity(b.useGravity && !b.kinematic ? toBt(gravityValue) : btVector3(0, 0, 0));
    placeFollowers(b);
}

// Pairs already found keep going until their objects are re-added, so a rule change re-adds.
void PhysicsSpace::Impl::refilterCollider(uint32_t ci) {
    ColliderRec& c = colliders[ci];
    // Wake the body so that the new rule takes effect now rather than when something else nudges it.
    if (c.body >= 0 && bodies[static_cast<size_t>(c.body)].rb)
        bodies[static_cast<size_t>(c.body)].rb->activate(true);
    if (c.body >= 0 && c.solidPartOfBody()) {
        BodyRec& b = bodies[static_cast<size_t>(c.body)];
        if (b.rb && b.rb->isInWorld()) {
            world.removeRigidBody(b.rb.get());
            world.addRigidBody(b.rb.get(), static_cast<int>(b.layerUnion), maskOf(matrix, b.layerUnion));
            b.rb->setGravity(b.useGravity && !b.kinematic ? toBt(gravityValue) : btVector3(0, 0, 0));
        }
    } else if (c.inWorld) {
        world.removeCollisionObject(c.object.get());
        world.addCollisionObject(c.object.get(), static_cast<int>(1u << c.layer),
                                 maskOf(matrix, 1u << c.layer));
    }
}

// ------------------------------------------------------------------------------------------------
// Impl: queries

QueryFilter PhysicsSpace::Impl::makeFilter(uint32_t mask, QueryTriggerInteraction triggers) const {
    QueryFilter f;
    f.mask = mask;
    f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                    (triggers == QueryTriggerInteraction::UseGlobal && hitTriggers);
    return f;
}

bool PhysicsSpace::Impl::colliderPasses(int32_t ci, const QueryFilter& f) const {
    if (ci < 0 || static_cast<size_t>(ci) >= colliders.size()) return false;
    const ColliderRec& c = colliders[static_cast<size_t>(ci)];
    if (!c.alive || !c.enabled || ci == f.ignore) return false;
    if (!(f.mask & (1u << c.layer))) return false;
    if (c.trigger && !f.hitTriggers) return false;
    if (f.asCollider >= 0) {
        if (ci == f.asCollider || c.trigger) return false;
        if (!collidersCollide(static_cast<uint32_t>(f.asCollider), static_cast<uint32_t>(ci))) return false;
    }
    return true;
}

bool PhysicsSpace::Impl::objectPasses(const btCollisionObject* obj, const QueryFilter& f) const {
    int index = obj->getUserIndex();
    if (index < 0) return false;
    if (obj->getUserIndex2() == kObjCollider) return colliderPasses(index, f);
    if (obj->getUserIndex2() == kObjBody) {
        for (uint32_t s : bodies[static_cast<size_t>(index)].solids)
            if (colliderPasses(static_cast<int32_t>(s), f)) return true;
    }
    return false;
}

bool PhysicsSpace::Impl::pointInside(const ColliderRec& c, const btVector3& p) const {
    btTransform t;
    if (c.solidPartOfBody() && c.childIndex >= 0) {
        const BodyRec& b = bodies[static_cast<size_t>(c.body)];
        t = b.rb->getWorldTransform();
        if (b.compound) t = t * b.compound->getChildTransform(c.childIndex);
    } else if (c.object) {
        t = c.object->getWorldTransform();
    } else {
        return false;
    }
    btVector3 l = t.invXform(p);
    switch (c.btShape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        btVector3 h = static_cast<const btBoxShape*>(c.btShape.get())->getHalfExtentsWithMargin();
        return std::fabs(l.x()) <= h.x() && std::fabs(l.y()) <= h.y() && std::fabs(l.z()) <= h.z();
    }
    case SPHERE_SHAPE_PROXYTYPE:
        return l.length2() <=
               btScalar(std::pow(static_cast<const btSphereShape*>(c.btShape.get())->getRadius(), 2));
    case CAPSULE_SHAPE_PROXYTYPE: {
        auto* cap = static_cast<const btCapsuleShape*>(c.btShape.get());
        int up = cap->getUpAxis();
        float half = cap->getHalfHeight();
        btVector3 q = l;
        q[up] = std::clamp(float(l[up]), -half, half);
        return (l - q).length2() <= cap->getRadius() * cap->getRadius();
    }
    default:
        return false;
    }
}

float PhysicsSpace::Impl::clipToWorld(const btVector3& from, const btVector3& dir, float maxDistance) const {
    btVector3 mn, mx;
    broadphase.getBroadphaseAabb(mn, mx);
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float t0 = 0, t1 = maxDistance;
    for (int i = 0; i < 3; ++i) {
        float d = dir[i], o = from[i];
        if (std::fabs(d) < 1e-12f) {
            if (o < mn[i] || o > mx[i]) return -1;
            continue;
        }
        float a = (mn[i] - o) / d, b = (mx[i] - o) / d;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return -1;
    }
    return t1;
}

namespace {

struct ClosestRay : btCollisionWorld::RayResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    btVector3 from;
    int32_t collider = -1;
    btVector3 normal{0, 0, 0};

    ClosestRay(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& o)
        : impl(i), f(fl), from(o) {
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces |
                  btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int32_t c = impl.colliderOf(r.m_collisionObject, child);
        if (!impl.colliderPasses(c, f)) return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        // A ray that starts inside a collider does not see it.
        if (f.skipStartInside && impl.pointInside(impl.colliders[static_cast<size_t>(c)], from))
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        collider = c;
        normal = normalInWorld ? r.m_hitNormalLocal
                               : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

struct AllRay : btCollisionWorld::RayResultCallback {
    struct Hit {
        int32_t collider;
        float fraction;
        btVector3 normal;
    };
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    btVector3 from;
    std::vector<Hit>& hits;

    AllRay(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& o, std::vector<Hit>& h)
        : impl(i), f(fl), from(o), hits(h) {
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces |
                  btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int32_t c = impl.colliderOf(r.m_collisionObject, child);
        if (!impl.colliderPasses(c, f)) return m_closestHitFraction;
        if (f.skipStartInside && impl.pointInside(impl.colliders[static_cast<size_t>(c)], from))
            return m_closestHitFraction;
        btVector3 n = normalInWorld
                          ? r.m_hitNormalLocal
                          : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        m_collisionObject = r.m_collisionObject;
        for (Hit& h : hits)
            if (h.collider == c) {
                if (r.m_hitFraction < h.fraction) h = {c, float(r.m_hitFraction), n};
                return m_closestHitFraction;
            }
        hits.push_back({c, float(r.m_hitFraction), n});
        return m_closestHitFraction;
    }
};

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    btVector3 dir;
    bool skipFacingAway;
    int32_t collider = -1;
    btVector3 normal{0, 0, 0}, point{0, 0, 0};

    ClosestSweep(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& d, bool away)
        : impl(i), f(fl), dir(d), skipFacingAway(away) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int32_t c = impl.colliderOf(r.m_hitCollisionObject, child);
        if (!impl.colliderPasses(c, f)) return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        if (f.skipStartInside && r.m_hitFraction <= kStartEpsilon) return m_closestHitFraction;
        btVector3 n = normalInWorld
                          ? r.m_hitNormalLocal
                          : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (skipFacingAway && n.dot(dir) >= -1e-4f) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        collider = c;
        normal = n;
        point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }
};

struct OverlapCollect : btCollisionWorld::ContactResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    const btCollisionObject* query;
    float maxSeparation;
    std::vector<uint32_t>& found;

    OverlapCollect(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btCollisionObject* q, float sep,
                   std::vector<uint32_t>& out)
        : impl(i), f(fl), query(q), maxSeparation(sep), found(out) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        if (cp.getDistance() > maxSeparation) return 0;
        bool firstIsQuery = w0->getCollisionObject() == query;
        const btCollisionObjectWrapper* other = firstIsQuery ? w1 : w0;
        int32_t c = impl.colliderOfShape(other->getCollisionObject(), other->getCollisionShape());
        if (c < 0) c = impl.colliderOf(other->getCollisionObject(), firstIsQuery ? i1 : i0);
        if (impl.colliderPasses(c, f)) found.push_back(static_cast<uint32_t>(c));
        return 0;
    }
};

struct PenetrationCollect : btCollisionWorld::ContactResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    const btCollisionObject* query;
    std::vector<PhysicsSpace::Impl::Penetration>& out;

    PenetrationCollect(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btCollisionObject* q,
                       std::vector<PhysicsSpace::Impl::Penetration>& o)
        : impl(i), f(fl), query(q), out(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        float depth = -cp.getDistance();
        if (!(depth > 0)) return 0;
        bool firstIsQuery = w0->getCollisionObject() == query;
        const btCollisionObjectWrapper* other = firstIsQuery ? w1 : w0;
        int32_t c = impl.colliderOfShape(other->getCollisionObject(), other->getCollisionShape());
        if (c < 0) c = impl.colliderOf(other->getCollisionObject(), firstIsQuery ? i1 : i0);
        if (!impl.colliderPasses(c, f)) return 0;
        // The normal is on the second object and points at the first.
        btVector3 n = firstIsQuery ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        for (auto& p : out)
            if (p.collider == c) {
                if (depth > p.depth) p = {c, n, depth};
                return 0;
            }
        out.push_back({c, n, depth});
        return 0;
    }
};

} // namespace

bool PhysicsSpace::Impl::rayClosest(const btVector3& from, const btVector3& dir, float maxDistance,
                                    const QueryFilter& f, QueryHit& hit) const {
    float len = clipToWorld(from, dir, maxDistance);
    if (len <= 0) return false;
    btVector3 to = from + dir * len;
    ClosestRay cb(*this, f, from);
    world.rayTest(from, to, cb);
    if (cb.collider < 0) return false;
    float d = cb.m_closestHitFraction * len;
    hit.point = fromBt(from + dir * d);
    hit.normal = fromBt(cb.normal.fuzzyZero() ? -dir : cb.normal.normalized());
    hit.distance = d;
    hit.collider = colliderId(static_cast<uint32_t>(cb.collider));
    int32_t b = colliders[static_cast<size_t>(cb.collider)].body;
    hit.body = b >= 0 ? bodyId(static_cast<uint32_t>(b)) : BodyId{};
    return true;
}

bool PhysicsSpace::Impl::sweep(const btConvexShape& shape, const btTransform& from, const btVector3& dir,
                               float maxDistance, const QueryFilter& f, QueryHit& hit,
                               bool skipFacingAway) const {
    btVector3 mn, mx;
    shape.getAabb(btTransform(from.getBasis()), mn, mx);
    float reach = std::max(mn.length(), mx.length());
    // Clip against the world grown by the shape's reach, by moving the start back along the ray.
    btVector3 back = from.getOrigin() - dir * reach;
    float len = clipToWorld(back, dir, maxDistance + reach);
    if (len <= 0) return false;
    len = std::min(maxDistance, len - reach);
    if (len <= 0) return false;
    btTransform to = from;
    to.setOrigin(from.getOrigin() + dir * len);
    ClosestSweep cb(*this, f, dir, skipFacingAway);
    world.convexSweepTest(&shape, from, to, cb, 0);
    if (cb.collider < 0) return false;
    float d = cb.m_closestHitFraction * len;
    hit.point = fromBt(cb.point);
    hit.normal = fromBt(cb.normal.fuzzyZero() ? -dir : cb.normal.normalized());
    hit.distance = d;
    hit.collider = colliderId(static_cast<uint32_t>(cb.collider));
    int32_t b = colliders[static_cast<size_t>(cb.collider)].body;
    hit.body = b >= 0 ? bodyId(static_cast<uint32_t>(b)) : BodyId{};
    return true;
}

int PhysicsSpace::Impl::overlap(btCollisionShape& shape, const btTransform& at, const QueryFilter& f,
                                std::vector<ColliderId>& out, float maxSeparation) const {
    out.clear();
    btCollisionObject q;
    q.setCollisionShape(&shape);
    q.setWorldTransform(at);
    thread_local std::vector<uint32_t> found;
    found.clear();
    OverlapCollect cb(*this, f, &q, maxSeparation, found);
    const_cast<btDiscreteDynamicsWorld&>(world).contactTest(&q, cb);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32_t c : found)
        out.push_back(colliderId(c));
    return static_cast<int>(out.size());
}

void PhysicsSpace::Impl::penetrations(btCollisionObject& obj, const QueryFilter& f,
                                      std::vector<Penetration>& out) const {
    out.clear();
    PenetrationCollect cb(*this, f, &obj, out);
    const_cast<btDiscreteDynamicsWorld&>(world).contactTest(&obj, cb);
    std::sort(out.begin(), out.end(),
              [](const Penetration& a, const Penetration& b) { return a.collider < b.collider; });
}

// ------------------------------------------------------------------------------------------------
// Impl: contacts after a step

void PhysicsSpace::Impl::collectContacts() {
    raw.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int k = m->getNumContacts();
        if (k == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        bool trigger = ((o0->getCollisionFlags() | o1->getCollisionFlags()) &
                        btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
        bool active = o0->isActive() || o1->isActive();
        // Static objects report active when they are triggers; a sleeping body against static ground is not.
        for (int j = 0; j < k; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
            int32_t c0 = colliderOf(o0, p.m_index0);
            int32_t c1 = colliderOf(o1, p.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            ColliderId a = colliderId(static_cast<uint32_t>(c0)), b = colliderId(static_cast<uint32_t>(c1));
            btVector3 normal = p.m_normalWorldOnB; // points at the first object
            if (a.key() > b.key()) {
                std::swap(a, b);
                normal = -normal;
            }
            RawContact rc;
            rc.key = {a.key(), b.key()};
            rc.a = a;
            rc.b = b;
            rc.trigger = trigger;
            rc.active = active;
            rc.point.point = fromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f);
            rc.point.normal = fromBt(normal);
            rc.point.separation = p.getDistance();
            rc.impulse = p.getAppliedImpulse();
            raw.push_back(rc);
        }
    }
    std::stable_sort(raw.begin(), raw.end(),
                     [](const RawContact& x, const RawContact& y) { return x.key < y.key; });

    struct Group {
        uint32_t first, count;
        bool active;
        btVector3 impulse;
    };
    thread_local std::vector<Group> groups;
    groups.clear();
    nextPairs.clear();
    points.clear();
    for (size_t i = 0; i < raw.size();) {
        size_t j = i;
        Group g{static_cast<uint32_t>(points.size()), 0, false, btVector3(0, 0, 0)};
        bool trigger = false;
        while (j < raw.size() && raw[j].key == raw[i].key) {
            points.push_back(raw[j].point);
            g.active = g.active || raw[j].active;
            g.impulse += toBt(raw[j].point.normal) * raw[j].impulse;
            trigger = trigger || raw[j].trigger;
            ++j;
        }
        g.count = static_cast<uint32_t>(j - i);
        nextPairs.push_back({raw[i].key, raw[i].a, raw[i].b, trigger});
        groups.push_back(g);
        i = j;
    }

    auto velocityOf = [&](ColliderId id) {
        const ColliderRec* c = collider(id);
        if (!c || c->body < 0) return btVector3(0, 0, 0);
        return bodies[static_cast<size_t>(c->body)].preStepVelocity;
    };
    eventList.clear();
    // Exits: pairs gone, reported only while both colliders still exist.
    {
        size_t j = 0;
        for (const PairState& p : pairs) {
            while (j < nextPairs.size() && nextPairs[j].key < p.key)
                ++j;
            if (j < nextPairs.size() && nextPairs[j].key == p.key) continue;
            if (!collider(p.a) || !collider(p.b)) continue;
            ContactEvent e;
            e.phase = ContactPhase::Exit;
            e.trigger = p.trigger;
            e.a = p.a;
            e.b = p.b;
            e.firstContact = static_cast<uint32_t>(points.size());
            eventList.push_back(e);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        size_t j = 0;
        for (size_t i = 0; i < nextPairs.size(); ++i) {
            const PairState& p = nextPairs[i];
            while (j < pairs.size() && pairs[j].key < p.key)
                ++j;
            bool existed = j < pairs.size() && pairs[j].key == p.key;
            if (existed != (pass == 1)) continue;
            const Group& g = groups[i];
            // Bodies asleep on each other say nothing until they wake.
            if (existed && !p.trigger && !g.active) continue;
            ContactEvent e;
            e.phase = existed ? ContactPhase::Stay : ContactPhase::Enter;
            e.trigger = p.trigger;
            e.a = p.a;
            e.b = p.b;
            e.firstContact = g.first;
            e.contactCount = p.trigger ? 0 : g.count;
            e.relativeVelocity = fromBt(velocityOf(p.b) - velocityOf(p.a));
            e.impulse = fromBt(g.impulse);
            eventList.push_back(e);
        }
    }
    std::swap(pairs, nextPairs);
}

// ------------------------------------------------------------------------------------------------
// Geometry for navigation

void appendBox(TriangleMesh& out, const Pose& pose, Vector3 h) {
    // Each face: outward normal n and tangents u, v with u x v = n.
    struct Face {
        Vector3 n, u, v;
        float hn, hu, hv;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, h.x, h.y, h.z}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.x, h.z, h.y},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, h.y, h.z, h.x}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, h.y, h.x, h.z},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h.z, h.x, h.y}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, h.z, h.y, h.x},
    };
    for (const Face& f : faces) {
        uint32_t base = static_cast<uint32_t>(out.vertices.size());
        Vector3 c = f.n * f.hn, u = f.u * f.hu, v = f.v * f.hv;
        for (Vector3 p : {c - u - v, c + u - v, c + u + v, c - u + v})
            out.vertices.push_back(pose.position + pose.rotation * p);
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

void PhysicsSpace::staticGeometry(TriangleMesh& out, uint32_t layerMask) const {
    const Impl& s = *m_impl;
    for (const ColliderRec& c : s.colliders) {
        if (!c.alive || !c.enabled || c.trigger || c.body >= 0 || c.mover || !(layerMask & (1u << c.layer)))
            continue;
        if (!c.object) continue;
        Pose world = fromBt(c.object->getWorldTransform());
        if (c.shape.kind == ShapeKind::Mesh) {
            uint32_t base = static_cast<uint32_t>(out.vertices.size());
            for (size_t i = 0; i + 2 < c.meshVertices.size(); i += 3) {
                Vector3 v(c.meshVertices[i], c.meshVertices[i + 1], c.meshVertices[i + 2]);
                out.vertices.push_back(world.position + world.rotation * v);
            }
            for (int i : c.meshIndices)
                out.indices.push_back(base + static_cast<uint32_t>(i));
            continue;
        }
        btVector3 mn, mx;
        c.btShape->getAabb(btTransform::getIdentity(), mn, mx);
        appendBox(out, world, fromBt((mx - mn) * 0.5f));
    }
}

// ------------------------------------------------------------------------------------------------
// PhysicsSpace

PhysicsSpace::PhysicsSpace() : m_impl(std::make_unique<Impl>()) {}
PhysicsSpace::~PhysicsSpace() = default;

void PhysicsSpace::setGravity(Vector3 g) {
    if (!finite(g)) {
        Log::error("gravity refused: not a number", "physics");
        return;
    }
    Impl& s = *m_impl;
    s.gravityValue = g;
    s.world.setGravity(toBt(g));
    for (auto& b : s.bodies)
        if (b.alive && b.rb) {
            b.rb->setGravity(b.useGravity && !b.kinematic ? toBt(g) : btVector3(0, 0, 0));
            b.rb->activate();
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
    uint32_t before = s.matrix[static_cast<size_t>(a)];
    if (collide) {
        s.matrix[static_cast<size_t>(a)] |= 1u << b;
        s.matrix[static_cast<size_t>(b)] |= 1u << a;
    } else {
        s.matrix[static_cast<size_t>(a)] &= ~(1u << b);
        s.matrix[static_cast<size_t>(b)] &= ~(1u << a);
    }
    if (before == s.matrix[static_cast<size_t>(a)]) return;
    for (uint32_t i = 0; i < s.colliders.size(); ++i) {
        const ColliderRec& c = s.colliders[i];
        if (c.alive && (c.layer == a || c.layer == b)) s.refilterCollider(i);
    }
}
bool PhysicsSpace::layersCollide(int a, int b) const {
    if (!validLayer(a) || !validLayer(b)) return false;
    return (m_impl->matrix[static_cast<size_t>(a)] & (1u << b)) != 0;
}

void PhysicsSpace::setIgnoreCollision(ColliderId a, ColliderId b, bool ignore) {
    Impl& s = *m_impl;
    ColliderRec* ca = s.collider(a);
    ColliderRec* cb = s.collider(b);
    if (!ca || !cb || a == b) return;
    bool now = s.ignored(a.index, b.index);
    if (now == ignore) return;
    if (ignore) {
        ca->ignoreWith.push_back(b.index);
        cb->ignoreWith.push_back(a.index);
    } else {
        std::erase(ca->ignoreWith, b.index);
        std::erase(cb->ignoreWith, a.index);
    }
    s.refilterCollider(a.index);
    if (cb->body >= 0) s.bodies[static_cast<size_t>(cb->body)].rb->activate(true);
}
bool PhysicsSpace::isIgnoringCollision(ColliderId a, ColliderId b) const {
    const Impl& s = *m_impl;
    if (!s.collider(a) || !s.collider(b)) return false;
    return s.ignored(a.index, b.index);
}

// --- bodies

BodyId PhysicsSpace::createBody(const BodyDesc& desc, std::string* error) {
    Pose pose = desc.pose;
    if (!cleanPose(pose)) {
        fail(error, "rigid body refused: pose is not a number");
        return {};
    }
    if (!std::isfinite(desc.mass) || !(desc.mass > 0) || desc.mass > 1e9f) {
        fail(error, "rigid body refused: mass must be positive");
        return {};
    }
    if (!std::isfinite(desc.drag) || desc.drag < 0 || !std::isfinite(desc.angularDrag) ||
        desc.angularDrag < 0) {
        fail(error, "rigid body refused: drag must not be negative");
        return {};
    }
    Impl& s = *m_impl;
    uint32_t index;
    if (!s.freeBodies.empty()) {
        index = s.freeBodies.back();
        s.freeBodies.pop_back();
    } else {
        index = static_cast<uint32_t>(s.bodies.size());
        s.bodies.emplace_back();
    }
    BodyRec& b = s.bodies[index];
    uint32_t gen = b.generation + 1;
    b = BodyRec{};
    b.generation = gen;
    b.alive = true;
    b.mass = desc.mass;
    b.kinematic = desc.isKinematic;
    b.useGravity = desc.useGravity;
    b.drag = desc.drag;
    b.angularDrag = desc.angularDrag;
    b.constraints = desc.constraints;
    b.interpolation = desc.interpolation;
    b.ccd = desc.collisionDetection;
    b.userData = desc.userData;
    s.rebuildBody(index);
    b.rb->setWorldTransform(toBt(pose));
    b.rb->setInterpolationWorldTransform(toBt(pose));
    b.prevPose = pose;
    return {index, gen};
}

void PhysicsSpace::destroyBody(BodyId id) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b) return;
    btTransform bt = s.bodyTransform(*b);
    std::vector<uint32_t> members = b->members;
    b->members.clear();
    for (uint32_t m : members) {
        ColliderRec& c = s.colliders[m];
        s.removeObject(c);
        c.pose = fromBt(bt * toBt(c.pose));
        c.body = -1;
        c.childIndex = -1;
    }
    if (b->rb->isInWorld()) s.world.removeRigidBody(b->rb.get());
    b->rb.reset();
    b->compound.reset();
    b->alive = false;
    b->solids.clear();
    b->followers.clear();
    s.freeBodies.push_back(id.index);
    for (uint32_t m : members)
        s.addObject(s.colliders[m]);
}

bool PhysicsSpace::exists(BodyId id) const {
    return m_impl->body(id) != nullptr;
}
uint64_t PhysicsSpace::userData(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->userData : 0;
}

Pose PhysicsSpace::bodyPose(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? fromBt(m_impl->bodyTransform(*b)) : Pose{};
}
Pose PhysicsSpace::previousBodyPose(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->prevPose : Pose{};
}

void PhysicsSpace::setBodyPose(BodyId id, const Pose& pose) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b) return;
    Pose p = pose;
    if (!cleanPose(p)) {
        Log::error("rigid body pose refused: not a number", "physics");
        return;
    }
    btTransform t = toBt(p) * b->comFrame;
    b->rb->setWorldTransform(t);
    b->rb->setInterpolationWorldTransform(t);
    if (b->rb->isInWorld()) s.world.updateSingleAabb(b->rb.get());
    b->rb->activate(true);
    b->prevPose = p;
    s.placeFollowers(*b);
}

void PhysicsSpace::moveBody(BodyId id, const Pose& pose) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b) return;
    if (!b->kinematic) {
        setBodyPose(id, pose);
        return;
    }
    Pose p = pose;
    if (!cleanPose(p)) {
        Log::error("rigid body move refused: not a number", "physics");
        return;
    }
    // Only the target changes: the step derives the velocity that carries the body there.
    b->rb->setWorldTransform(toBt(p) * b->comFrame);
    if (b->rb->isInWorld()) s.world.updateSingleAabb(b->rb.get());
    s.placeFollowers(*b);
}

float PhysicsSpace::mass(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->mass : 0;
}
void PhysicsSpace::setMass(BodyId id, float mass) {
    BodyRec* b = m_impl->body(id);
    if (!b) return;
    if (!std::isfinite(mass) || !(mass > 0) || mass > 1e9f) {
        Log::error("mass refused: must be positive", "physics");
        return;
    }
    b->mass = mass;
    m_impl->rebuildBody(id.index);
}
bool PhysicsSpace::isKinematic(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b && b->kinematic;
}
void PhysicsSpace::setKinematic(BodyId id, bool kinematic) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b || b->kinematic == kinematic) return;
    b->kinematic = kinematic;
    s.rebuildBody(id.index);
    // Followers change between moving-with-a-dynamic-body and not, which the pair rules read.
    for (uint32_t f : s.bodies[id.index].followers)
        s.refilterCollider(f);
    if (!kinematic) s.bodies[id.index].rb->activate(true);
}
bool PhysicsSpace::useGravity(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b && b->useGravity;
}
void PhysicsSpace::setUseGravity(BodyId id, bool on) {
    BodyRec* b = m_impl->body(id);
    if (!b) return;
    b->useGravity = on;
    b->rb->setGravity(on && !b->kinematic ? toBt(m_impl->gravityValue) : btVector3(0, 0, 0));
    b->rb->activate();
}
float PhysicsSpace::drag(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->drag : 0;
}
namespace {
// Linear and angular drag: finite, not negative; the damping is worked out again at the next step.
void setDragField(BodyRec* b, float BodyRec::*field, float drag, const char* what) {
    if (!b) return;
    if (!std::isfinite(drag) || drag < 0) {
        Log::error(std::string(what) + " refused: must not be negative", "physics");
        return;
    }
    b->*field = drag;
    b->appliedDampingDt = -1;
}
} // namespace

void PhysicsSpace::setDrag(BodyId id, float drag) {
    setDragField(m_impl->body(id), &BodyRec::drag, drag, "drag");
}
float PhysicsSpace::angularDrag(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->angularDrag : 0;
}
void PhysicsSpace::setAngularDrag(BodyId id, float drag) {
    setDragField(m_impl->body(id), &BodyRec::angularDrag, drag, "angular drag");
}
uint32_t PhysicsSpace::constraints(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->constraints : 0;
}
void PhysicsSpace::setConstraints(BodyId id, uint32_t c) {
    BodyRec* b = m_impl->body(id);
    if (!b) return;
    b->constraints = c & FreezeAll;
    btVector3 lin(c & FreezePositionX ? 0.f : 1.f, c & FreezePositionY ? 0.f : 1.f,
                  c & FreezePositionZ ? 0.f : 1.f);
    btVector3 ang(c & FreezeRotationX ? 0.f : 1.f, c & FreezeRotationY ? 0.f : 1.f,
                  c & FreezeRotationZ ? 0.f : 1.f);
    b->rb->setLinearFactor(lin);
    b->rb->setAngularFactor(ang);
    b->rb->setLinearVelocity(b->rb->getLinearVelocity() * lin);
    b->rb->setAngularVelocity(b->rb->getAngularVelocity() * ang);
}
RigidbodyInterpolation PhysicsSpace::interpolation(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->interpolation : RigidbodyInterpolation::None;
}
void PhysicsSpace::setInterpolation(BodyId id, RigidbodyInterpolation mode) {
    if (BodyRec* b = m_impl->body(id)) b->interpolation = mode;
}
CollisionDetectionMode PhysicsSpace::collisionDetection(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->ccd : CollisionDetectionMode::Discrete;
}
void PhysicsSpace::setCollisionDetection(BodyId id, CollisionDetectionMode mode) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->ccd == mode) return;
    b->ccd = mode;
    m_impl->rebuildBody(id.index);
}
Vector3 PhysicsSpace::worldCenterOfMass(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? fromBt(b->rb->getCenterOfMassPosition()) : Vector3{};
}

Vector3 PhysicsSpace::velocity(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? fromBt(b->rb->getLinearVelocity()) : Vector3{};
}
void PhysicsSpace::setVelocity(BodyId id, Vector3 v) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!finite(v)) {
        Log::error("velocity refused: not a number", "physics");
        return;
    }
    b->rb->setLinearVelocity(toBt(v) * b->rb->getLinearFactor());
    b->rb->activate(true);
}
Vector3 PhysicsSpace::angularVelocity(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? fromBt(b->rb->getAngularVelocity()) : Vector3{};
}
void PhysicsSpace::setAngularVelocity(BodyId id, Vector3 v) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!finite(v)) {
        Log::error("angular velocity refused: not a number", "physics");
        return;
    }
    b->rb->setAngularVelocity(toBt(v) * b->rb->getAngularFactor());
    b->rb->activate(true);
}
Vector3 PhysicsSpace::pointVelocity(BodyId id, Vector3 p) const {
    const BodyRec* b = m_impl->body(id);
    if (!b || !finite(p)) return {};
    return fromBt(b->rb->getVelocityInLocalPoint(toBt(p) - b->rb->getCenterOfMassPosition()));
}

void PhysicsSpace::addForce(BodyId id, Vector3 force, ForceMode mode) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!finite(force)) {
        Log::error("force refused: not a number", "physics");
        return;
    }
    btRigidBody& rb = *b->rb;
    btVector3 f = toBt(force);
    switch (mode) {
    case ForceMode::Force:
        rb.applyCentralForce(f);
        break;
    case ForceMode::Acceleration:
        rb.applyCentralForce(f * b->mass);
        break;
    case ForceMode::Impulse:
        rb.applyCentralImpulse(f);
        break;
    case ForceMode::VelocityChange:
        rb.applyCentralImpulse(f * b->mass);
        break;
    }
    rb.activate(true);
}

void PhysicsSpace::addForceAtPosition(BodyId id, Vector3 force, Vector3 position, ForceMode mode) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!finite(force) || !finite(position)) {
        Log::error("force refused: not a number", "physics");
        return;
    }
    btRigidBody& rb = *b->rb;
    btVector3 f = toBt(force);
    btVector3 rel = toBt(position) - rb.getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force:
        rb.applyForce(f, rel);
        break;
    case ForceMode::Acceleration:
        rb.applyForce(f * b->mass, rel);
        break;
    case ForceMode::Impulse:
        rb.applyImpulse(f, rel);
        break;
    case ForceMode::VelocityChange:
        rb.applyImpulse(f * b->mass, rel);
        break;
    }
    rb.activate(true);
}

void PhysicsSpace::addTorque(BodyId id, Vector3 torque, ForceMode mode) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!finite(torque)) {
        Log::error("torque refused: not a number", "physics");
        return;
    }
    btRigidBody& rb = *b->rb;
    btVector3 t = toBt(torque);
    // Acceleration and velocity change leave the inertia out, so they go through the world inertia.
    btMatrix3x3 inertia = rb.getInvInertiaTensorWorld();
    bool invertible = std::fabs(inertia.determinant()) > 1e-12f;
    btVector3 scaled = invertible ? inertia.inverse() * t : btVector3(0, 0, 0);
    switch (mode) {
    case ForceMode::Force:
        rb.applyTorque(t);
        break;
    case ForceMode::Acceleration:
        rb.applyTorque(scaled);
        break;
    case ForceMode::Impulse:
        rb.applyTorqueImpulse(t);
        break;
    case ForceMode::VelocityChange:
        rb.applyTorqueImpulse(scaled);
        break;
    }
    rb.activate(true);
}

void PhysicsSpace::addExplosionForce(BodyId id, float force, Vector3 position, float radius,
                                     float upwardsModifier, ForceMode mode) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    if (!std::isfinite(force) || !finite(position) || !std::isfinite(radius) || radius < 0 ||
        !std::isfinite(upwardsModifier)) {
        Log::error("explosion force refused: bad arguments", "physics");
        return;
    }
    Vector3 com = fromBt(b->rb->getCenterOfMassPosition());
    float distance = Vector3::distance(com, position);
    if (radius > 0 && distance > radius) return;
    Vector3 source = position - Vector3(0, upwardsModifier, 0);
    Vector3 dir = (com - source).normalized();
    if (dir.sqrMagnitude() == 0) dir = Vector3::up();
    float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
    addForce(id, dir * (force * falloff), mode);
}

void PhysicsSpace::sleep(BodyId id) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    b->rb->setLinearVelocity(btVector3(0, 0, 0));
    b->rb->setAngularVelocity(btVector3(0, 0, 0));
    b->rb->forceActivationState(ISLAND_SLEEPING);
}
void PhysicsSpace::wakeUp(BodyId id) {
    if (BodyRec* b = m_impl->body(id)) b->rb->activate(true);
}
bool PhysicsSpace::isSleeping(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b && !b->kinematic && b->rb->getActivationState() == ISLAND_SLEEPING;
}

// --- colliders

ColliderId PhysicsSpace::createCollider(const ColliderDesc& desc, std::string* error) {
    Impl& s = *m_impl;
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
    }
    ColliderRec& c = s.colliders[index];
    uint32_t gen = c.generation + 1;
    c = ColliderRec{};
    c.generation = gen;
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
    if (body) {
        c.body = static_cast<int32_t>(desc.body.index);
        auto& m = body->members;
        m.insert(std::lower_bound(m.begin(), m.end(), index), index);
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
    for (uint32_t other : c->ignoreWith)
        std::erase(s.colliders[other].ignoreWith, id.index);
    c->ignoreWith.clear();
    c->alive = false;
    int32_t body = c->body;
    c->body = -1;
    if (body >= 0) {
        std::erase(s.bodies[static_cast<size_t>(body)].members, id.index);
        s.rebuildBody(static_cast<uint32_t>(body));
    }
    // The Bullet object may still be referenced by nothing now; free the shapes.
    ColliderRec& rec = s.colliders[id.index];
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
        b.layerUnion = 0;
        for (uint32_t s : b.solids)
            b.layerUnion |= 1u << m_impl->colliders[s].layer;
    }
    m_impl->refilterCollider(id.index);
}
const PhysicsMaterial& PhysicsSpace::material(ColliderId id) const {
    const ColliderRec* c = m_impl->collider(id);
    return c ? c->material : kNoMaterial;
}
void PhysicsSpace::setMaterial(ColliderId id, const PhysicsMaterial& m) {
    ColliderRec* c = m_impl->collider(id);
    if (!c) return;
    PhysicsMaterial clean = m;
    if (!std::isfinite(clean.dynamicFriction) || clean.dynamicFriction < 0) clean.dynamicFriction = 0.6f;
    if (!std::isfinite(clean.staticFriction) || clean.staticFriction < 0) clean.staticFriction = 0.6f;
    if (!std::isfinite(clean.bounciness)) clean.bounciness = 0;
    clean.bounciness = std::clamp(clean.bounciness, 0.0f, 1.0f);
    c->material = clean;
    if (c->object) {
        c->object->setFriction(clean.dynamicFriction);
        c->object->setRestitution(clean.bounciness);
    }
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
        std::unique_ptr<btCollisionShape> oldBt = std::move(c->btShape);
        auto oldArray = std::move(c->meshArray);
        auto oldVerts = std::move(c->meshVertices);
        auto oldIdx = std::move(c->meshIndices);
        float oldVolume = c->volume;
        s.removeObject(*c);
        c->shape = shape;
        c->center = center;
        c->scale = scale;
        if (!s.buildShape(*c, error)) {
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
        if (!s.body(bodyId)) return;
        newBody = static_cast<int32_t>(bodyId.index);
    }
    if (c->mover) return;
    changeCollider(s, id.index, [&](ColliderRec& r) {
        if (r.body >= 0) std::erase(s.bodies[static_cast<size_t>(r.body)].members, id.index);
        r.body = newBody;
        r.pose = p;
        if (newBody >= 0) {
            auto& m = s.bodies[static_cast<size_t>(newBody)].members;
            m.insert(std::lower_bound(m.begin(), m.end(), id.index), id.index);
        }
        // Its kind of object changes between static and moving.
        if (r.object) {
            r.object.reset();
        }
    });
}

// --- stepping

void PhysicsSpace::step(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return;
    Impl& s = *m_impl;
    for (auto& b : s.bodies) {
        if (!b.alive) continue;
        b.prevPose = fromBt(s.bodyTransform(b));
        b.preStepVelocity = b.rb->getLinearVelocity();
        s.setDampingFor(b, dt);
    }
    s.world.stepSimulation(dt, 0, dt);
    for (auto& b : s.bodies)
        if (b.alive && !b.followers.empty() && b.rb->isActive()) s.placeFollowers(b);
    ++s.steps;
    s.collectContacts();
}

uint64_t PhysicsSpace::stepCount() const {
    return m_impl->steps;
}
const std::vector<ContactEvent>& PhysicsSpace::events() const {
    return m_impl->eventList;
}
const std::vector<ContactPoint>& PhysicsSpace::contactPoints() const {
    return m_impl->points;
}
int PhysicsSpace::awakeBodyCount() const {
    int n = 0;
    for (const auto& b : m_impl->bodies)
        if (b.alive && !b.kinematic && b.rb->isActive()) ++n;
    return n;
}

// --- queries

namespace {
bool cleanDirection(Vector3 direction, btVector3& out) {
    if (!finite(direction)) return false;
    float len = direction.magnitude();
    if (!(len > 1e-12f) || !std::isfinite(len)) return false;
    out = toBt(direction / len);
    return true;
}
bool cleanDistance(float& d) {
    if (std::isnan(d) || !(d > 0)) return false;
    d = std::min(d, kMaxQueryDistance);
    return true;
}
} // namespace

bool PhysicsSpace::raycast(Vector3 origin, Vector3 direction, float maxDistance, QueryHit& hit, uint32_t mask,
                           QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return false;
    return m_impl->rayClosest(toBt(origin), dir, maxDistance, m_impl->makeFilter(mask, triggers), hit);
}

int PhysicsSpace::raycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                             std::vector<QueryHit>& hits, uint32_t mask,
                             QueryTriggerInteraction triggers) const {
    hits.clear();
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return 0;
    const Impl& s = *m_impl;
    btVector3 from = toBt(origin);
    float len = s.clipToWorld(from, dir, maxDistance);
    if (len <= 0) return 0;
    QueryFilter f = s.makeFilter(mask, triggers);
    thread_local std::vector<AllRay::Hit> found;
    found.clear();
    AllRay cb(s, f, from, found);
    s.world.rayTest(from, from + dir * len, cb);
    std::sort(found.begin(), found.end(), [](const AllRay::Hit& a, const AllRay::Hit& b) {
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.collider < b.collider;
    });
    for (const AllRay::Hit& h : found) {
        QueryHit q;
        q.distance = h.fraction * len;
        q.point = fromBt(from + dir * q.distance);
        q.normal = fromBt(h.normal.fuzzyZero() ? -dir : h.normal.normalized());
        q.collider = s.colliderId(static_cast<uint32_t>(h.collider));
        int32_t b = s.colliders[static_cast<size_t>(h.collider)].body;
        q.body = b >= 0 ? s.bodyId(static_cast<uint32_t>(b)) : BodyId{};
        hits.push_back(q);
    }
    return static_cast<int>(hits.size());
}

bool PhysicsSpace::linecast(Vector3 start, Vector3 end, QueryHit& hit, uint32_t mask,
                            QueryTriggerInteraction triggers) const {
    if (!finite(start) || !finite(end)) return false;
    Vector3 d = end - start;
    return raycast(start, d, d.magnitude(), hit, mask, triggers);
}

bool PhysicsSpace::sphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                              QueryHit& hit, uint32_t mask, QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return false;
    if (!std::isfinite(radius) || !(radius > 0) || radius > kMaxExtent) return false;
    btSphereShape shape(radius);
    return m_impl->sweep(shape, btTransform(btQuaternion::getIdentity(), toBt(origin)), dir, maxDistance,
                         m_impl->makeFilter(mask, triggers), hit, false);
}

bool PhysicsSpace::capsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                               float maxDistance, QueryHit& hit, uint32_t mask,
                               QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(point1) || !finite(point2) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance))
        return false;
    if (!std::isfinite(radius) || !(radius > 0) || radius > kMaxExtent) return false;
    btVector3 a = toBt(point1), b = toBt(point2);
    btVector3 axis = b - a;
    float len = axis.length();
    if (!(len < kMaxExtent)) return false;
    btTransform at(btQuaternion::getIdentity(), (a + b) * 0.5f);
    if (len > 1e-6f) {
        btVector3 up(0, 1, 0), n = axis / len;
        btVector3 c = up.cross(n);
        float s = c.length();
        if (s > 1e-6f)
            at.setRotation(btQuaternion(c / s, std::atan2(s, up.dot(n))));
        else if (up.dot(n) < 0)
            at.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
    }
    btCapsuleShape shape(radius, len);
    return m_impl->sweep(shape, at, dir, maxDistance, m_impl->makeFilter(mask, triggers), hit, false);
}

int PhysicsSpace::overlapSphere(Vector3 center, float radius, std::vector<ColliderId>& out, uint32_t mask,
                                QueryTriggerInteraction triggers) const {
    out.clear();
    if (!finite(center) || !std::isfinite(radius) || radius < 0 || radius > kMaxExtent) return 0;
    // A radius of 0 asks what holds the point.
    btSphereShape shape(std::max(radius, kMinExtent));
    return m_impl->overlap(shape, btTransform(btQuaternion::getIdentity(), toBt(center)),
                           m_impl->makeFilter(mask, triggers), out);
}

int PhysicsSpace::overlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation,
                             std::vector<ColliderId>& out, uint32_t mask,
                             QueryTriggerInteraction triggers) const {
    out.clear();
    if (!finite(center) || !finite(halfExtents) || !cleanRotation(rotation)) return 0;
    if (halfExtents.x < 0 || halfExtents.y < 0 || halfExtents.z < 0) return 0;
    btVector3 h(std::max(halfExtents.x, kMinExtent), std::max(halfExtents.y, kMinExtent),
                std::max(halfExtents.z, kMinExtent));
    if (h[h.maxAxis()] > kMaxExtent) return 0;
    btBoxShape shape(h);
    return m_impl->overlap(shape, btTransform(toBt(rotation), toBt(center)),
                           m_impl->makeFilter(mask, triggers), out);
}

} // namespace engine
