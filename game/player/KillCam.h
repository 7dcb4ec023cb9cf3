#pragma once
// The death camera: hides the first-person view, lets the ragdoll body fall and circles a camera
// around it; Reset brings the first-person view back. Driven by the player's health.
#include "engine/physics/CharacterController.h"

namespace game {

struct KillCam {
    engine::Ref<engine::Transform> killCamera;
    float radius = 1.5f;
    float minDistance = 0.5f;
    engine::Ref<engine::SceneObject> playerModel;
    engine::Ref<engine::SceneObject> _FPSBody;
    engine::Ref<engine::Transform> lookAt;
    engine::Ref<engine::CharacterController> characterController;
    engine::Ref<engine::Transform> playerCamera;

    virtual ~KillCam() = default;
    virtual void Init(engine::Transform* _FPSCamera, engine::CharacterController* characterController);
    virtual void Play();
    virtual void Reset();
    virtual void DisableInterferingComponents();
    virtual void EnableRequiredComponents();
    void SetKinematic(bool active);

    template <class D>
    static void describe(D& d) {
        d.field("killCamera", &KillCam::killCamera)
            .field("radius", &KillCam::radius)
            .field("minDistance", &KillCam::minDistance)
            .field("playerModel", &KillCam::playerModel)
            .field("_FPSBody", &KillCam::_FPSBody)
            .field("lookAt", &KillCam::lookAt);
    }
};

} // namespace game
