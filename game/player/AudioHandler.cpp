/*
 * Lets scene data play a sound by path: the named operation loads the clip and passes it to
 * PlaySound, which uses the audio source found at start.
 */
#include "game/player/AudioHandler.h"

namespace game {

void AudioHandler::describe(engine::Describe<AudioHandler>& d) {
    d.field("audioSource", &AudioHandler::audioSource)
        .opFn<std::string>("PlaySound", [](AudioHandler& h, const std::string& path) {
            engine::AudioClipRef clip(engine::AudioClipLibrary::load(path));
            h.PlaySound(clip);
        });
}

void AudioHandler::onStart() {
    audioSource = getComponent<engine::AudioSource>();
}

void AudioHandler::PlaySound(const engine::AudioClipRef& audioClip) {
    engine::AudioSource* source = audioSource.get();
    // Without a source or a loaded clip the request is silently dropped.
    if (!source || !audioClip) return;
    source->clip = audioClip;
    source->play();
}

FIELDOPS_COMPONENT(AudioHandler);

} // namespace game
