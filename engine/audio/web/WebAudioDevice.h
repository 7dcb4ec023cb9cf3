#pragma once
// The page's sound output: the mixer's blocks wait in a FrameQueue that the page's audio context
// drains, a block at a time, on the page's one thread (no lock). Browsers keep the context
// suspended until the player's first gesture; the page resumes it then (`resumeAfterGesture`).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace engine {

class WebAudioDevice final : public AudioDevice {
public:
    // Null (and the reason in error) when the page has no audio context.
    static std::unique_ptr<WebAudioDevice> open(std::string* error = nullptr);
    ~WebAudioDevice() override;
    WebAudioDevice(const WebAudioDevice&) = delete;
    WebAudioDevice& operator=(const WebAudioDevice&) = delete;

    int sampleRate() const override { return m_rate; }
    void submit(std::span<const float> stereo) override;

    // What the context asks for: `frames` frames into the left and right blocks (silence past the
    // queue). Returns the left block; the right one follows it.
    float* pull(std::size_t frames);

    struct Stats {
        std::size_t framesPulled = 0;
        float peak = 0; // largest sample given to the context
    };
    const Stats& stats() const { return m_stats; }
    // The open device (there is at most one: the page has one output), or null.
    static const WebAudioDevice* current();

private:
    explicit WebAudioDevice(int rate);
    int m_rate;
    FrameQueue m_queue;
    std::vector<float> m_interleaved, m_planar;
    Stats m_stats;
};

} // namespace engine
