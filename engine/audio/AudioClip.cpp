/*
 * Builds a clip only after its data passes the checks, so callers get a complete clip or null.
 */
#include "engine/audio/AudioClip.h"

#include <cmath>

namespace engine {

std::shared_ptr<AudioClip> AudioClip::fromSamples(std::string name, int sampleRate, int channels,
                                                  std::vector<float> samples) {
    if (channels != 1 && channels != 2) return nullptr;
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return nullptr;
    // The channel check above rules out a zero divisor; 5 stereo samples leave remainder 1 and are
    // refused.
    if (samples.empty() || samples.size() % std::size_t(channels) != 0) return nullptr;
    if (samples.size() / std::size_t(channels) > kMaxFrames) return nullptr;
    for (float s : samples)
        if (!std::isfinite(s)) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->m_name = std::move(name);
    clip->m_sampleRate = sampleRate;
    clip->m_channels = channels;
    clip->m_samples = std::move(samples);
    return clip;
}

} // namespace engine
