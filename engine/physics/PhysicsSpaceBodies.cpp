// The rigid body half of PhysicsSpace: creation, pose, mass, forces, sleep.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Keeps each rigid body as a record in a reusable slot, paired with the Bullet body that the
// simulation moves. An id is looked up first, and a stale one makes readers return a neutral
// default and setters do nothing. Simple changes are written to the record and straight into the
// Bullet body, while mass, kinematic state and collision detection go through rebuildBody. Poses
// given by callers are those of the body's own frame and are multiplied by comFrame before Bullet
// sees them. Setters that affect motion usually finish with markAwake, and moved bodies also carry
// their followers along through placeFollowers.
BodyId PhysicsSpace::createBody(const BodyDesc& desc, std::string* error) {
    Pose pose = desc.pose;
    if (!cleanPose(pose)) {
        fail(error, "rigid body refused: pose is not a number");
        return {};
    }
    // Zero is refused as well, although Bullet would accept it and treat the body as static. The
    // upper limit of 1e9 is itself allowed.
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
        // These arrays run parallel to the records, so they must grow together for one index to
        // serve them all.
        s.bodies.emplace_back();
        s.bodyStamps.push_back(0);
        s.preStepVelocities.emplace_back(0, 0, 0);
        s.listedAwake.push_back(0);
    }
    // A reused record keeps its listedAwake: the awake list may still hold it until the next step.
    BodyRec& b = s.bodies[index];
    // The generation has to survive the reset of the record. If the slot last held generation 3,
    // the new body gets 4, and an old id with the same index and generation 3 no longer matches.
    uint32_t gen = b.generation + 1;
    b = BodyRec{};
    b.generation = gen;
    s.preStepVelocities[index] = btVector3(0, 0, 0);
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
    // The reset record has no Bullet body until this call, so the transforms can only be set after
    // it. The record's fields are filled in beforehand for the same reason.
    s.rebuildBody(index);
    b.rb->setWorldTransform(toBt(pose));
    // The interpolation transform and prevPose start at the same pose, so the body does not seem
    // to have travelled from the origin before its first step.
    b.rb->setInterpolationWorldTransform(toBt(pose));
    b.prevPose = pose;
    return {index, gen};
}

// Colliders outlive their body: their poses are turned from local to world while the body's
// transform is still known, and they are added back as static ones after the body has left the
// world. Joints go first because they connect to the Bullet body being removed.
void PhysicsSpace::destroyBody(BodyId id) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b) return;
    s.removeJointsOf(id.index);
    btTransform bt = s.bodyTransform(*b);
    // A copy is needed because the body's own list is cleared before the two loops over the
    // members are done.
    std::vector<uint32_t> members = b->members;
    b->members.clear();
    for (uint32_t m : members) {
        ColliderRec& c = s.colliders[m];
        s.removeObject(c);
        // The local pose becomes a world pose. With an unrotated body at x = 10 and a collider at
        // local x = 2, the collider ends up at x = 12.
        c.pose = fromBt(bt * toBt(c.pose));
        c.body = -1;
        c.childIndex = -1;
    }
    s.touch(b->rb.get());
    if (b->rb->isInWorld()) {
        s.leaveSimulated(*b);
        // The qualified name calls the base class version directly and passes over an override in
        // the dynamics world.
        s.world.btCollisionWorld::removeCollisionObject(b->rb.get());
    }
    b->rb->setUserIndex(-1); // no longer a record of ours
    // Ownership moves to the retired lists instead of ending here, so pointers to the body and its
    // compound stay valid after this call.
    s.retiredBodies.push_back(std::move(b->rb));
    if (b->compound) s.retiredShapes.push_back(std::move(b->compound));
    b->alive = false;
    b->solids.clear();
    b->followers.clear();
    s.freeBodies.push_back(id.index);
    // This waits until body is -1 and the pose is in world space, so that addObject sees a
    // collider standing on its own.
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
    // Bullet's transform sits at the centre of mass, and comFrame is the step from the body's
    // frame to it. With an offset of (0, 1, 0), an unrotated pose at (5, 0, 0) gives Bullet (5, 1,
    // 0).
    btTransform t = toBt(p) * b->comFrame;
    b->rb->setWorldTransform(t);
    // Setting this and prevPose too is what makes it a teleport. If they kept the old place, the
    // jump would look like motion to Bullet and to interpolated drawing.
    b->rb->setInterpolationWorldTransform(t);
    // Bullet finds candidates by their bounds, so a query made before the next step would
    // otherwise look for the body in its old place.
    if (b->rb->isInWorld()) s.world.updateSingleAabb(b->rb.get());
    b->rb->activate(true);
    b->prevPose = p;
    m_impl->markAwake(*b);
    s.placeFollowers(*b);
}

// A body that is not kinematic is teleported through setBodyPose, which does its own check of the
// pose. For a kinematic one, prevPose and the interpolation transform are left alone, as the
// distance from there to the target is the movement to be made.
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
// The kinematic flag is stored before the rebuild, which works from the record. Setting the state
// it already has returns early and costs no rebuild.
void PhysicsSpace::setKinematic(BodyId id, bool kinematic) {
    Impl& s = *m_impl;
    BodyRec* b = s.body(id);
    if (!b || b->kinematic == kinematic) return;
    b->kinematic = kinematic;
    s.rebuildBody(id.index);
    // Followers change between moving-with-a-dynamic-body and not, which the pair rules read.
    for (uint32_t f : s.bodies[id.index].followers)
        s.refilterCollider(f);
    if (!kinematic) {
        // A body that becomes dynamic is woken, or it could hang asleep in the air where it was
        // last placed.
        s.bodies[id.index].rb->activate(true);
        s.markAwake(s.bodies[id.index]);
    }
}
bool PhysicsSpace::useGravity(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b && b->useGravity;
}
void PhysicsSpace::setUseGravity(BodyId id, bool on) {
    BodyRec* b = m_impl->body(id);
    if (!b) return;
    b->useGravity = on;
    // A kinematic body gets zero gravity whatever the flag says, but the flag itself stays in the
    // record.
    b->rb->setGravity(on && !b->kinematic ? toBt(m_impl->gravityValue) : btVector3(0, 0, 0));
    // Without the force argument, Bullet skips this for static and kinematic objects, so only a
    // dynamic body is woken.
    b->rb->activate();
    m_impl->markAwake(*b);
}
float PhysicsSpace::drag(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->drag : 0;
}
namespace {
// Linear and angular drag: finite, not negative; the damping is worked out again at the next step.
void setDragField(PhysicsSpace::Impl& s, BodyRec* b, float BodyRec::*field, float drag, const char* what) {
    if (!b) return;
    if (!std::isfinite(drag) || drag < 0) {
        Log::error(std::string(what) + " refused: must not be negative", "physics");
        return;
    }
    b->*field = drag;
    // No real step has a length of -1, so the damping last applied counts as out of date.
    b->appliedDampingDt = -1;
    s.markAwake(*b);
}
} // namespace

void PhysicsSpace::setDrag(BodyId id, float drag) {
    setDragField(*m_impl, m_impl->body(id), &BodyRec::drag, drag, "drag");
}
float PhysicsSpace::angularDrag(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->angularDrag : 0;
}
void PhysicsSpace::setAngularDrag(BodyId id, float drag) {
    setDragField(*m_impl, m_impl->body(id), &BodyRec::angularDrag, drag, "angular drag");
}
uint32_t PhysicsSpace::constraints(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    return b ? b->constraints : 0;
}
void PhysicsSpace::setConstraints(BodyId id, uint32_t c) {
    BodyRec* b = m_impl->body(id);
    if (!b) return;
    // Bits outside FreezeAll are dropped, so reading the constraints back may give less than was
    // passed in.
    b->constraints = c & FreezeAll;
    // Each factor is 0 on a frozen axis and 1 on a free one. FreezePositionY alone gives (1, 0,
    // 1).
    btVector3 lin(c & FreezePositionX ? 0.f : 1.f, c & FreezePositionY ? 0.f : 1.f,
                  c & FreezePositionZ ? 0.f : 1.f);
    btVector3 ang(c & FreezeRotationX ? 0.f : 1.f, c & FreezeRotationY ? 0.f : 1.f,
                  c & FreezeRotationZ ? 0.f : 1.f);
    b->rb->setLinearFactor(lin);
    b->rb->setAngularFactor(ang);
    // Bullet applies the factors to forces and impulses, not to speed the body already has, so
    // that speed is cut here. With Y frozen, (3, -2, 1) becomes (3, 0, 1).
    b->rb->setLinearVelocity(b->rb->getLinearVelocity() * lin);
    b->rb->setAngularVelocity(b->rb->getAngularVelocity() * ang);
    m_impl->markAwake(*b);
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
    // Bullet stores a velocity as given, so the factor is multiplied in here to keep frozen axes
    // still.
    b->rb->setLinearVelocity(toBt(v) * b->rb->getLinearFactor());
    b->rb->activate(true);
    m_impl->markAwake(*b);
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
    m_impl->markAwake(*b);
}
Vector3 PhysicsSpace::pointVelocity(BodyId id, Vector3 p) const {
    const BodyRec* b = m_impl->body(id);
    if (!b || !finite(p)) return {};
    // Despite its name, the Bullet call takes an offset from the centre of mass in world axes, and
    // adds the spin crossed with that offset to the linear velocity. A spin of (0, 0, 2) at an
    // offset of (3, 0, 0) adds (0, 6, 0).
    return fromBt(b->rb->getVelocityInLocalPoint(toBt(p) - b->rb->getCenterOfMassPosition()));
}

// Forces gather in Bullet and act over the next step, while impulses change the velocity at once.
// Bullet divides both by the mass, so the two modes that ignore mass multiply by it first: a
// velocity change of 3 on a mass of 4 is an impulse of 12, which comes out as 3 again.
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
    m_impl->markAwake(*b);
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
    // Bullet wants the lever arm from the centre of mass in world axes. An offset of zero gives no
    // spin, just like addForce.
    btVector3 rel = toBt(position) - rb.getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force:
        rb.applyForce(f, rel);
        break;
    case ForceMode::Acceleration:
        // Only the linear part is freed from the mass by this; the spin still depends on the
        // inertia.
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
    m_impl->markAwake(*b);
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
    // A matrix with a determinant this close to zero is not inverted, and the two modes that leave
    // inertia out then apply no torque. Otherwise an acceleration of 3 about a principal axis with
    // inertia 4 needs a torque of 12.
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
    m_impl->markAwake(*b);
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
    // The range is measured from the given position, not from the lowered source. A body out of
    // range is not woken.
    if (radius > 0 && distance > radius) return;
    Vector3 source = position - Vector3(0, upwardsModifier, 0);
    Vector3 dir = (com - source).normalized();
    // The normalized direction is zero when the centre of mass lies on the source, so the push
    // goes straight up.
    if (dir.sqrMagnitude() == 0) dir = Vector3::up();
    // With radius 10, distance 4 and force 500, the falloff is 0.6 and the push is 300.
    float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
    addForce(id, dir * (force * falloff), mode);
}

void PhysicsSpace::sleep(BodyId id) {
    BodyRec* b = m_impl->body(id);
    if (!b || b->kinematic) return;
    // Speed left in a sleeping body would come back when something wakes it.
    b->rb->setLinearVelocity(btVector3(0, 0, 0));
    b->rb->setAngularVelocity(btVector3(0, 0, 0));
    // The forced call is used because Bullet's plain setter does not override a state in which
    // deactivation is disabled.
    b->rb->forceActivationState(ISLAND_SLEEPING);
    m_impl->markAwake(*b);
}
void PhysicsSpace::wakeUp(BodyId id) {
    if (BodyRec* b = m_impl->body(id)) {
        b->rb->activate(true);
        m_impl->markAwake(*b);
    }
}
bool PhysicsSpace::isSleeping(BodyId id) const {
    const BodyRec* b = m_impl->body(id);
    // A kinematic body is reported as awake whatever its Bullet state.
    return b && !b->kinematic && b->rb->getActivationState() == ISLAND_SLEEPING;
}

} // namespace engine
