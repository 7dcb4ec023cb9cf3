/*
 * Steps the world once per frame between the host's beginFrame and endFrame, either of which ends
 * the loop with false.
 */
#include "app/FrameLoop.h"

#include "engine/scene/World.h"

namespace app {

bool FrameLoop::step() {
    if (m_ended) return false;
    if (!m_host.beginFrame(m_world)) {
        m_ended = true;
        return false;
    }
    m_world.step(m_host.frameTime());
    ++m_framesRun;
    if (!m_host.endFrame(m_world)) m_ended = true;
    return true;
}

void FrameLoop::run() {
    while (step()) {
    }
}

} // namespace app
