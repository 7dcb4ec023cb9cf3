#pragma once
// Fixed-size queue of stereo frames between the mixer and a sound card's thread. Not locked: the
// owner locks. When full the oldest frames go; once it runs dry it gives silence until a
// threshold has built up again, so a late frame costs one gap rather than many crackles.
#include <cstddef>
#include <span>
#include <vector>

namespace engine {

class FrameQueue {
public:
    FrameQueue(std::size_t capacityFrames, std::size_t resumeFrames);

    void push(std::span<const float> stereo);
    // Fills `frames` stereo frames, silence past what is available; returns the frames given.
    std::size_t pull(float* out, std::size_t frames);

    std::size_t size() const { return m_count; }
    std::size_t capacity() const { return m_ring.size() / 2; }
    bool starved() const { return m_starved; }

private:
    std::vector<float> m_ring;
    std::size_t m_read = 0, m_count = 0;
    std::size_t m_resume;
    bool m_starved = true;
};

} // namespace engine
