/*
 * Connects the audio components to the mixer. A source component owns one mixer source, by id,
 * from onCreate() to onDestroy(); its fields are the settings, copied across by sync() before a
 * play and again at each frame start. onFrameBegin() drives the whole: listener first, then source
 * settings, then the mixer's advance. The system keeps lists of both component kinds and skips or
 * drops entries whose component is gone.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace engine {

FIELDOPS_COMPONENT(AudioSource);
FIELDOPS_COMPONENT(AudioListener);

void AudioSource::describe(Describe<AudioSource>& d) {
    d.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("mute", &AudioSource::mute)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .field("minDistance", &AudioSource::minDistance)
        .field("maxDistance", &AudioSource::maxDistance)
        .field("rolloffMode", &AudioSource::rolloffMode)
        .op("Play", &AudioSource::play)
        .op("Stop", &AudioSource::stop)
        .op("Pause", &AudioSource::pause)
        .op("UnPause", &AudioSource::unpause);
}

// Looked up by id on each call instead of keeping a pointer. Null before onCreate() and after
// onDestroy(), so callers check it.
MixerSource* AudioSource::mixerSource() const {
    return m_system ? m_system->mixer().find(m_source) : nullptr;
}

void AudioSource::sync(MixerSource& s) const {
    // A clip changed during play is heard from the next play(), while the other settings act on
    // voices already sounding.
    if (s.clip() != clip.clip) s.setClip(clip.clip);
    s.setVolume(volume);
    s.setPitch(pitch);
    s.setLoop(loop);
    s.setMute(mute);
    s.setSpatialBlend(spatialBlend);
    s.setMinDistance(minDistance);
    s.setMaxDistance(maxDistance);
    s.setRolloff(rolloffMode);
    s.setPosition(object().transform().position());
}

// The action completes the message, as in "Cannot play a one-shot on a disabled audio source".
// Only the two play calls ask this; stop, pause and unpause work without it.
bool AudioSource::ready(const char* action) const {
    if (m_system && isActiveAndEnabled()) return true;
    Log::warning(std::string("Cannot ") + action + " a disabled audio source", object().path());
    return false;
}

void AudioSource::onCreate() {
    m_system = &world().system<AudioSystem>();
    m_source = m_system->mixer().createSource();
    m_system->add(*this);
}

void AudioSource::onEnable() {
    if (playOnAwake && clip) play();
}

// Ends one-shots too but keeps the mixer source, so enabling again can reuse it.
void AudioSource::onDisable() {
    if (auto* s = mixerSource()) s->stop();
}

void AudioSource::onDestroy() {
    // Null when onCreate() never ran, in which case there is nothing to give back.
    if (!m_system) return;
    m_system->remove(*this);
    m_system->mixer().destroySource(m_source);
    m_source = {};
}

void AudioSource::play() {
    if (!ready("play")) return;
    if (auto* s = mixerSource()) {
        // Must come before play(), which starts the clip the mixer source holds; before the first
        // sync that is none.
        sync(*s);
        s->play();
    }
}

void AudioSource::stop() {
    if (auto* s = mixerSource()) s->stop();
}

void AudioSource::pause() {
    if (auto* s = mixerSource()) s->pause();
}

void AudioSource::unpause() {
    if (auto* s = mixerSource()) s->unpause();
}

void AudioSource::playOneShot(const AudioClipRef& oneShot, float volumeScale) {
    if (!oneShot || !ready("play a one-shot on")) return;
    if (auto* s = mixerSource()) {
        sync(*s);
        s->playOneShot(oneShot.clip, volumeScale);
    }
}

bool AudioSource::isPlaying() const {
    auto* s = mixerSource();
    return s && s->isPlaying();
}

double AudioSource::time() const {
    auto* s = mixerSource();
    return s ? s->time() : 0.0;
}

void AudioSource::setTime(double seconds) {
    if (auto* s = mixerSource()) s->setTime(seconds);
}

void AudioListener::onEnable() {
    auto& system = world().system<AudioSystem>();
    system.add(*this);
    // Applied at once, so sounds mixed before the next frame start already use this listener.
    system.syncListener();
}

// The mixer keeps the last listener position until another enabled listener is synced.
void AudioListener::onDisable() {
    if (auto* system = world().findSystem<AudioSystem>()) system->remove(*this);
}

// --- AudioSystem

void AudioSystem::add(AudioSource& source) {
    m_sources.emplace_back(&source);
}

void AudioSystem::remove(AudioSource& source) {
    std::erase_if(m_sources, [&](const Ref<AudioSource>& r) { return !r || r.get() == &source; });
}

void AudioSystem::add(AudioListener& listener) {
    // Avoids a double entry and moves a listener that is enabled again to the back, where
    // syncListener() looks first.
    remove(listener);
    m_listeners.emplace_back(&listener);
}

void AudioSystem::remove(AudioListener& listener) {
    std::erase_if(m_listeners, [&](const Ref<AudioListener>& r) { return !r || r.get() == &listener; });
}

// The listener enabled last wins: with A then B, B is used, and A takes over once B is disabled.
// With none enabled the mixer's values stay.
void AudioSystem::syncListener() {
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
        if (AudioListener* l = it->get(); l && l->isActiveAndEnabled()) {
            m_mixer.setListener(l->transform().position(), l->transform().rotation());
            return;
        }
}

// On failure the mixer keeps the device it has, so timing goes on unchanged.
bool AudioSystem::useSoundCard(int preferredRate) {
    std::string error;
    auto device = SdlAudioDevice::open(preferredRate, &error);
    if (!device) {
        Log::warning("No sound output, playing silent: " + error);
        return false;
    }
    m_mixer.setDevice(std::move(device));
    return true;
}

SourceId AudioSystem::playClipAtPoint(const AudioClipPtr& clip, const Vector3& position, float volume) {
    if (!clip) return {};
    SourceId id = m_mixer.createTemporarySource();
    // Cannot be null, as the id was created on the line above.
    MixerSource& s = *m_mixer.find(id);
    s.setClip(clip);
    s.setVolume(volume);
    // Full blend, since at 0 the position would have no effect.
    s.setSpatialBlend(1);
    s.setMinDistance(1);
    s.setMaxDistance(500);
    s.setPosition(position);
    s.play();
    // The mixer destroys the source once it falls silent; after that find() gives null for this
    // id.
    return id;
}

void AudioSystem::onFrameBegin() {
    syncListener();
    bool stale = false;
    for (auto& ref : m_sources) {
        AudioSource* source = ref.get();
        if (!source) {
            stale = true;
            continue;
        }
        if (auto* s = m_mixer.find(source->m_source)) source->sync(*s);
    }
    // Erased after the loop, because erasing inside would invalidate its iterators.
    if (stale) std::erase_if(m_sources, [](const Ref<AudioSource>& r) { return !r; });
    // Comes last so that the blocks mixed now use this frame's positions and settings.
    m_mixer.advance(world().time().unscaledDeltaTime());
}

} // namespace engine
