#pragma once
// Ladders: while inside a ladder trigger the controller climbs with "Vertical" (looking down far
// enough reverses the climb) and jumping lets go until the trigger has been left.
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/physics/CharacterController.h"
#include "game/player/FootstepsSoundSystem.h"

namespace game {

struct FPClimb {
    float speed = 3;
    float playSoundCycle = 0.45f;
    float playTime = 0;
    bool useWeapon = false;
    std::vector<FootstepSurface> surfaceList;
    engine::Ref<engine::Transform> playerTransform;
    engine::Ref<engine::Transform> camera;
    engine::Ref<engine::CharacterController> characterController;
    engine::Ref<engine::AudioSource> audioSource;
    float cameraRotation = 0;
    float wasPlaySoundCycle = 0;
    float downThreshold = -0.4f;
    bool onLadder = false;
    bool useLadder = true;
    engine::Vector3 climbDirection = engine::Vector3::up();
    engine::Vector3 lateralMove;
    engine::Vector3 ladderMovement;

    void Init(engine::Transform* playerTransform, engine::Transform* camera,
              engine::CharacterController* characterController, engine::AudioSource* audioSource);
    void Climbing(const std::string& colliderMaterial, float deltaTime, double gameTime);

    template <class D>
    static void describe(D& d) {
        d.field("speed", &FPClimb::speed)
            .field("playSoundCycle", &FPClimb::playSoundCycle)
            .field("playTime", &FPClimb::playTime)
            .field("useWeapon", &FPClimb::useWeapon)
            .field("surfaceList", &FPClimb::surfaceList);
    }
};

} // namespace game
