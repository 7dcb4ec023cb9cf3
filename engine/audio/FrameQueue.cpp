/*
 * Keeps interleaved stereo in a ring addressed by a read position and a count, both in frames.
 * push derives its write position from the two and pull advances them, so no separate write index
 * can drift.
 */
#include "engine/audio/FrameQueue.h"

#include <algorithm>

namespace engine {

// Room for at least one frame keeps the modulo from dividing by zero. The threshold is capped at
// the capacity, since a higher one could never be reached.
FrameQueue::FrameQueue(std::size_t capacityFrames, std::size_t resumeFrames)
    : m_ring(std::max<std::size_t>(1, capacityFrames) * 2, 0.0f),
      m_resume(std::min(resumeFrames, std::max<std::size_t>(1, capacityFrames))) {}

void FrameQueue::push(std::span<const float> stereo) {
    const std::size_t cap = capacity();
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (m_count == cap) {
            m_read = (m_read + 1) % cap;
            --m_count;
        }
        // With capacity 4, read 3 and count 2, the frame lands in slot (3 + 2) % 4 = 1.
        std::size_t at = (m_read + m_count) % cap;
        m_ring[at * 2] = stereo[i];
        m_ring[at * 2 + 1] = stereo[i + 1];
        ++m_count;
    }
}

std::size_t FrameQueue::pull(float* out, std::size_t frames) {
    std::size_t given = 0;
    if (m_starved && m_count >= m_resume) m_starved = false;
    if (!m_starved) {
        const std::size_t cap = capacity();
        given = std::min(frames, m_count);
        for (std::size_t i = 0; i < given; ++i) {
            out[i * 2] = m_ring[m_read * 2];
            out[i * 2 + 1] = m_ring[m_read * 2 + 1];
            m_read = (m_read + 1) % cap;
        }
        m_count -= given;
        // Draining the queue exactly does not count as running dry; only a request it cannot fill
        // does.
        if (given < frames) m_starved = true;
    }
    std::fill(out + given * 2, out + frames * 2, 0.0f);
    return given;
}

} // namespace engine
