#pragma once
// Decoded sound data: interleaved float samples in [-1, 1], one or two channels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

class AudioClip {
public:
    // Samples are interleaved (L R L R ... for stereo). Returns null when the shape is invalid
    // (no frames or more than kMaxFrames, channels not 1 or 2, rate out of range, sample count not a whole
    // number of frames, a sample that is not finite).
    static std::shared_ptr<AudioClip> fromSamples(std::string name, int sampleRate, int channels,
                                                  std::vector<float> samples);

    const std::string& name() const { return m_name; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    std::size_t frames() const { return m_samples.size() / std::size_t(m_channels); }
    double length() const { return double(frames()) / m_sampleRate; }
    std::span<const float> samples() const { return m_samples; }

    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 384000;
    // Keeps 32.32 fixed-point play positions far from overflow.
    static constexpr std::size_t kMaxFrames = std::size_t(1) << 30;

private:
    AudioClip() = default;
    std::string m_name;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::vector<float> m_samples;
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

} // namespace engine
