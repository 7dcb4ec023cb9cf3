/*
 * Raises the landing offset from 0 to BobAmount and lowers it again, one physics step at a time.
 */
#include "game/player/NGLerpControlledBob.h"

#include "engine/scene/Time.h"

namespace game {

engine::Routine NGLerpControlledBob::DoBobCycle(const engine::Time& time) {
    float t = 0;
    while (t < BobDuration) {
        m_Offset = BobAmount * t / BobDuration;
        t += time.deltaTime();
        co_await engine::nextPhysicsStep();
    }
    t = 0;
    while (t < BobDuration) {
        m_Offset = BobAmount * (1 - t / BobDuration);
        t += time.deltaTime();
        co_await engine::nextPhysicsStep();
    }
    // The last step stops short of the end, so the remainder is cleared.
    m_Offset = 0;
}

} // namespace game
