/*
 * Swaps the player's view for a separate camera watching a physics-driven model, and back again.
 * Init supplies the camera and capsule that are switched off meanwhile. Play does the swap and
 * also advances the camera by one time step, so it has to be called every frame for the motion to
 * continue; repeating the swap changes nothing. Reset undoes it.
 */
#include "game/player/KillCam.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

using engine::Quaternion;
using engine::Vector3;

void KillCam::Init(engine::Transform* camera, engine::CharacterController* capsule) {
    playerCamera = camera;
    characterController = capsule;
}

void KillCam::SetKinematic(bool active) {
    engine::SceneObject* model = playerModel.get();
    if (!model) return;
    // Play calls this before it activates the model, so the search has to reach inactive objects
    // too.
    for (engine::Rigidbody* body : model->getComponentsInChildren<engine::Rigidbody>(true))
        body->isKinematic = active;
}

void KillCam::DisableInterferingComponents() {
    if (engine::CharacterController* capsule = characterController.get()) capsule->setEnabled(false);
    if (engine::SceneObject* body = _FPSBody.get()) body->setActive(false);
    if (engine::Transform* cam = playerCamera.get()) cam->object().setActive(false);
}

void KillCam::EnableRequiredComponents() {
    if (engine::CharacterController* capsule = characterController.get()) capsule->setEnabled(true);
    if (engine::Transform* cam = playerCamera.get()) cam->object().setActive(true);
    if (engine::SceneObject* body = _FPSBody.get()) body->setActive(true);
}

void KillCam::Play() {
    DisableInterferingComponents();
    SetKinematic(false);
    engine::Transform* cam = killCamera.get();
    if (!cam) return;
    cam->object().setActive(true);
    if (engine::SceneObject* model = playerModel.get()) model->setActive(true);

    const float dt = cam->object().world().time().deltaTime();
    const engine::Transform& ownRoot = cam->root();
    static thread_local std::vector<engine::Collider*> near;
    near.clear();
    engine::Physics::overlapSphere(cam->position(), radius, near);
    for (engine::Collider* c : near) {
        if (!c || &c->transform() == &ownRoot) continue;
        const Vector3 from = c->transform().position();
        // Read again for each collider, so the pushes add up.
        const Vector3 here = cam->position();
        if (Vector3::distance(here, from) <= minDistance) continue;
        // The target lies on the far side from the collider, and the step limits the move: at 0.02
        // seconds it is 0.1 units.
        cam->setPosition(Vector3::moveTowards(here, here + (here - from) * 2, 5 * dt));
    }
    if (engine::Transform* target = lookAt.get()) {
        const Vector3 d = target->position() - cam->position();
        // A zero vector has no direction to look along. The turn closes 4 percent of the angle in
        // a 0.02 second frame.
        if (d.sqrMagnitude() > 0)
            cam->setRotation(Quaternion::slerp(cam->rotation(), Quaternion::lookRotation(d), 2 * dt));
    }
}

void KillCam::Reset() {
    if (engine::Transform* cam = killCamera.get()) cam->object().setActive(false);
    // The bodies are made kinematic again before the model is hidden, so physics no longer drives
    // them at the next Play until it releases them.
    SetKinematic(true);
    if (engine::SceneObject* model = playerModel.get()) model->setActive(false);
    EnableRequiredComponents();
}

} // namespace game
