#pragma once
// Where mixed sound goes. The mixer advances by frame time whatever the device, so a headless run
// keeps the same timing as a run with a sound card.
#include "engine/audio/AudioTypes.h"
#include "engine/audio/FrameQueue.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace engine {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual int sampleRate() const = 0;
    // False lets the mixer skip mixing and only move play positions.
    virtual bool wantsSamples() const { return true; }
    virtual bool wantsEvents() const { return false; }
    // One block of mixed stereo (L R L R ...), already clamped to [-1, 1].
    virtual void submit(std::span<const float> /*stereo*/) {}
    virtual void event(const AudioEvent& /*event*/) {}
};

// Headless: nothing is mixed, only timing is kept.
class SilentAudioDevice final : public AudioDevice {
public:
    explicit SilentAudioDevice(int sampleRate = 48000) : m_rate(sampleRate) {}
    int sampleRate() const override { return m_rate; }
    bool wantsSamples() const override { return false; }

private:
    int m_rate;
};

// Tests: what started and stopped, when and at what volume, and optionally the mixed output.
class RecordingAudioDevice final : public AudioDevice {
public:
    explicit RecordingAudioDevice(int sampleRate = 48000, bool keepSamples = false)
        : m_rate(sampleRate), m_keepSamples(keepSamples) {}
    int sampleRate() const override { return m_rate; }
    bool wantsSamples() const override { return true; }
    bool wantsEvents() const override { return true; }
    void submit(std::span<const float> stereo) override;
    void event(const AudioEvent& e) override { m_events.push_back(e); }

    const std::vector<AudioEvent>& events() const { return m_events; }
    std::vector<AudioEvent> eventsOf(AudioEventKind kind) const;
    void clearEvents() { m_events.clear(); }
    // Interleaved stereo, when kept.
    const std::vector<float>& samples() const { return m_samples; }
    std::size_t framesReceived() const { return m_frames; }
    // Largest absolute sample since the last reset.
    float peak() const { return m_peak; }
    void resetPeak() { m_peak = 0; }

private:
    int m_rate;
    bool m_keepSamples;
    std::vector<AudioEvent> m_events;
    std::vector<float> m_samples;
    std::size_t m_frames = 0;
    float m_peak = 0;
};

// The sound card through SDL2. Mixed blocks go into a FrameQueue that SDL's audio thread drains.
class SdlAudioDevice final : public AudioDevice {
public:
    // Null (and the reason in error) when no audio device can be opened.
    static std::unique_ptr<SdlAudioDevice> open(int preferredRate = 48000, std::string* error = nullptr);
    ~SdlAudioDevice() override;

    int sampleRate() const override { return m_rate; }
    void submit(std::span<const float> stereo) override;

    // What the audio thread does: fills `frames` stereo frames from the queue, silence for the rest.
    void pull(float* out, std::size_t frames);
    std::size_t queuedFrames() const;

private:
    explicit SdlAudioDevice(int rate);
    static void callback(void* self, unsigned char* stream, int bytes);
    unsigned m_device = 0;
    int m_rate = 48000;
    mutable std::mutex m_mutex;
    FrameQueue m_queue;
};

} // namespace engine
