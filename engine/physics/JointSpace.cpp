// The physics space's joints, over the simulation library's constraints.
#include <cmath>

#include "engine/physics/detail/SpaceImpl.h"

namespace engine {

namespace {

// The axis each kind of constraint turns about, in its own frame.
btVector3 nativeAxis(JointType type) {
    // The library's hinge turns about Z of its frame and its cone-twist constraint twists about X.
    // createJoint rotates this axis onto the one the description asks for, so the two must agree
    // with the constraint class built there.
    return type == JointType::Hinge ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
}

btQuaternion rotationTo(const btVector3& from, Vector3 to) {
    Quaternion q = Quaternion::fromToRotation(fromBt(from), to);
    return toBt(q);
}

// In degrees; -360 and 360 themselves pass, NaN and infinities do not.
bool finiteAngle(float a) {
    return std::isfinite(a) && std::fabs(a) <= 360;
}

// Degrees become radians here: a hinge range of -45 to 45 is handed over as about -0.785 to 0.785.
// A fixed joint has nothing to set.
void applyLimits(btTypedConstraint& c, const JointDesc& d) {
    if (d.type == JointType::Hinge) {
        auto& h = static_cast<btHingeConstraint&>(c);
        // With lower above upper the call is skipped, and a newly made hinge constraint turns
        // freely.
        if (d.lowerAngle <= d.upperAngle) h.setLimit(d.lowerAngle * kDeg2Rad, d.upperAngle * kDeg2Rad);
    } else if (d.type == JointType::ConeTwist) {
        static_cast<btConeTwistConstraint&>(c).setLimit(d.swing1 * kDeg2Rad, d.swing2 * kDeg2Rad,
                                                        d.twist * kDeg2Rad);
    }
}

} // namespace

// Every check comes before a slot is taken, so a refused description returns an invalid id and
// leaves the joint list as it was.
JointId PhysicsSpace::createJoint(const JointDesc& d, std::string* error) {
    Impl& s = *m_impl;
    BodyRec* a = s.body(d.body);
    if (!a) {
        fail(error, "a joint needs a body");
        return {};
    }
    BodyRec* b = d.connectedBody.valid() ? s.body(d.connectedBody) : nullptr;
    if (d.connectedBody.valid() && !b) {
        fail(error, "the joint's connected body does not exist");
        return {};
    }
    // Since a is known to exist here, a null b, which means a joint to the world, passes this
    // test.
    if (b == a) {
        fail(error, "a joint cannot connect a body to itself");
        return {};
    }
    // The axis is normalized further down, so a length under about 1e-6 (1e-12 squared) is
    // refused. Swing and twist are spans to either side of the axis and cannot be negative.
    if (!finite(d.anchor) || !finite(d.axis) || d.axis.sqrMagnitude() < 1e-12f ||
        !finiteAngle(d.lowerAngle) || !finiteAngle(d.upperAngle) || !finiteAngle(d.swing1) ||
        !finiteAngle(d.swing2) || !finiteAngle(d.twist) || d.swing1 < 0 || d.swing2 < 0 || d.twist < 0) {
        fail(error, "a joint needs a finite anchor, a non-zero axis and angles within 360 degrees");
        return {};
    }
    uint32_t index;
    if (!s.freeJoints.empty()) {
        index = s.freeJoints.back();
        s.freeJoints.pop_back();
    } else {
        index = uint32_t(s.joints.size());
        s.joints.emplace_back();
    }
    JointRec& j = s.joints[index];
    // Each reuse of a slot raises its generation, so ids of the joint that held it before stop
    // matching. Zero means no joint, so the count wraps from 4294967295 to 1.
    j.generation = j.generation + 1 == 0 ? 1 : j.generation + 1;
    j.alive = true;
    j.bodyA = int32_t(d.body.index);
    j.bodyB = b ? int32_t(d.connectedBody.index) : -1;
    j.frameA = btTransform(rotationTo(nativeAxis(d.type), d.axis.normalized()), toBt(d.anchor));
    // The other side's frame is where the joint stands now, so nothing jumps when it is made.
    btTransform world = s.bodyTransform(*a) * j.frameA;
    // frameB is in the second body's frame, or in world space when there is none.
    j.frameB = b ? s.bodyTransform(*b).inverse() * world : world;

    btRigidBody& ra = *a->rb;
    btRigidBody& rbB = b ? *b->rb : btTypedConstraint::getFixedBody();
    // The library's frames are relative to the centre of mass, the stored ones to the body's own
    // frame. Without rotation, a centre of mass at (0, 1, 0) turns an anchor at (0, 3, 0) into (0,
    // 2, 0).
    btTransform fa = a->comFrame.inverse() * j.frameA;
    btTransform fb = b ? b->comFrame.inverse() * j.frameB : j.frameB;
    switch (d.type) {
    case JointType::Fixed:
        j.constraint = std::make_unique<btFixedConstraint>(ra, rbB, fa, fb);
        break;
    case JointType::Hinge:
        j.constraint = std::make_unique<btHingeConstraint>(ra, rbB, fa, fb);
        break;
    case JointType::ConeTwist:
        j.constraint = std::make_unique<btConeTwistConstraint>(ra, rbB, fa, fb);
        break;
    }
    applyLimits(*j.constraint, d);
    // The library's flag asks whether to disable collision between the linked bodies, hence the
    // negation.
    s.world.addConstraint(j.constraint.get(), !d.enableCollision);
    // Jointed bones overlap where they meet; their colliders must not push each other apart.
    if (b && !d.enableCollision) {
        // Copies, as ignoring may touch the bodies' records; kept in the space so a ragdoll
        // made limp costs no allocation once they have room.
        std::vector<uint32_t>& ma = s.jointMembersA;
        std::vector<uint32_t>& mb = s.jointMembersB;
        ma.assign(a->members.begin(), a->members.end());
        mb.assign(b->members.begin(), b->members.end());
        for (uint32_t m : ma)
            for (uint32_t n : mb) {
                ColliderId ca = s.colliderId(m), cb = s.colliderId(n);
                // Only pairs this joint switches off are recorded, so releasing it does not undo
                // an ignore that was set before.
                if (isIgnoringCollision(ca, cb)) continue;
                setIgnoreCollision(ca, cb, true);
                s.joints[index].ignored.push_back({ca, cb});
            }
    }
    ra.activate(true);
    s.markAwake(*a);
    if (b) {
        b->rb->activate(true);
        s.markAwake(*b);
    }
    return {index, j.generation};
}

void PhysicsSpace::destroyJoint(JointId id) {
    Impl& s = *m_impl;
    if (!exists(id)) return;
    s.releaseJoint(id.index);
}

bool PhysicsSpace::exists(JointId id) const {
    const Impl& s = *m_impl;
    return id.valid() && id.index < s.joints.size() && s.joints[id.index].alive &&
           s.joints[id.index].generation == id.generation;
}

// Gives degrees, and 0 both for a joint that is gone and for one that is not a hinge.
float PhysicsSpace::hingeAngle(JointId id) const {
    if (!exists(id)) return 0;
    auto* h = dynamic_cast<btHingeConstraint*>(m_impl->joints[id.index].constraint.get());
    return h ? h->getHingeAngle() * kRad2Deg : 0;
}

int PhysicsSpace::jointCount() const {
    int n = 0;
    // Freed slots stay in the list, so its size would count too many.
    for (const JointRec& j : m_impl->joints)
        n += j.alive;
    return n;
}

// The slot must be alive: callers check that, as a second release would list the same slot as free
// twice. The constraint leaves the world before it is destroyed, because the world keeps only a
// plain pointer to it.
void PhysicsSpace::Impl::releaseJoint(uint32_t i) {
    JointRec& j = joints[i];
    world.removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.alive = false;
    freeJoints.push_back(i);
    for (auto [a, b] : j.ignored) {
        ColliderRec* ca = collider(a);
        ColliderRec* cb = collider(b);
        // A collider destroyed since then no longer matches its id, so its pair needs no
        // restoring.
        if (!ca || !cb) continue;
        std::erase(ca->ignoreWith, b.index);
        std::erase(cb->ignoreWith, a.index);
        refilterCollider(a.index);
    }
    j.ignored.clear();
    // A sleeping body would otherwise stay hanging where the joint held it.
    for (int32_t b : {j.bodyA, j.bodyB})
        if (b >= 0 && bodies[size_t(b)].rb) {
            bodies[size_t(b)].rb->activate(true);
            markAwake(bodies[size_t(b)]);
        }
}

// Releasing only marks slots as free and never shortens the list, so the loop may go on by index.
void PhysicsSpace::Impl::removeJointsOf(uint32_t body) {
    for (uint32_t i = 0; i < joints.size(); ++i) {
        JointRec& j = joints[i];
        if (j.alive && (j.bodyA == int32_t(body) || j.bodyB == int32_t(body))) releaseJoint(i);
    }
}

// Serves the space's destructor: ignored pairs are not restored, bodies are not woken and slots do
// not go to the free list.
void PhysicsSpace::Impl::removeAllJoints() {
    for (JointRec& j : joints)
        if (j.alive) {
            world.removeConstraint(j.constraint.get());
            j.constraint.reset();
            j.alive = false;
        }
}

// Recomputes the library's frames from the stored body-relative ones with the current comFrame,
// which keeps the pivot in place on the body when its centre of mass changes.
void PhysicsSpace::Impl::refreshJointFrames(uint32_t body) {
    for (JointRec& j : joints) {
        if (!j.alive || (j.bodyA != int32_t(body) && j.bodyB != int32_t(body))) continue;
        const BodyRec& a = bodies[size_t(j.bodyA)];
        btTransform fa = a.comFrame.inverse() * j.frameA;
        btTransform fb = j.bodyB >= 0 ? bodies[size_t(j.bodyB)].comFrame.inverse() * j.frameB : j.frameB;
        // The fixed constraint has no branch of its own: it derives from the six-degree spring
        // constraint tested last.
        if (auto* h = dynamic_cast<btHingeConstraint*>(j.constraint.get()))
            h->setFrames(fa, fb);
        else if (auto* c = dynamic_cast<btConeTwistConstraint*>(j.constraint.get()))
            c->setFrames(fa, fb);
        else if (auto* f = dynamic_cast<btGeneric6DofSpring2Constraint*>(j.constraint.get()))
            f->setFrames(fa, fb);
    }
}

} // namespace engine
