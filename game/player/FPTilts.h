#pragma once
// Leaning: a roll of the camera and a sideways shift while a lean button is held.
#include "engine/core/Math.h"
#include "engine/scene/Handle.h"

namespace game {

struct NGMouseLook;

struct FPTilts {
    float angle = 0.08f;  // roll, as the camera target's z component
    float maxDelta = 100; // per second
    float outputRange = 0.45f;
    float smooth = 8;
    NGMouseLook* mouseLook = nullptr; // the owner's look record, set by Init
    engine::Ref<engine::Transform> camera;
    engine::Vector3 originalCameraPosition;

    void Init(NGMouseLook* mouseLook, engine::Transform* camera, engine::Vector3 originalCameraPosition);
    void UpdateTilts(float deltaTime);

    template <class D>
    static void describe(D& d) {
        d.field("angle", &FPTilts::angle)
            .field("maxDelta", &FPTilts::maxDelta)
            .field("outputRange", &FPTilts::outputRange)
            .field("smooth", &FPTilts::smooth);
    }
};

} // namespace game
