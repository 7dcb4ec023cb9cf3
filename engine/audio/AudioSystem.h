#pragma once
// The world's audio: owns the mixer, follows the sources' and the listener's transforms and moves
// the mixer on by each frame's unscaled time (sound plays on while the game's time scale is 0).
#include "engine/audio/AudioMixer.h"
#include "engine/scene/World.h"

#include <memory>
#include <vector>

namespace engine {

class AudioSource;
class AudioListener;

class AudioSystem final : public WorldSystem {
public:
    AudioMixer& mixer() { return m_mixer; }
    void setDevice(std::unique_ptr<AudioDevice> device) { m_mixer.setDevice(std::move(device)); }
    // Switches to the sound card; without one (or with no audio subsystem) it warns and stays silent.
    bool useSoundCard(int preferredRate = 48000);

    // Every source held (the listener's pause); time still passes.
    void setPaused(bool paused) { m_mixer.setPaused(paused); }
    bool paused() const { return m_mixer.paused(); }
    void setMasterVolume(float volume) { m_mixer.setMasterVolume(volume); }
    float masterVolume() const { return m_mixer.masterVolume(); }

    // A fully positional sound at a point (logarithmic, distances 1 to 500) that removes itself
    // when it ends. Returns its mixer source, for changing its settings before the next frame.
    SourceId playClipAtPoint(const AudioClipPtr& clip, const Vector3& position, float volume = 1);

    // Frame time passed since the previous frame: what was started then has sounded for it.
    void onFrameBegin() override;

private:
    friend class AudioSource;
    friend class AudioListener;
    void add(AudioSource& source);
    void remove(AudioSource& source);
    void add(AudioListener& listener);
    void remove(AudioListener& listener);
    void syncListener();

    AudioMixer m_mixer;
    std::vector<Ref<AudioSource>> m_sources;
    std::vector<Ref<AudioListener>> m_listeners; // the last enabled one hears
};

} // namespace engine
