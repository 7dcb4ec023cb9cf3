/*
 * Drives the camera's field of view with two routines that share the resting value recorded by
 * Setup. Each routine works out its starting point from the present view, so one can take over
 * where the other left off.
 */
#include "game/player/NGFOVKick.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

bool NGFOVKick::Setup(engine::Camera* camera) {
    if (!camera) {
        engine::Log::error("FOVKick camera is null, please supply the camera to the constructor");
        return false;
    }
    if (IncreaseCurve.keys.empty()) {
        engine::Log::error(
            "FOVKick Increase curve is null, please define the curve for the field of view kicks");
        return false;
    }
    // Stored only after both checks, so a failed Setup leaves the previous camera and resting view
    // untouched.
    Camera = camera;
    originalFov = camera->fieldOfView;
    return true;
}

float NGFOVKick::progress() const {
    engine::Camera* cam = Camera.get();
    if (!cam || FOVIncrease == 0) return 0;
    // With a resting view of 60, a present view of 61.5 and an increase of 3, this gives 0.5.
    return std::fabs((cam->fieldOfView - originalFov) / FOVIncrease);
}

engine::Routine NGFOVKick::FOVKickUp() {
    float t = progress();
    while (t < TimeToIncrease) {
        // Fetched again after each wait, because the camera may be gone by then.
        engine::Camera* cam = Camera.get();
        if (!cam) co_return;
        cam->fieldOfView = originalFov + IncreaseCurve.evaluate(t / TimeToIncrease) * FOVIncrease;
        t += cam->world().time().deltaTime();
        co_await engine::endOfFrame();
    }
}

engine::Routine NGFOVKick::FOVKickDown() {
    float t = progress();
    while (t > 0) {
        engine::Camera* cam = Camera.get();
        if (!cam) co_return;
        cam->fieldOfView = originalFov + IncreaseCurve.evaluate(t / TimeToDecrease) * FOVIncrease;
        t -= cam->world().time().deltaTime();
        co_await engine::endOfFrame();
    }
    // The last pass of the loop still had t above 0, so the exact resting view is set here.
    if (engine::Camera* cam = Camera.get()) cam->fieldOfView = originalFov;
}

} // namespace game
