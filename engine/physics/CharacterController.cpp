/*
 * Ties a CapsuleMover to a scene object. The first enable creates the mover, disabling only
 * switches it off, and destruction releases it. sync() carries changed fields and outside
 * transform changes to the mover, and Move() calls it first, then runs the sweep and writes the
 * result back to the transform. m_written holds the last position both sides agreed on, which is
 * how a teleport by game code is told from the controller's own movement. A null m_mover means the
 * capsule was refused or not yet made.
 */
#include "engine/physics/CharacterController.h"

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

namespace engine {

FIELDOPS_COMPONENT(CharacterController);

CapsuleMoverSettings CharacterController::settings() const {
    CapsuleMoverSettings s;
    s.radius = radius;
    s.height = height;
    s.center = center;
    s.stepOffset = stepOffset;
    s.slopeLimit = slopeLimit;
    s.skinWidth = skinWidth;
    s.minMoveDistance = minMoveDistance;
    return s;
}

// Uses the same height clamp and upright axis as the mover's own capsule, so both describe one
// shape.
ShapeDesc CharacterController::shapeDesc() const {
    return ShapeDesc::capsule(radius, std::max(height, 2 * radius), 1);
}

void CharacterController::onEnable() {
    PhysicsWorld& pw = world().system<PhysicsWorld>();
    if (!m_mover) {
        // The index fills the upper 32 bits and the generation the lower: index 5, generation 2
        // gives 0x0000000500000002.
        uint64_t key = (static_cast<uint64_t>(handle().index) << 32) | handle().generation;
        m_mover = std::make_unique<CapsuleMover>(pw.space(), transform().position(), settings(),
                                                 object().layer(), key);
        if (!m_mover->valid()) {
            Log::error("CharacterController refused: radius must be positive and sizes finite",
                       object().path());
            // Dropped so that a null test is enough elsewhere, and so that the next enable tries
            // again with the fields as they are then.
            m_mover.reset();
            return;
        }
        m_id = m_mover->collider();
        m_syncedLayer = object().layer();
        m_syncedMaterial.clear(); // applied by the first sync
        // Differs from any ordinary friction, so the first sync() sends the material even when its
        // name is empty.
        m_syncedFriction = -1;
    } else {
        m_mover->setEnabled(true);
    }
    // Also picks up where the transform went while the capsule was disabled. Setting m_written
    // before sync() keeps that call from teleporting a second time.
    m_written = transform().position();
    m_mover->setPosition(m_written);
    pw.addCollider(*this);
    sync();
}

void CharacterController::onDisable() {
    if (m_mover) m_mover->setEnabled(false);
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeCollider(*this, false);
}

void CharacterController::onDestroy() {
    m_mover.reset();
    m_id = {};
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeCollider(*this, true);
}

void CharacterController::sync() {
    if (!m_mover) return;
    CapsuleMoverSettings wanted = settings();
    // A reference to the mover's own settings: after a refusal it still holds the old values,
    // which are copied back below. The mover stores height unclamped, so a height below 2 * radius
    // does not look changed on every call.
    const CapsuleMoverSettings& have = m_mover->settings();
    if (wanted.radius != have.radius || wanted.height != have.height || wanted.center != have.center ||
        wanted.stepOffset != have.stepOffset || wanted.slopeLimit != have.slopeLimit ||
        wanted.skinWidth != have.skinWidth || wanted.minMoveDistance != have.minMoveDistance) {
        if (!m_mover->setSettings(wanted)) {
            // Put the fields back so that the refusal is told once.
            radius = have.radius;
            height = have.height;
            center = have.center;
            stepOffset = have.stepOffset;
            slopeLimit = have.slopeLimit;
            skinWidth = have.skinWidth;
            minMoveDistance = have.minMoveDistance;
        }
    }
    if (material != m_syncedMaterial || friction != m_syncedFriction || bounciness != m_syncedBounciness) {
        if (auto* pw = world().findSystem<PhysicsWorld>()) {
            PhysicsMaterial m;
            m.name = material;
            m.dynamicFriction = m.staticFriction = friction;
            m.bounciness = bounciness;
            pw->space().setMaterial(m_id, m);
        }
        m_syncedMaterial = material;
        m_syncedFriction = friction;
        m_syncedBounciness = bounciness;
    }
    if (object().layer() != m_syncedLayer) {
        m_mover->setLayer(object().layer());
        m_syncedLayer = object().layer();
    }
    Vector3 p = transform().position();
    // Must come before the comparison with m_written, because NaN differs from everything. By now
    // settings, material and layer have been passed on; just the position is held back.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        if (!m_badPose)
            Log::error("CharacterController: position is not a number; left where it was", object().path());
        m_badPose = true;
        return;
    }
    m_badPose = false;
    if (p != m_written) {
        m_mover->setPosition(p);
        m_written = p;
    }
}

uint32_t CharacterController::Move(Vector3 motion) {
    if (!m_mover || !isActiveAndEnabled()) {
        Log::warning("Move called on a character controller that is not active", object().path());
        return CollisionNone;
    }
    PhysicsWorld* pw = world().findSystem<PhysicsWorld>();
    if (!pw) return CollisionNone;
    // Fields or a position assigned since the last physics step must count for this move too.
    sync();
    Ref<CharacterController> self(this);
    uint32_t flags = m_mover->move(motion, time().deltaTime(), [&](const MoverHit& h) {
        CharacterController* me = self.get();
        Collider* c = pw->colliderOf(h.collider);
        if (!me || !c) return;
        ControllerColliderHit hit;
        hit.controller = me;
        hit.collider = c;
        hit.rigidbody = c->attachedRigidbody();
        hit.transform = c->attachedRigidbody() ? Ref<Transform>(&c->attachedRigidbody()->transform())
                                               : Ref<Transform>(&c->transform());
        hit.point = h.point;
        hit.normal = h.normal;
        hit.moveDirection = h.moveDirection;
        hit.moveLength = h.moveLength;
        SceneObject& obj = me->object();
        // Indexed, with the size read again on each pass, because a receiver may add or remove
        // components while the loop runs.
        for (size_t i = 0; i < obj.components().size(); ++i)
            if (auto* r = dynamic_cast<ControllerColliderHitReceiver*>(obj.components()[i].get()))
                r->onControllerColliderHit(hit);
    });
    // A receiver may have destroyed this component, and then its transform and members must not be
    // touched.
    if (!self) return flags;
    transform().setPosition(m_mover->position());
    // Read back instead of reusing the mover's value: sync() compares with what the transform
    // returns, and a rounding difference would look like a teleport.
    m_written = transform().position();
    return flags;
}

bool CharacterController::SimpleMove(Vector3 speed) {
    float dt = time().deltaTime();
    if (isGrounded())
        m_fallSpeed = 0;
    else if (auto* pw = world().findSystem<PhysicsWorld>())
        m_fallSpeed += pw->space().gravity().y * dt;
    Vector3 motion(speed.x * dt, (m_fallSpeed - 0.5f) * dt, speed.z * dt);
    Move(motion);
    return isGrounded();
}

bool CharacterController::isGrounded() const {
    return m_mover && m_mover->isGrounded();
}
uint32_t CharacterController::collisionFlags() const {
    return m_mover ? m_mover->collisionFlags() : CollisionNone;
}
Vector3 CharacterController::velocity() const {
    return m_mover ? m_mover->velocity() : Vector3{};
}

} // namespace engine
