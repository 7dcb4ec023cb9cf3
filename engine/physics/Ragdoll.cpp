/*
 * Switches a set of bone bodies between following the animation and being simulated, through one
 * flag that SetPhysical flips. While the flag is off, each late update records every bone's last
 * two poses and the frame time. Turning it on pushes the bodies' new state to the space, rebuilds
 * the joints and turns those recorded poses into starting velocities. The joint ids kept here are
 * the link to the space, and onStart must run first to seed the poses and apply the starting mode.
 */
#include "engine/physics/Ragdoll.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Time.h"

namespace engine {

FIELDOPS_COMPONENT(Ragdoll);

void Ragdoll::describe(Describe<Ragdoll>& d) {
    d.field("bones", &Ragdoll::bones)
        .field("animator", &Ragdoll::animator)
        .field("startPhysical", &Ragdoll::startPhysical)
        .opFn<bool>("SetPhysical", [](Ragdoll& r, bool on) { r.SetPhysical(on); })
        .opFn("GoRagdoll", [](Ragdoll& r) { r.SetPhysical(true); })
        .opFn("GoAnimated", [](Ragdoll& r) { r.SetPhysical(false); })
        .opFn<int>("SetLayer", [](Ragdoll& r, int layer) { r.SetLayer(layer); })
        .op("IsPhysical", &Ragdoll::IsPhysical)
        // After the animator has posed the bones (it runs first in the late pass).
        .executionOrder(100);
}

void Ragdoll::onStart() {
    m_tracks.assign(bones.size(), Track{});
    for (size_t i = 0; i < bones.size(); ++i)
        if (Rigidbody* rb = bones[i].body.get()) {
            Transform& t = rb->transform();
            // Current and previous pose start equal, so a bone with no recorded motion yields zero
            // velocity.
            m_tracks[i] = {t.position(), t.position(), t.rotation(), t.rotation()};
        }
    m_physical = !startPhysical; // so that the call below applies
    SetPhysical(startPhysical);
}

void Ragdoll::onLateUpdate() {
    if (m_physical) return;
    if (m_tracks.size() != bones.size()) m_tracks.assign(bones.size(), Track{});
    for (size_t i = 0; i < bones.size(); ++i)
        if (Rigidbody* rb = bones[i].body.get()) {
            Transform& t = rb->transform();
            Track& k = m_tracks[i];
            // The old pose is saved before it is overwritten; the difference between the two is
            // what SetPhysical divides by the frame time.
            k.previous = k.position;
            k.previousRotation = k.rotation;
            k.position = t.position();
            k.rotation = t.rotation();
        }
    m_trackedDt = time().deltaTime();
}

void Ragdoll::SetPhysical(bool physical) {
    // A repeated call changes nothing, so a falling body keeps its velocity and joints.
    if (physical == m_physical) return;
    m_physical = physical;
    if (Component* a = animator.get()) a->setEnabled(!physical);
    for (RagdollBone& b : bones)
        if (Rigidbody* rb = b.body.get()) rb->isKinematic = !physical;
    PhysicsWorld& pw = world().system<PhysicsWorld>();
    // The space must see the new kinematic flags and the bones' latest transforms before joints
    // are made and velocities set.
    pw.syncTransforms();
    // Going physical always remakes the joints; going animated keeps existing ones, since
    // makeJoints returns when the list is not empty.
    if (physical) dropJoints();
    makeJoints();
    if (!physical) return;
    // The bodies start moving as the animated bones moved over the last frame.
    float dt = m_trackedDt;
    for (size_t i = 0; i < bones.size() && i < m_tracks.size(); ++i) {
        Rigidbody* rb = bones[i].body.get();
        if (!rb) continue;
        const Track& k = m_tracks[i];
        Vector3 v, w;
        if (dt > 1e-6f) {
            v = (k.position - k.previous) / dt;
            Quaternion dq = k.rotation * Quaternion::inverse(k.previousRotation);
            // q and -q are the same rotation; a non-negative w picks the short way round, 10
            // degrees rather than 350.
            if (dq.w < 0) dq = Quaternion(-dq.x, -dq.y, -dq.z, -dq.w);
            float s = std::sqrt(std::max(0.0f, 1 - dq.w * dq.w));
            float angle = 2 * emath::acos(std::min(1.0f, dq.w));
            // s is the sine of half the angle, so dividing by it gives a unit axis. A turn of 10
            // degrees in 0.02 s has s = 0.087 and angle = 0.175, giving 8.7 rad/s. With almost no
            // turn the axis is undefined and w stays zero.
            if (s > 1e-6f) w = Vector3(dq.x, dq.y, dq.z) / s * (angle / dt);
        }
        rb->setVelocity(v);
        rb->setAngularVelocity(w);
        rb->WakeUp();
    }
}

void Ragdoll::makeJoints() {
    if (!m_joints.empty()) return;
    PhysicsWorld& pw = world().system<PhysicsWorld>();
    for (const RagdollBone& b : bones) {
        Rigidbody* rb = b.body.get();
        Rigidbody* parent = b.parent.get();
        // Root bones have no parent, and a body without a valid id cannot be joined; both are
        // passed over.
        if (!rb || !parent || !rb->id().valid() || !parent->id().valid()) continue;
        JointDesc d;
        d.type = b.joint;
        d.body = rb->id();
        d.connectedBody = parent->id();
        d.anchor = b.anchor;
        d.axis = b.axis;
        d.lowerAngle = b.lowerAngle;
        d.upperAngle = b.upperAngle;
        d.swing1 = b.swing1;
        d.swing2 = b.swing2;
        d.twist = b.twist;
        std::string error;
        JointId id = pw.space().createJoint(d, &error);
        // A refused joint is logged and the remaining bones are still joined.
        if (id.valid())
            m_joints.push_back(id);
        else
            Log::error("ragdoll joint refused: " + error, rb->object().path());
    }
}

void Ragdoll::dropJoints() {
    if (auto* pw = world().findSystem<PhysicsWorld>())
        for (JointId id : m_joints)
            pw->space().destroyJoint(id);
    // Cleared even when there is no physics world, as makeJoints does nothing while ids remain.
    m_joints.clear();
}

void Ragdoll::onDisable() {
    dropJoints();
}

void Ragdoll::AddImpulse(Vector3 impulse, Vector3 point) {
    if (!m_physical) return;
    Rigidbody* nearest = nullptr;
    float best = kInfinity;
    for (const RagdollBone& b : bones)
        if (Rigidbody* rb = b.body.get()) {
            float d = (rb->worldCenterOfMass() - point).sqrMagnitude();
            // Squared distances order the same as distances; on a tie the earlier bone wins.
            if (d < best) best = d, nearest = rb;
        }
    if (nearest) nearest->AddForceAtPosition(impulse, point, ForceMode::Impulse);
}

void Ragdoll::SetLayer(int layer) {
    if (layer < 0 || layer >= kLayerCount) {
        Log::error("no layer " + std::to_string(layer), object().path());
        return;
    }
    for (Collider* c : object().getComponentsInChildren<Collider>(true))
        c->object().setLayer(layer);
}

bool Ragdoll::IsAsleep() const {
    bool any = false;
    for (const RagdollBone& b : bones)
        if (Rigidbody* rb = b.body.get()) {
            if (!rb->IsSleeping()) return false;
            any = true;
        }
    // With no bodies at all the answer is false.
    return any;
}

int Ragdoll::jointCount() const {
    auto* pw = world().findSystem<PhysicsWorld>();
    int n = 0;
    if (pw)
        for (JointId id : m_joints)
            n += pw->space().exists(id);
    return n;
}

} // namespace engine
