/*
 * Plays menu music, level music and interface sounds through three audio sources that onCreate
 * sets up on the object. A play method first asks SoundManager for the music or sound switch, then
 * does nothing if its source or clip is missing. The switches gate the start of a sound, so music
 * already playing goes on until StopMusic. Music requests meet in playMusic, which decides between
 * starting a loop and letting the current one run.
 */
#include "game/frontend/SoundController.h"

#include "engine/scene/World.h"
#include "game/frontend/SoundManager.h"
#include "game/progression/PersistentService.h"

namespace game {

namespace {
// Filled and cleared through registerService and unregisterService; Instance() resolves through
// it.
engine::Ref<SoundController> g_instance;
// Both loops share one source, so each request passes its own volume.
constexpr float kMenuMusicVolume = 0.6f;
constexpr float kLevelMusicVolume = 1.0f;
} // namespace

bool SoundController::isCreated = false;

SoundController* SoundController::Instance() {
    return findService(g_instance);
}

void SoundController::playMusic(const engine::AudioClipRef& clip, float volume) {
    engine::AudioSource* source = musicAudioSource.get();
    // Checked before the volume is touched, so a missing clip leaves the current music as it is.
    if (!source || !clip) return;
    source->volume = volume;
    // The same loop asked for again (the menu reloaded) carries on rather than starting over.
    // (Fields reach the mixer every frame, so the new volume applies.)
    if (source->isPlaying() && source->clip.clip == clip.clip) return;
    source->clip = clip;
    source->loop = true;
    source->play();
}

void SoundController::PlayMainMenuMusic() {
    if (SoundManager::isMusicOn()) playMusic(mainMenuBg, kMenuMusicVolume);
}

void SoundController::PlayInGameMusic() {
    if (SoundManager::isMusicOn() && musicAudioSource) playMusic(inGameBg, kLevelMusicVolume);
}

void SoundController::StopMusic() {
    if (auto* s = musicAudioSource.get()) s->stop();
}

// Clicks follow the sound switch although they share the music source.
void SoundController::PlayButtonClick() {
    if (!SoundManager::isSoundOn()) return;
    if (auto* s = musicAudioSource.get(); s && buttonClickClip) s->playOneShot(buttonClickClip);
}

void SoundController::PlayHitSound() {
    if (!SoundManager::isSoundOn()) return;
    if (auto* s = hitSoundSource.get(); s && HitSound) s->playOneShot(HitSound);
}

void SoundController::PlaytypeSound() {
    if (!SoundManager::isSoundOn()) return;
    auto* s = typeSoundSource.get();
    // A request made while the last typing sound still runs is dropped, so fast typing does not
    // pile up sounds.
    if (!s || !typeSound || s->isPlaying()) return;
    s->playOneShot(typeSound);
}

void SoundController::PlayerDeathSound() {
    if (!SoundManager::isSoundOn()) return;
    if (auto* s = hitSoundSource.get(); s && playerHitByEnemy) s->playOneShot(playerHitByEnemy);
}

void SoundController::PauseMusicForCutScene(bool isPause) {
    auto* s = hitSoundSource.get();
    if (!s) return;
    if (isPause)
        s->pause();
    else
        s->unpause();
}

void SoundController::onCreate() {
    registerService(*this, isCreated, m_first, g_instance);
    // Looked up before the two extra sources are added, otherwise the search could return one of
    // those as the music source.
    engine::AudioSource* own = getComponent<engine::AudioSource>();
    if (!own) own = &object().addComponent<engine::AudioSource>();
    musicAudioSource = own;
    for (auto* slot : {&hitSoundSource, &typeSoundSource}) {
        auto& added = object().addComponent<engine::AudioSource>();
        // Applies to the added sources; a source the object already had keeps its own settings.
        added.playOnAwake = false;
        *slot = &added;
    }
}

void SoundController::onStart() {
    // An instance whose m_first is still false after registration starts no music.
    if (m_first) PlayMainMenuMusic();
}

void SoundController::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_instance);
}

void SoundController::describe(engine::Describe<SoundController>& d) {
    using S = SoundController;
    d.field("playerDeathClip", &S::playerDeathClip)
        .field("buttonClickClip", &S::buttonClickClip)
        .field("mainMenuBg", &S::mainMenuBg)
        .field("inGameBg", &S::inGameBg)
        .field("playerHitByEnemy", &S::playerHitByEnemy)
        .field("HitSound", &S::HitSound)
        .field("typeSound", &S::typeSound)
        .op("PlayMainMenuMusic", &S::PlayMainMenuMusic)
        .op("PlayInGameMusic", &S::PlayInGameMusic)
        .op("StopMusic", &S::StopMusic)
        .op("PlayButtonClick", &S::PlayButtonClick)
        .op("PlayHitSound", &S::PlayHitSound)
        .op("PlaytypeSound", &S::PlaytypeSound)
        .op("PlayerDeathSound", &S::PlayerDeathSound)
        .op("PauseMusicForCutScene", &S::PauseMusicForCutScene);
}

FIELDOPS_COMPONENT(SoundController);

} // namespace game
