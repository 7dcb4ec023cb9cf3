#pragma once
// The persistent player of the menu and level music and of the interface sounds; also holds the
// clips other components play themselves. Every sound obeys the switches of SoundManager.
#include "engine/audio/AudioSource.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class SoundController final : public engine::Component {
public:
    engine::AudioClipRef playerDeathClip;
    engine::AudioClipRef buttonClickClip;
    engine::AudioClipRef mainMenuBg, inGameBg;
    engine::AudioClipRef playerHitByEnemy;
    engine::AudioClipRef HitSound, typeSound;
    // The object's own source (music and clicks) and two added at creation.
    engine::Ref<engine::AudioSource> musicAudioSource, hitSoundSource, typeSoundSource;

    static bool isCreated;
    static SoundController* Instance();

    void PlayMainMenuMusic();
    void PlayInGameMusic();
    void StopMusic();
    void PlayButtonClick();
    void PlayHitSound();
    void PlaytypeSound();
    void PlayerDeathSound();
    void PauseMusicForCutScene(bool isPause);

    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

    static void describe(engine::Describe<SoundController>& d);

private:
    void playMusic(const engine::AudioClipRef& clip, float volume);
    bool m_first = false;
};

} // namespace game
