/*
 * Turns walking speed into a bobbing camera position. Setup records the resting position and the
 * curve's length, and must run before DoHeadBob, which samples the curve separately for the
 * sideways and vertical offsets.
 */
#include "game/player/NGCurveControlledBob.h"

#include "engine/scene/SceneObject.h"

namespace game {

void NGCurveControlledBob::Setup(const engine::Transform& camera, float bobBaseInterval) {
    m_BobBaseInterval = bobBaseInterval;
    m_OriginalCameraPosition = camera.localPosition();
    m_Time = Bobcurve.lastKeyTime();
}

engine::Vector3 NGCurveControlledBob::DoHeadBob(float speed, float deltaTime) {
    const float x = m_OriginalCameraPosition.x + Bobcurve.evaluate(m_CyclePositionX) * HorizontalBobRange;
    // Both samples are taken before the cycle advances, so the first call uses the curve's start.
    const float y = m_OriginalCameraPosition.y + Bobcurve.evaluate(m_CyclePositionY) * VerticalBobRange;
    // An interval of 0 would stop the cycle on a non-number; it then stands still.
    if (m_BobBaseInterval > 0) {
        m_CyclePositionX += deltaTime * speed / m_BobBaseInterval;
        m_CyclePositionY += deltaTime * speed / m_BobBaseInterval * VerticaltoHorizontalRatio;
    }
    // With the default curve the cycle length is 2, so 2.1 wraps to 0.1.
    if (m_CyclePositionX > m_Time) m_CyclePositionX -= m_Time;
    if (m_CyclePositionY > m_Time) m_CyclePositionY -= m_Time;
    return {x, y, 0};
}

} // namespace game
