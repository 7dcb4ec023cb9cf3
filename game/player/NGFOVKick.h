#pragma once
// The field-of-view kick of running: widens the camera's view along a curve while running and
// narrows it back when the run ends. A plain record; its routines run on the owning component.
#include "engine/core/Curve.h"
#include "engine/scene/Handle.h"
#include "engine/scene/Routine.h"
#include "engine/view/Camera.h"

namespace game {

struct NGFOVKick {
    engine::Ref<engine::Camera> Camera;
    float originalFov = 0;
    float FOVIncrease = 3;
    float TimeToIncrease = 1;
    float TimeToDecrease = 1;
    engine::AnimationCurve IncreaseCurve;

    // False (with the error logged) when the camera or the curve is missing.
    bool Setup(engine::Camera* camera);
    void ChangeCamera(engine::Camera* camera) { Camera = camera; }
    engine::Routine FOVKickUp();
    engine::Routine FOVKickDown();

    template <class D>
    static void describe(D& d) {
        d.field("FOVIncrease", &NGFOVKick::FOVIncrease)
            .field("TimeToIncrease", &NGFOVKick::TimeToIncrease)
            .field("TimeToDecrease", &NGFOVKick::TimeToDecrease)
            .field("IncreaseCurve", &NGFOVKick::IncreaseCurve);
    }

private:
    // How far into the kick the current field of view is.
    float progress() const;
};

} // namespace game
