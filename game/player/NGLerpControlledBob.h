#pragma once
// The landing dip: the camera sinks by BobAmount and rises back, each half over BobDuration.
#include "engine/scene/Routine.h"

namespace engine {
class Time;
}

namespace game {

struct NGLerpControlledBob {
    float BobDuration = 0.2f;
    float BobAmount = 0.1f;
    float m_Offset = 0;

    float Offset() const { return m_Offset; }
    // Runs on a component of the world whose clock is `time`.
    engine::Routine DoBobCycle(const engine::Time& time);

    template <class D>
    static void describe(D& d) {
        d.field("BobDuration", &NGLerpControlledBob::BobDuration)
            .field("BobAmount", &NGLerpControlledBob::BobAmount);
    }
};

} // namespace game
