#pragma once
// The mixer: sources with their settings, one listener, a master volume and a global pause. It
// advances by the frame time it is given and sends mixed blocks to its device.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioTypes.h"
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class AudioMixer;

// Attenuation by distance: 1 within minDistance. Logarithmic falls as minDistance / distance and
// holds its value beyond maxDistance; linear falls to 0 at maxDistance.
float rolloffGain(RolloffMode mode, float distance, float minDistance, float maxDistance);

class MixerSource {
public:
    MixerSource(const MixerSource&) = delete;
    MixerSource& operator=(const MixerSource&) = delete;

    SourceId id() const { return m_id; }

    void setClip(AudioClipPtr clip);
    const AudioClipPtr& clip() const { return m_clip; }
    // Values out of range are clamped; a value that is not a number is ignored.
    void setVolume(float volume); // 0..1
    float volume() const { return m_volume; }
    void setPitch(float pitch); // 0..3, rate of play
    float pitch() const { return m_pitch; }
    void setLoop(bool loop) { m_loop = loop; }
    bool loop() const { return m_loop; }
    void setMute(bool mute) { m_mute = mute; } // silent, still advancing
    bool mute() const { return m_mute; }
    void setSpatialBlend(float blend); // 0 flat .. 1 fully positional
    float spatialBlend() const { return m_spatialBlend; }
    void setMinDistance(float distance);
    float minDistance() const { return m_minDistance; }
    void setMaxDistance(float distance);
    float maxDistance() const { return m_maxDistance; }
    void setRolloff(RolloffMode mode) { m_rolloff = mode; }
    RolloffMode rolloff() const { return m_rolloff; }
    void setPosition(const Vector3& position);
    const Vector3& position() const { return m_position; }

    // Starts the clip from the beginning (or from a time set while stopped); nothing without a clip.
    void play();
    // Silences the clip and every one-shot.
    void stop();
    // Holds the clip and the one-shots sounding now; unpause resumes them where they were.
    void pause();
    void unpause();
    // Plays the clip over whatever sounds, at this source's volume times scale (followed live).
    void playOneShot(AudioClipPtr clip, float volumeScale = 1.0f);

    // True while the clip or any one-shot sounds and is not paused.
    bool isPlaying() const;
    bool isPaused() const;
    // Play position of the clip in seconds of the clip.
    double time() const;
    void setTime(double seconds);

    std::size_t activeOneShots() const { return m_oneShotCount; }

    static constexpr std::size_t kMaxOneShots = 16;

private:
    friend class AudioMixer;
    struct Voice {
        AudioClipPtr clip;
        std::uint64_t position = 0; // frames, 32.32 fixed point
        float scale = 1;
        float lastLeft = 0, lastRight = 0; // gains at the end of the previous block
        bool active = false;
        bool paused = false;
        bool fresh = true;        // no previous block: start at the target gain
        std::uint64_t serial = 0; // start order, for taking the oldest one-shot's place
    };

    explicit MixerSource(AudioMixer& mixer) : m_mixer(&mixer) {}
    void emit(AudioEventKind kind, const AudioClipPtr& clip, float scale) const;
    void reset();

    AudioMixer* m_mixer;
    SourceId m_id;
    AudioClipPtr m_clip;
    float m_volume = 1, m_pitch = 1, m_spatialBlend = 0;
    float m_minDistance = 1, m_maxDistance = 500;
    RolloffMode m_rolloff = RolloffMode::Logarithmic;
    Vector3 m_position;
    bool m_loop = false, m_mute = false;
    bool m_temporary = false, m_hasPlayed = false;
    double m_startTime = 0;
    Voice m_main;
    Voice m_oneShots[kMaxOneShots];
    std::size_t m_oneShotCount = 0;
};

class AudioMixer {
public:
    // Without a device the mixer runs silent at 48 kHz.
    explicit AudioMixer(std::unique_ptr<AudioDevice> device = nullptr);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Play positions and the clock are kept; positions are in clip time, so a rate change does
    // not move them.
    void setDevice(std::unique_ptr<AudioDevice> device);
    AudioDevice& device() { return *m_device; }
    template <class T>
    T* deviceAs() {
        return dynamic_cast<T*>(m_device.get());
    }
    int sampleRate() const { return m_rate; }

    SourceId createSource();
    // A source that removes itself once it has played and fallen silent (or at the next advance
    // if it was never played).
    SourceId createTemporarySource();
    // Stops it (a Stop event when it sounded) and frees its slot; a stale id is ignored.
    void destroySource(SourceId id);
    MixerSource* find(SourceId id);
    const MixerSource* find(SourceId id) const;
    std::size_t sourceCount() const { return m_live; }

    void setListener(const Vector3& position, const Quaternion& rotation);
    const Vector3& listenerPosition() const { return m_listenerPosition; }
    const Quaternion& listenerRotation() const { return m_listenerRotation; }
    void setMasterVolume(float volume);
    float masterVolume() const { return m_masterVolume; }
    // Holds every source; time still passes and the device gets silence.
    void setPaused(bool paused) { m_paused = paused; }
    bool paused() const { return m_paused; }

    // Moves time on by `seconds` (frame time): voices advance, blocks are mixed for the device.
    void advance(double seconds);
    // Seconds advanced since creation.
    double time() const { return double(m_framesDone) / m_rate; }

    // Left and right gains the source would get now (volume, mute, distance, pan, master).
    void gains(const MixerSource& source, float scale, float& left, float& right) const;

    static constexpr std::size_t kBlockFrames = 256;

private:
    friend class MixerSource;
    void mixBlock(std::size_t frames, bool render);
    // Advances one voice by `frames`, mixing into m_block when render. True when it reached its
    // end, with the frame of the block at which it did in endedAt.
    bool runVoice(const MixerSource& source, MixerSource::Voice& voice, bool loop, std::size_t frames,
                  bool render, float left, float right, std::size_t& endedAt);
    std::uint64_t stepFor(const MixerSource& source, const AudioClip& clip) const;
    void emit(const MixerSource& source, AudioEventKind kind, const AudioClipPtr& clip, float scale,
              std::size_t frameOffset = 0) const;

    std::unique_ptr<AudioDevice> m_device;
    int m_rate = 48000;
    std::vector<std::unique_ptr<MixerSource>> m_slots;
    std::vector<std::uint32_t> m_generations;
    std::vector<std::uint32_t> m_freeSlots;
    std::size_t m_live = 0;
    Vector3 m_listenerPosition;
    Quaternion m_listenerRotation;
    float m_masterVolume = 1;
    bool m_paused = false;
    double m_pendingFrames = 0;
    std::uint64_t m_framesDone = 0;
    std::vector<float> m_block;
    std::vector<SourceId> m_expired;
    std::uint64_t m_serial = 0;
};

} // namespace engine
