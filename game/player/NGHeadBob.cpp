/*
 * Moves the camera each frame by adding two effects: the walking bob, which gives the height while
 * the body moves on the ground, and the landing dip, which is subtracted from that height. The dip
 * runs as a routine of its own, and onUpdate only reads its current offset.
 */
#include "game/player/NGHeadBob.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"

namespace game {

void NGHeadBob::describe(engine::Describe<NGHeadBob>& d) {
    d.field("Camera", &NGHeadBob::Camera)
        .field("motionBob", &NGHeadBob::motionBob)
        .field("jumpAndLandingBob", &NGHeadBob::jumpAndLandingBob)
        .field("rigidbodyFirstPersonController", &NGHeadBob::rigidbodyFirstPersonController)
        .field("StrideInterval", &NGHeadBob::StrideInterval)
        .field("RunningStrideLengthen", &NGHeadBob::RunningStrideLengthen)
        .field("groundCheckDistance", &NGHeadBob::groundCheckDistance);
}

void NGHeadBob::onStart() {
    if (engine::Camera* cam = Camera.get()) {
        // The camera must be at rest here, since both the bob and the standing height are measured
        // from this position.
        motionBob.Setup(cam->transform(), StrideInterval);
        m_OriginalCameraPosition = cam->transform().localPosition();
    }
}

bool NGHeadBob::grounded() const {
    engine::Rigidbody* body = rigidbodyFirstPersonController.get();
    return body && engine::Physics::raycast(body->transform().position(), engine::Vector3::down(),
                                            groundCheckDistance, engine::kDefaultRaycastLayers,
                                            engine::QueryTriggerInteraction::Ignore);
}

void NGHeadBob::onUpdate() {
    engine::Camera* cam = Camera.get();
    engine::Rigidbody* body = rigidbodyFirstPersonController.get();
    if (!cam || !body) return;
    engine::Transform& camera = cam->transform();
    const bool isGrounded = grounded();
    engine::Vector3 v = body->velocity();
    // Vertical speed is left out, so rising or falling does not advance the stride.
    const float speed = engine::Vector3(v.x, 0, v.z).magnitude();
    float y;
    if (speed > 0 && isGrounded) {
        const bool running = UInput::GetButton("Run");
        // Running scales the speed by 0.7 by default, so at 5 units per second the cycle advances
        // as if at 3.5, giving longer strides.
        camera.setLocalPosition(
            motionBob.DoHeadBob(speed * (running ? RunningStrideLengthen : 1.0f), time().deltaTime()));
        y = camera.localPosition().y;
    } else {
        // Standing or airborne, the height starts again from rest, so the dip subtracted below
        // does not add up over frames.
        y = m_OriginalCameraPosition.y;
    }
    engine::Vector3 p = camera.localPosition();
    camera.setLocalPosition({p.x, y - jumpAndLandingBob.Offset(), p.z});
    // Only the change from airborne to grounded starts a dip; the flag begins as true, so starting
    // on the ground causes none.
    if (!m_PreviouslyGrounded && isGrounded) startRoutine(jumpAndLandingBob.DoBobCycle(time()));
    m_PreviouslyGrounded = isGrounded;
}

FIELDOPS_COMPONENT(NGHeadBob);

} // namespace game
