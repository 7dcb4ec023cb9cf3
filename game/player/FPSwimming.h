#pragma once
// Swimming: begins when the camera touches a place marked where the water begins and ends when
// the player leaves the water trigger; "Jump" rises, "Vertical" swims along the view.
#include <cstdint>

#include "engine/audio/AudioSource.h"
#include "engine/physics/CharacterController.h"

namespace game {

enum class WaterState : int32_t { In = 0, Out = 1 };

struct FPSwimming {
    float speed = 2.5f;
    float playSoundSpeed = 0.9f;
    engine::AudioClipRef inWaterSound;
    engine::AudioClipRef outWaterSound;
    engine::AudioClipRef landWaterSound;
    float waterGravity = 0;
    WaterState waterState = WaterState::Out;
    engine::Ref<engine::CharacterController> characterController;
    engine::Ref<engine::Transform> playerCamera;
    engine::Ref<engine::AudioSource> audioSource;
    float wasplaySoundSpeed = 0;
    bool isSwim = false;

    void Init(engine::Transform* playerCamera, engine::CharacterController* characterController,
              engine::AudioSource* audioSource);
    void Swimming(float deltaTime);
    void SetWaterState(WaterState state) { waterState = state; }
    void SetSwim(bool swim) { isSwim = swim; }

    template <class D>
    static void describe(D& d) {
        d.field("speed", &FPSwimming::speed)
            .field("playSoundSpeed", &FPSwimming::playSoundSpeed)
            .field("inWaterSound", &FPSwimming::inWaterSound)
            .field("outWaterSound", &FPSwimming::outWaterSound)
            .field("landWaterSound", &FPSwimming::landWaterSound)
            .field("waterGravity", &FPSwimming::waterGravity);
    }
};

} // namespace game

FIELDOPS_ENUM(game::WaterState, {0, "In"}, {1, "Out"});
