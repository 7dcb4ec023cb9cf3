#pragma once
// Crouching: the capsule shrinks toward a fraction of its standing height with the feet kept on
// the ground, and grows back only when there is room above the head.
#include "engine/physics/CharacterController.h"

namespace game {

struct FPCrouch {
    float speed = 2;
    float smooth = 10;
    float crouchHeight = 0.55f;
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::CharacterController> characterController;
    float wasControllerHeight = 2;
    bool isCrouch = false;

    void Init(engine::Transform* player, engine::CharacterController* characterController);
    void UpdateCrouch(float deltaTime);

    template <class D>
    static void describe(D& d) {
        d.field("speed", &FPCrouch::speed)
            .field("smooth", &FPCrouch::smooth)
            .field("crouchHeight", &FPCrouch::crouchHeight);
    }
};

} // namespace game
