#pragma once
// A sound emitter on a scene object. The fields are the configuration; they reach the mixer when
// the source plays and every frame.
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioTypes.h"
#include "engine/scene/SceneObject.h"

namespace engine {

class AudioSystem;
class MixerSource;

class AudioSource final : public Component {
public:
    AudioClipRef clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true; // plays the clip each time the source is enabled
    float spatialBlend = 0;  // 0 flat, 1 fully positional
    float minDistance = 1;
    float maxDistance = 500;
    RolloffMode rolloffMode = RolloffMode::Logarithmic;

    // Starts the clip from the beginning. A source that is disabled or on an inactive object
    // plays nothing and says so in the log.
    void play();
    void stop();
    void pause();
    void unpause();
    void playOneShot(const AudioClipRef& oneShot, float volumeScale = 1.0f);
    // True while the clip or any one-shot sounds (false while paused).
    bool isPlaying() const;
    double time() const;
    void setTime(double seconds);

    // The mixer's source behind this component; null before creation.
    MixerSource* mixerSource() const;
    SourceId sourceId() const { return m_source; }

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    static void describe(Describe<AudioSource>& d);

private:
    friend class AudioSystem;
    // Copies the fields and the transform's position into the mixer.
    void sync(MixerSource& source) const;
    bool ready(const char* action) const;
    AudioSystem* m_system = nullptr;
    SourceId m_source;
};

// Where sound is heard from: position and facing of its object.
class AudioListener final : public Component {
public:
    void onEnable() override;
    void onDisable() override;
};

} // namespace engine

FIELDOPS_ENUM(engine::RolloffMode, {int(engine::RolloffMode::Logarithmic), "Logarithmic"},
              {int(engine::RolloffMode::Linear), "Linear"});
