/*
 * Lets the player pick up, carry, drop and throw a marked body along the camera's view. Grabbing
 * runs once a frame and first settles the button presses, then moves whatever is still held.
 * isGrab and grabObject change together, and Release ends both a drop and a throw.
 */
#include "game/player/FPGrab.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"
#include "game/player/Marking.h"

namespace game {

void FPGrab::Init(engine::Transform* cam, PlayerInventory* inventory) {
    camera = cam;
    playerInventory = inventory;
    isGrab = false;
}

// Leaves the body with gravity on and non-kinematic, whatever it had before the grab. Also works
// when the body is already gone.
void FPGrab::Release() {
    if (engine::Rigidbody* body = grabObject.get()) {
        body->useGravity = true;
        body->isKinematic = false;
    }
    grabObject.reset();
    isGrab = false;
}

void FPGrab::Grabbing() {
    engine::Transform* cam = camera.get();
    if (!cam) return;
    // A carried object destroyed elsewhere is simply no longer carried.
    if (isGrab && !grabObject) isGrab = false;

    // The same button picks up and puts down, depending on isGrab.
    if (UInput::GetButtonDown("Action_2")) {
        if (!isGrab) {
            if (engine::Physics::raycast(cam->position(), cam->forward(), raycastHit, range)) {
                engine::Transform* struck = raycastHit.transform.get();
                // The mark must be on the struck object itself, not on a parent.
                Marking* mark = struck ? struck->object().getComponent<Marking>() : nullptr;
                // Something marked for grabbing but with no body of its own cannot be carried.
                engine::Rigidbody* body = raycastHit.rigidbody.get();
                if (mark && mark->CompareMark(MarkItem::Grab) && body) {
                    grabObject = body;
                    body->useGravity = false;
                    body->isKinematic = useIsKinematic;
                    isGrab = true;
                }
            }
        } else {
            Release();
        }
    }
    if (isGrab && UInput::GetButtonDown("Fire")) {
        engine::Rigidbody* body = grabObject.get();
        // Release clears grabObject, so the pointer is taken first. It must also come before the
        // impulse, because a kinematic body does not respond to forces.
        Release();
        if (body) body->AddForce(cam->forward() * throwForce, engine::ForceMode::Impulse);
    }
    if (isGrab) {
        engine::Rigidbody* body = grabObject.get();
        // The inventory keeps the weapon put away while the hands are full.
        if (PlayerInventory* inventory = playerInventory.get())
            inventory->startRoutine(inventory->DeactivateActiveWeaponHandler());
        // The body is still valid here, since a lost one cleared isGrab at the top.
        engine::Transform& t = body->transform();
        const float dt = t.object().world().time().deltaTime();
        // Closes part of the remaining distance each frame: at 0.02 seconds that is 0.14, so an
        // object 1 unit away moves 0.14 and trails smoothly behind the view.
        t.setPosition(
            engine::Vector3::lerp(t.position(), cam->position() + cam->forward() * rangeObject, dt * 7));
    }
}

} // namespace game
