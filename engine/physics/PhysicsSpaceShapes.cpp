// Shapes and the simulation objects that carry them: building, placing, rebuilding bodies.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Turns collider descriptions into Bullet shapes and keeps the collision objects and rigid bodies
// that use them in step with their records. Shapes come first: addObject and rebuildBody both read
// the shape and volume that buildShape leaves in the collider. A solid collider of a body is
// merged into the body's shape, while the others get a collision object of their own, which
// follows the body if there is one. A rigid body sits at its centre of mass, so poses pass through
// comFrame and its inverse. Layer changes end in refreshPairs, which makes the broad phase look
// for pairs again.
btVector3 absScale(Vector3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

} // namespace

// Every check returns before anything is written to the record, so a refused collider keeps its
// former shape, volume and mesh buffers. The record must be an element of colliders, since its
// index is worked out from its address.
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
    PoolPtr<btCollisionShape> shape;
    switch (s.kind) {
    case ShapeKind::Box: {
        if (!finite(s.size) || !(s.size.x > 0) || !(s.size.y > 0) || !(s.size.z > 0)) {
            fail(error, "box collider refused: size must be positive");
            return false;
        }
        // Bullet boxes take half extents: size 2 at scale 3 gives 3. The limits are tested again
        // because a size and a scale that are each acceptable can multiply to one that is not.
        btVector3 half(s.size.x * sc.x() * 0.5f, s.size.y * sc.y() * 0.5f, s.size.z * sc.z() * 0.5f);
        if (half[half.minAxis()] < kMinExtent * 0.5f || half[half.maxAxis()] > kMaxExtent) {
            fail(error, "box collider refused: size too small or too large");
            return false;
        }
        shape = makePooled<btBoxShape, btCollisionShape>(shapePool, half);
        c.volume = 8 * half.x() * half.y() * half.z();
        break;
    }
    case ShapeKind::Sphere: {
        // A sphere cannot be stretched, so the largest axis scale wins: radius 0.5 at scale (1, 2,
        // 3) becomes 1.5.
        float r = s.radius * std::max({sc.x(), sc.y(), sc.z()});
        if (!std::isfinite(s.radius) || !(s.radius > 0) || r < kMinExtent || r > kMaxExtent) {
            fail(error, "sphere collider refused: radius must be positive");
            return false;
        }
        shape = makePooled<btSphereShape, btCollisionShape>(shapePool, r);
        c.volume = 4.18879f * r * r * r;
        break;
    }
    case ShapeKind::Capsule: {
        if (s.direction < 0 || s.direction > 2) {
            fail(error, "capsule collider refused: direction must be 0, 1 or 2");
            return false;
        }
        int axis = s.direction;
        // The radius follows the larger scale of the two axes across the capsule, the height only
        // the scale along it. For direction 1 the two are z and x.
        float across = std::max(sc[(axis + 1) % 3], sc[(axis + 2) % 3]);
        float r = s.radius * across;
        float h = s.height * sc[axis];
        if (!std::isfinite(s.radius) || !std::isfinite(s.height) || !(s.radius > 0) || s.height < 0 ||
            r < kMinExtent || r > kMaxExtent || h > kMaxExtent) {
            fail(error, "capsule collider refused: radius must be positive and height not negative");
            return false;
        }
        // The height runs from tip to tip, while Bullet wants only the straight part between the
        // caps. Radius 0.5 and height 2 leave 1; height 0.6 would leave -0.4, so it becomes 0 and
        // the capsule is a plain ball.
        float cylinder = std::max(0.0f, h - 2 * r);
        if (axis == 0)
            shape = makePooled<btCapsuleShapeX, btCollisionShape>(shapePool, r, cylinder);
        else if (axis == 1)
            shape = makePooled<btCapsuleShape, btCollisionShape>(shapePool, r, cylinder);
        else
            shape = makePooled<btCapsuleShapeZ, btCollisionShape>(shapePool, r, cylinder);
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
            // The signed scale is used here, not its absolute value, so a negative scale mirrors
            // the mesh.
            vbuf.push_back(v.x * c.scale.x);
            vbuf.push_back(v.y * c.scale.y);
            vbuf.push_back(v.z * c.scale.z);
        }
        std::vector<int> ibuf;
        ibuf.reserve(s.mesh->indices.size());
        const auto& idx = s.mesh->indices;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            // Indices are tested before they are used to read vbuf. The message counts triangles
            // as in the source mesh, before degenerate ones are dropped.
            if (idx[t] >= verts.size() || idx[t + 1] >= verts.size() || idx[t + 2] >= verts.size()) {
                fail(error, "mesh collider refused: triangle " + std::to_string(t / 3) +
                                " indexes past the vertices");
                return false;
            }
            btVector3 a(vbuf[idx[t] * 3], vbuf[idx[t] * 3 + 1], vbuf[idx[t] * 3 + 2]);
            btVector3 b(vbuf[idx[t + 1] * 3], vbuf[idx[t + 1] * 3 + 1], vbuf[idx[t + 1] * 3 + 2]);
            btVector3 d(vbuf[idx[t + 2] * 3], vbuf[idx[t + 2] * 3 + 1], vbuf[idx[t + 2] * 3 + 2]);
            // The cross product's length is twice the area, so this drops triangles under about
            // 5e-8 square units after scaling. Later triangles move up: if source triangle 0 is
            // dropped, source triangle 1 is number 0 in meshIndices.
            if ((b - a).cross(d - a).length2() < 1e-14f) continue; // degenerate: nothing to hit
            ibuf.push_back(static_cast<int>(idx[t]));
            ibuf.push_back(static_cast<int>(idx[t + 1]));
            ibuf.push_back(static_cast<int>(idx[t + 2]));
        }
        if (ibuf.empty()) {
            fail(error, "mesh collider refused: no triangle with an area");
            return false;
        }
        // Bullet's vertex array keeps pointers into these buffers instead of copying them. They
        // therefore move into the record before data() is taken, and must stay unchanged for as
        // long as the shape is used.
        c.meshVertices = std::move(vbuf);
        c.meshIndices = std::move(ibuf);
        c.meshArray = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(c.meshIndices.size() / 3), c.meshIndices.data(),
            static_cast<int>(3 * sizeof(int)), static_cast<int>(c.meshVertices.size() / 3),
            c.meshVertices.data(), static_cast<int>(3 * sizeof(float)));
        shape = PoolPtr<btCollisionShape>(new btBvhTriangleMeshShape(c.meshArray.get(), true), {});
        // A mesh counts as a surface without volume; rebuildBody gives it a tiny weight instead.
        c.volume = 0;
        break;
    }
    }
    size_t index = static_cast<size_t>(&c - colliders.data());
    // Stored one higher than the index, so collider 0 carries 1. Collision objects, in contrast,
    // carry the plain index.
    shape->setUserIndex(static_cast<int>(index) + 1);
    shape->setUserPointer(this);
    c.btShape = std::move(shape);
    return true;
}

// The rigid body's transform is the body's pose times comFrame, so the inverse gives the pose
// back. With the centre of mass 1 above the body's origin and the rigid body at height 5, the body
// is at height 4. The rigid body must exist.
btTransform PhysicsSpace::Impl::bodyTransform(const BodyRec& b) const {
    return b.rb->getWorldTransform() * b.comFrameInverse;
}

void PhysicsSpace::Impl::placeObject(ColliderRec& c) {
    if (!c.object) return;
    btTransform t = toBt(c.pose);
    // A collider's pose is relative to its body if it has one, and in world space if not. The
    // centre is then carried through the full transform, so it turns with the collider.
    if (c.body >= 0) t = bodyTransform(bodies[static_cast<size_t>(c.body)]) * t;
    t.setOrigin(t * c.scaledCenter());
    c.object->setWorldTransform(t);
    c.object->setInterpolationWorldTransform(t);
    if (c.inWorld) {
        world.updateSingleAabb(c.object.get());
        touch(c.object.get());
    }
}

// The library's own group and mask carry the layer rules too, for the checks it makes without asking
// our filter (continuous collision of fast bodies).
static int maskOf(const std::array<uint32_t, kLayerCount>& matrix, uint32_t layers) {
    // The result is the union of the rows of all the given layers: for layers 0 and 2 it is
    // matrix[0] | matrix[2]. For a body with several layers it is thus wider than the rule of one
    // collider.
    uint32_t m = 0;
    for (int l = 0; l < kLayerCount; ++l)
        if (layers & (1u << l)) m |= matrix[static_cast<size_t>(l)];
    return static_cast<int>(m);
}

void PhysicsSpace::Impl::addObject(ColliderRec& c) {
    // A solid part of a body is already in the body's own shape; a separate object would make it
    // collide twice.
    if (c.inWorld || !c.enabled || c.solidPartOfBody()) return;
    // The object survives removeObject and is used again, so all its settings are written afresh
    // from the record each time.
    if (!c.object) c.object = std::make_unique<btCollisionObject>();
    btCollisionObject& o = *c.object;
    o.setCollisionShape(c.btShape.get());
    o.setUserIndex(static_cast<int>(&c - colliders.data()));
    // The second index says whether the first one counts colliders or bodies.
    o.setUserIndex2(kObjCollider);
    int flags = 0;
    bool isStatic = isStaticCollider(c);
    flags |= isStatic ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT;
    // Contacts are still found for a trigger, but they push nothing.
    if (c.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    // Static solids sleep so that resting bodies on them cost nothing; triggers stay awake so that a
    // body asleep inside one keeps its pair.
    o.forceActivationState(isStatic && !c.trigger ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    o.setFriction(c.material.dynamicFriction);
    o.setRestitution(c.material.bounciness);
    // Placed before it is added, because the world works out the first bounds from the transform.
    // As inWorld is still false, only the transform is written here.
    placeObject(c);
    world.addCollisionObject(&o, static_cast<int>(1u << c.layer), maskOf(matrix, 1u << c.layer));
    c.inWorld = true;
    // An object that never sleeps can always change its contacts.
    const size_t ci = static_cast<size_t>(&c - colliders.data());
    if (isStatic && !c.trigger) {
        colliderStamps[ci] = steps + 1;
        touchedSlots.push_back(slotOf(&o));
    } else {
        colliderStamps[ci] = UINT64_MAX;
        if (colliderListedLive.size() < colliders.size()) colliderListedLive.resize(colliders.size(), 0);
        // removeObject leaves both the flag and the list entry in place, so this test keeps a
        // collider that is removed and added again from being listed twice.
        if (!colliderListedLive[ci]) {
            colliderListedLive[ci] = 1;
            liveColliders.push_back(static_cast<uint32_t>(ci));
        }
    }
}

void PhysicsSpace::Impl::removeObject(ColliderRec& c) {
    if (!c.inWorld) return;
    touch(c.object.get());
    world.removeCollisionObject(c.object.get());
    c.inWorld = false;
}

// Relies on the followers list from rebuildBody and on the body's current transform, so it has to
// run after the body has been moved.
void PhysicsSpace::Impl::placeFollowers(BodyRec& b) {
    for (uint32_t f : b.followers)
        placeObject(colliders[f]);
}

void PhysicsSpace::Impl::setDampingFor(BodyRec& b, float dt) {
    // The test looks at the step length only. A new drag value at the same dt takes effect once
    // appliedDampingDt is reset, as rebuildBody does.
    if (b.appliedDampingDt == dt) return;
    // Per step the velocity is divided by (1 + drag * dt); the library wants a factor per second.
    auto perSecond = [dt](float drag) {
        if (!(drag > 0)) return 0.0f;
        float f = 1.0f / (1.0f + drag * dt);
        // Bullet multiplies velocity by (1 - damping)^dt, so the step factor is raised to 1/dt.
        // Drag 1 at dt 0.02 gives f = 0.9804, f^50 = 0.3715 and damping 0.6285; over one step
        // Bullet then gets 0.9804 back.
        return std::clamp(1.0f - emath::pow(f, 1.0f / dt), 0.0f, 1.0f);
    };
    b.rb->setDamping(perSecond(b.drag), perSecond(b.angularDrag));
    b.appliedDampingDt = dt;
}

void PhysicsSpace::Impl::refreshPairs(btCollisionObject& o, int group, int mask, bool dropPairs) {
    btBroadphaseProxy* proxy = o.getBroadphaseHandle();
    if (!proxy) return;
    touch(&o);
    if (dropPairs) world.getPairCache()->removeOverlappingPairsContainingProxy(proxy, &dispatcher);
    // Group and mask are set before the forced update, because the search for new pairs reads
    // them. Old pairs would otherwise outlive the rule they were made under.
    proxy->m_collisionFilterGroup = group;
    proxy->m_collisionFilterMask = mask;
    // The bounds as the world works them out, then a forced update: the broad phase looks for pairs
    // again under the new shape and rule even where the bounds did not grow.
    world.updateSingleAabb(&o);
    broadphase.setAabbForceUpdate(proxy, proxy->m_aabbMin, proxy->m_aabbMax, &dispatcher);
}

// In place: the library's removal of a body searches its whole object list, so a body stays in the
// world and only its pairs are brought up to date.
void PhysicsSpace::Impl::rebuildBody(uint32_t bi) {
    BodyRec& b = bodies[bi];
    // Taken while the old comFrameInverse still matches the rigid body. The old state below is
    // saved for the same reason: the code further down overwrites it. A new body starts at the
    // identity pose.
    btTransform bodyT = b.rb ? bodyTransform(b) : btTransform::getIdentity();
    const bool inWorld = b.rb && b.rb->isInWorld();
    const btCollisionShape* oldShape = b.rb ? b.rb->getCollisionShape() : nullptr;
    const bool hadSolids = !b.solids.empty();
    const bool wasKinematic = b.rb && b.rb->isKinematicObject();
    const bool wasStatic = b.rb && b.rb->isStaticObject();
    const uint32_t oldLayers = b.layerUnion;

    b.solids.clear();
    b.followers.clear();
    b.layerUnion = 0;
    for (uint32_t m : b.members) {
        ColliderRec& c = colliders[m];
        // A disabled member keeps -1 and joins neither list. For a solid the number is its place
        // in solids, which is also its child number in the compound, as children are added in that
        // order.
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
        // Bullet needs some shape even for a body without solids.
        shape = &emptyShape;
        b.comFrame = btTransform::getIdentity();
    } else if (b.solids.size() == 1) {
        const ColliderRec& c = colliders[b.solids[0]];
        shape = c.btShape.get();
        // A single solid is used directly, without a compound. The rigid body then takes on the
        // collider's rotation as well as its position, so its world rotation need not be the
        // body's.
        b.comFrame = partFrame(c);
    } else {
        btVector3 centroid(0, 0, 0);
        float total = 0;
        for (uint32_t s : b.solids) {
            const ColliderRec& c = colliders[s];
            // The centre of mass is weighted by volume: volume 1 at x = 0 and volume 3 at x = 4
            // give 3, with the children at -3 and 1. The small stand-by weight keeps total above
            // zero when all the parts are meshes.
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
        // A solid sphere has 2/5 * m * r * r, and with r = 0.5 that is 0.1 * m.
        float i = b.mass * 0.1f; // as a half-unit sphere; there is no shape to say better
        inertia = btVector3(i, i, i);
    } else {
        shape->calculateLocalInertia(b.mass, inertia);
    }
    // Pairs made for the old shape or rule go before the old shape does.
    const bool pairsDropped = inWorld && hadSolids &&
                              (shape != oldShape || wasKinematic != b.kinematic || oldLayers != b.layerUnion);
    if (pairsDropped)
        world.getPairCache()->removeOverlappingPairsContainingProxy(b.rb->getBroadphaseHandle(), &dispatcher);
    b.comFrameInverse = b.comFrame.inverse();
    if (!b.rb) {
        btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, shape, inertia);
        b.rb = makePooled<btRigidBody>(bodyPool, info);
        b.rb->setUserIndex(static_cast<int>(bi));
        b.rb->setUserIndex2(kObjBody);
        b.rb->setSleepingThresholds(0.1f, 0.1f);
    } else {
        b.rb->setCollisionShape(shape);
    }
    // Only now may the old compound be freed, since the rigid body pointed to it until the new
    // shape was set.
    b.compound = std::move(compound);

    btRigidBody& rb = *b.rb;
    // Lets a hit on a body with one solid lead straight to its collider. With several, -1 is
    // stored and the child shape's own index has to tell.
    rb.setUserIndex3(b.solids.size() == 1 ? static_cast<int>(b.solids[0]) : -1);
    int flags = rb.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (b.kinematic) {
        rb.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Mass 0 makes Bullet mark the body static too, which is why isStaticObject also changes
        // when a body becomes kinematic or stops being so.
        rb.setMassProps(0, btVector3(0, 0, 0));
        rb.forceActivationState(DISABLE_DEACTIVATION);
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        rb.setCollisionFlags(flags);
        rb.setMassProps(b.mass, inertia);
        // It has to be forced, because Bullet's ordinary setter does not leave
        // DISABLE_DEACTIVATION. A body that was merely asleep keeps its state here.
        if (rb.getActivationState() == DISABLE_DEACTIVATION) rb.forceActivationState(ACTIVE_TAG);
    }
    rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(b.useGravity && !b.kinematic ? toBt(gravityValue) : btVector3(0, 0, 0));
    // A factor of 0 stops motion along or about that world axis: FreezePositionY gives (1, 0, 1).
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
        // Sized by the thinnest side: a 1 x 0.2 x 2 box gives r = 0.1, so moves longer than 0.05 a
        // step are swept with a sphere of radius 0.08, which fits inside the box.
        float r = half[half.minAxis()];
        rb.setCcdMotionThreshold(r * 0.5f);
        rb.setCcdSweptSphereRadius(r * 0.8f);
    } else {
        rb.setCcdMotionThreshold(0);
        rb.setCcdSweptSphereRadius(0);
    }
    if (!b.solids.empty()) {
        // A body has one friction and one bounce in Bullet, so the first solid's material stands
        // for all of them.
        const PhysicsMaterial& m = colliders[b.solids[0]].material;
        rb.setFriction(m.dynamicFriction);
        rb.setRestitution(m.bounciness);
    }
    // Keeps the body's pose when the centre of mass shifts. For an unrotated body at height 4
    // whose centre goes from 1 to 2 above it, the rigid body moves from 5 to 6 and bodyTransform
    // still gives 4.
    btTransform t = bodyT * b.comFrame;
    rb.setWorldTransform(t);
    rb.setInterpolationWorldTransform(t);
    rb.updateInertiaTensor();
    // No real step length equals -1, so the next setDampingFor writes the damping again.
    b.appliedDampingDt = -1;
    // Its pairs are found again only where one side is awake: asleep, a body whose shape changed would
    // lose the ground it lies on.
    if (pairsDropped && !b.kinematic) rb.activate(true);
    markAwake(b);
    // Kept in the world, the body must still join or leave the simulated list when it stops or
    // starts being static (a body made kinematic and later let go), or it would never move.
    if (inWorld && wasStatic != rb.isStaticObject()) {
        if (wasStatic)
            joinSimulated(b);
        else
            leaveSimulated(b);
    }
    if (inWorld) {
        // No drop is asked for, as pairs that had to go were removed above, before the shape was
        // replaced.
        refreshPairs(rb, static_cast<int>(b.layerUnion), maskOf(matrix, b.layerUnion), false);
    } else {
        world.addRigidBody(&rb, static_cast<int>(b.layerUnion), maskOf(matrix, b.layerUnion));
        // The world appends a body that is not static to this list, so finding it last gives its
        // position. A static body is not there, and simulatedAt stays as it was.
        const auto& simulated = world.getNonStaticRigidBodies();
        if (simulated.size() > 0 && simulated[simulated.size() - 1] == &rb)
            b.simulatedAt = simulated.size() - 1;
    }
    touch(&rb);
    // The world sets gravity on the way in for bodies it thinks want it; ours carry their own.
    rb.setGravity(b.useGravity && !b.kinematic ? toBt(gravityValue) : btVector3(0, 0, 0));
    placeFollowers(b);
    refreshJointFrames(bi);
}

// There is no test for a body already listed, so call it only for one that is not.
void PhysicsSpace::Impl::joinSimulated(BodyRec& b) {
    auto& simulated = world.getNonStaticRigidBodies();
    b.simulatedAt = simulated.size();
    simulated.push_back(b.rb.get());
}

// As the library removes from the list (the last one takes the place), without its search.
void PhysicsSpace::Impl::leaveSimulated(BodyRec& b) {
    auto& simulated = world.getNonStaticRigidBodies();
    int at = b.simulatedAt;
    b.simulatedAt = -1;
    if (at < 0) return;
    // The stored position may be out of date when something else has reordered the list. The
    // library's own search then takes over.
    if (at >= simulated.size() || simulated[at] != b.rb.get()) {
        simulated.remove(b.rb.get());
        return;
    }
    int last = simulated.size() - 1;
    simulated.swap(at, last);
    simulated.pop_back();
    // Removing B from A, B, C, D puts D at position 1, so D's record must learn its new place. If
    // the last entry itself leaves, nothing has moved. The user index is the body index set in
    // rebuildBody.
    if (at < last) {
        int moved = simulated[at]->getUserIndex();
        if (moved >= 0 && static_cast<size_t>(moved) < bodies.size())
            bodies[static_cast<size_t>(moved)].simulatedAt = at;
    }
}

// Pairs already found keep going until they are dropped, so a rule change drops and finds them again.
void PhysicsSpace::Impl::refilterCollider(uint32_t ci) {
    ColliderRec& c = colliders[ci];
    // Wake the body so that the new rule takes effect now rather than when something else nudges it.
    if (c.body >= 0 && bodies[static_cast<size_t>(c.body)].rb) {
        bodies[static_cast<size_t>(c.body)].rb->activate(true);
        markAwake(bodies[static_cast<size_t>(c.body)]);
    }
    if (c.body >= 0 && c.solidPartOfBody()) {
        // Uses layerUnion as rebuildBody last worked it out. A changed matrix row is picked up
        // here, but a solid's new layer reaches the union only through a rebuild.
        BodyRec& b = bodies[static_cast<size_t>(c.body)];
        if (b.rb && b.rb->isInWorld())
            refreshPairs(*b.rb, static_cast<int>(b.layerUnion), maskOf(matrix, b.layerUnion), true);
    } else if (c.inWorld) {
        refreshPairs(*c.object, static_cast<int>(1u << c.layer), maskOf(matrix, 1u << c.layer), true);
    }
}

} // namespace engine
