/*
 * Keeps a joint in the physics space matched to the bodies it should link. Each fixed step calls
 * connect(), which returns early while the joint exists between the same two body ids and
 * otherwise removes and remakes it. Disabling removes the joint and forgets the bodies and any
 * refusal, so enabling again starts afresh.
 */
#include "engine/physics/Joint.h"

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"

namespace engine {

FIELDOPS_COMPONENT(Joint);

void Joint::describe(Describe<Joint>& d) {
    d.field("type", &Joint::type)
        .field("connectedBody", &Joint::connectedBody)
        .field("anchor", &Joint::anchor)
        .field("axis", &Joint::axis)
        .field("lowerAngle", &Joint::lowerAngle)
        .field("upperAngle", &Joint::upperAngle)
        .field("swing1", &Joint::swing1)
        .field("swing2", &Joint::swing2)
        .field("twist", &Joint::twist)
        .field("enableCollision", &Joint::enableCollision);
}

bool Joint::isConnected() const {
    auto* pw = world().findSystem<PhysicsWorld>();
    return pw && pw->space().exists(m_id);
}

float Joint::angle() const {
    auto* pw = world().findSystem<PhysicsWorld>();
    return pw ? pw->space().hingeAngle(m_id) : 0;
}

void Joint::onFixedUpdate() {
    connect();
}

void Joint::connect() {
    PhysicsWorld& pw = world().system<PhysicsWorld>();
    Rigidbody* own = getComponent<Rigidbody>();
    Rigidbody* other = connectedBody.get();
    BodyId a = own && own->isActiveAndEnabled() ? own->id() : BodyId{};
    BodyId b = other && other->isActiveAndEnabled() ? other->id() : BodyId{};
    // Tells a body that was never set, which joins to the world, from one that is set but absent
    // or inactive, for which the joint waits.
    bool wantsOther = connectedBody.id().index != 0;
    // Only the bodies are compared: changes to anchor, axis or limits take effect when the joint
    // is next made.
    if (pw.space().exists(m_id) && a == m_bodies[0] && b == m_bodies[1]) return;
    pw.space().destroyJoint(m_id);
    m_id = {};
    if (!a.valid() || (wantsOther && !b.valid())) return;
    // A refused description is reported once, not every step.
    if (m_refused && a == m_bodies[0] && b == m_bodies[1]) return;
    m_bodies[0] = a;
    m_bodies[1] = b;
    JointDesc desc;
    desc.type = type;
    desc.body = a;
    desc.connectedBody = b;
    desc.anchor = anchor;
    desc.axis = axis;
    desc.lowerAngle = lowerAngle;
    desc.upperAngle = upperAngle;
    desc.swing1 = swing1;
    desc.swing2 = swing2;
    desc.twist = twist;
    desc.enableCollision = enableCollision;
    // The angle counts from the pose the joint is made in, so transforms are synced first.
    pw.syncTransforms();
    std::string error;
    m_id = pw.space().createJoint(desc, &error);
    m_refused = !m_id.valid();
    if (m_refused) Log::error("joint refused: " + error, object().path());
}

void Joint::onDisable() {
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->space().destroyJoint(m_id);
    m_id = {};
    m_bodies[0] = m_bodies[1] = {};
    m_refused = false;
}

} // namespace engine
