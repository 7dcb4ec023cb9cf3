#pragma once
// Plays a clip on request (bound in scene data).
#include "engine/audio/AudioSource.h"

namespace game {

class AudioHandler final : public engine::Component {
public:
    engine::Ref<engine::AudioSource> audioSource;

    void onStart() override;
    void PlaySound(const engine::AudioClipRef& audioClip);

    static void describe(engine::Describe<AudioHandler>& d);
};

} // namespace game
