/*
 * Looks for water around the camera and, while swimming, moves the capsule and times the stroke
 * sounds. Init has to run first: it hands over the camera, the capsule and the audio source and
 * saves the sound interval. Swimming then takes each frame's time step. It can turn isSwim on but
 * not off, so swimming lasts until a caller uses SetSwim(false).
 */
#include "game/player/FPSwimming.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"
#include "game/player/Marking.h"

namespace game {

void FPSwimming::Init(engine::Transform* cam, engine::CharacterController* capsule,
                      engine::AudioSource* source) {
    playerCamera = cam;
    characterController = capsule;
    audioSource = source;
    // playSoundSpeed itself is counted down while moving, so its configured value is saved here,
    // before the first countdown, to restart from.
    wasplaySoundSpeed = playSoundSpeed;
}

void FPSwimming::Swimming(float deltaTime) {
    engine::Transform* cam = playerCamera.get();
    engine::CharacterController* capsule = characterController.get();
    if (!cam || !capsule) return;
    engine::AudioSource* source = audioSource.get();

    // Kept between calls to reuse its storage, hence the clear before the query.
    static thread_local std::vector<engine::Collider*> near;
    near.clear();
    engine::Physics::overlapSphere(cam->position(), 0.1f, near, engine::kDefaultRaycastLayers,
                                   engine::QueryTriggerInteraction::Collide);
    for (engine::Collider* c : near) {
        Marking* mark = c ? c->object().getComponent<Marking>() : nullptr;
        if (!mark || !mark->CompareMark(MarkItem::EnterWater)) continue;
        // The splash belongs to the moment of entering, not to every frame spent there.
        if (!isSwim && source && landWaterSound) source->playOneShot(landWaterSound);
        waterState = WaterState::In;
        isSwim = true;
    }
    if (!isSwim) return;
    if (UInput::GetButton("Jump")) capsule->Move(engine::Vector3::up() * speed * deltaTime);
    const float vertical = UInput::GetAxis("Vertical");
    const float horizontal = UInput::GetAxis("Horizontal");
    if (vertical != 0 || horizontal != 0) {
        if (vertical == 1)
            capsule->Move(cam->forward() * speed * deltaTime);
        else if (vertical == -1)
            capsule->Move(-cam->forward() * speed * deltaTime);
        playSoundSpeed -= deltaTime;
        // With the default 0.9, a clip starts after 0.9 seconds of movement input; letting go
        // pauses the count without restarting it.
        if (playSoundSpeed <= 0) {
            const engine::AudioClipRef& clip = waterState == WaterState::In ? inWaterSound : outWaterSound;
            if (source && clip) {
                source->clip = clip;
                source->play();
            }
            playSoundSpeed = wasplaySoundSpeed;
        }
    }
}

} // namespace game
