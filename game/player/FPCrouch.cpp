/*
 * Eases the capsule between standing and crouching height while the button is held or released.
 * Init records the standing height, so it must run while the capsule is at full size; UpdateCrouch
 * then runs once a frame and shares isCrouch with the controller.
 */
#include "game/player/FPCrouch.h"

#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"

namespace game {

using engine::Vector3;

void FPCrouch::Init(engine::Transform* p, engine::CharacterController* capsule) {
    player = p;
    characterController = capsule;
    if (capsule) wasControllerHeight = capsule->height;
}

void FPCrouch::UpdateCrouch(float deltaTime) {
    engine::Transform* p = player.get();
    engine::CharacterController* capsule = characterController.get();
    if (!p || !capsule) return;
    isCrouch = UInput::GetButton("Crouch");
    const float target = isCrouch ? wasControllerHeight * crouchHeight : wasControllerHeight;
    const float last = capsule->height;
    // With smooth 10 and a 0.02 second frame, a fifth of the gap closes: from 2 towards 1.1 gives
    // 1.82. The clamp prevents overshoot on long frames.
    float height = last + (target - last) * std::fmin(std::fmax(smooth * deltaTime, 0.0f), 1.0f);
    if (height > last) {
        // Standing up into a ceiling would push the capsule into it: rise only as far as there is
        // room above the head.
        const Vector3 top = p->position() + capsule->center + Vector3::up() * (last * 0.5f - capsule->radius);
        engine::RaycastHit hit;
        // Slightly thinner than the capsule, so walls it already touches do not count as a
        // ceiling.
        const float probe = capsule->radius * 0.95f;
        if (engine::Physics::sphereCast(top, probe, Vector3::up(), hit, height - last + capsule->skinWidth,
                                        engine::kDefaultRaycastLayers,
                                        engine::QueryTriggerInteraction::Ignore))
            height = std::fmax(last, last + hit.distance - (capsule->radius - probe) - capsule->skinWidth);
    }
    if (height == last) return;
    capsule->height = height;
    // Height changes around the middle, so moving by half the difference keeps the feet still: 2
    // to 1.82 lowers the player by 0.09.
    p->setPosition(p->position() + Vector3(0, (height - last) * 0.5f, 0));
}

} // namespace game
