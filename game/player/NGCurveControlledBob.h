#pragma once
// The walking head bob: the camera's local position follows a curve whose cycle advances with
// the speed of the walk. A plain record owned by the first-person controller or NGHeadBob.
#include "engine/core/Curve.h"
#include "engine/core/Math.h"

namespace engine {
class Transform;
}

namespace game {

struct NGCurveControlledBob {
    float HorizontalBobRange = 0.33f;
    float VerticalBobRange = 0.33f;
    engine::AnimationCurve Bobcurve{{{0, 0}, {0.5f, 1}, {1, 0}, {1.5f, -1}, {2, 0}}};
    float VerticaltoHorizontalRatio = 1;

    float m_CyclePositionX = 0;
    float m_CyclePositionY = 0;
    float m_BobBaseInterval = 0;
    engine::Vector3 m_OriginalCameraPosition;
    float m_Time = 0;

    void Setup(const engine::Transform& camera, float bobBaseInterval);
    // The camera's local position for this frame; `deltaTime` advances the cycle.
    engine::Vector3 DoHeadBob(float speed, float deltaTime);

    template <class D>
    static void describe(D& d) {
        d.field("HorizontalBobRange", &NGCurveControlledBob::HorizontalBobRange)
            .field("VerticalBobRange", &NGCurveControlledBob::VerticalBobRange)
            .field("Bobcurve", &NGCurveControlledBob::Bobcurve)
            .field("VerticaltoHorizontalRatio", &NGCurveControlledBob::VerticaltoHorizontalRatio);
    }
};

} // namespace game
