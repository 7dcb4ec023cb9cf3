/*
 * Moves the player's capsule on a ladder and times the climbing sounds. Init must run first to
 * supply the references and the sound interval; the controller then calls Climbing once a frame
 * while onLadder is set.
 */
#include "game/player/FPClimb.h"

#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"

namespace game {

using engine::Vector3;

void FPClimb::Init(engine::Transform* player, engine::Transform* cam, engine::CharacterController* capsule,
                   engine::AudioSource* source) {
    playerTransform = player;
    camera = cam;
    characterController = capsule;
    audioSource = source;
    // Climbing counts playSoundCycle down, so the configured interval is saved here to refill it.
    wasPlaySoundCycle = playSoundCycle;
    downThreshold = -0.4f;
    climbDirection = Vector3::up();
    lateralMove = Vector3::zero();
    ladderMovement = Vector3::zero();
    onLadder = false;
    useLadder = true;
}

void FPClimb::Climbing(const std::string& colliderMaterial, float deltaTime, double gameTime) {
    engine::Transform* player = playerTransform.get();
    engine::Transform* cam = camera.get();
    engine::CharacterController* capsule = characterController.get();
    if (!player || !cam || !capsule) return;
    cameraRotation = cam->forward().y;
    const float vertical = UInput::GetAxis("Vertical");
    const float horizontal = UInput::GetAxis("Horizontal");
    // The camera's forward y runs from -1 to 1, so a threshold of -0.4 flips the climb at about 24
    // degrees below level.
    const Vector3 climb =
        climbDirection.normalized() * vertical * (cameraRotation > downThreshold ? 1.0f : -1.0f);
    lateralMove = player->transformDirection({horizontal, 0, vertical});
    ladderMovement = climb + lateralMove;
    capsule->Move(ladderMovement * speed * deltaTime);

    if (vertical == 1 && gameTime >= playTime && playSoundCycle >= 0) {
        playSoundCycle -= deltaTime;
        if (playSoundCycle <= 0) {
            FootstepsSoundSystem::Play(surfaceList, std::string_view(colliderMaterial), audioSource.get());
            playSoundCycle = wasPlaySoundCycle;
        }
    }
    if (UInput::GetButtonDown("Jump")) {
        // Clearing useLadder as well stops the next trigger callback from putting the player
        // straight back on.
        onLadder = false;
        useLadder = false;
    }
}

} // namespace game
