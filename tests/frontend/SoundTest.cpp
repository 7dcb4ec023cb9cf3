// The music and sound switches over the recorded audio device.
#include "FrontendFixture.h"

#include "engine/audio/AudioSource.h"
#include "engine/ui/Image.h"
#include "game/frontend/MainUIController.h"
#include "game/frontend/SoundController.h"
#include "game/frontend/SoundManager.h"

using namespace engine;
using namespace game;
using frontend_test::FrontendTest;

namespace {

AudioClipRef clip(const char* name, float seconds) {
    return AudioClipRef(
        AudioClip::fromSamples(name, 48000, 1, std::vector<float>(size_t(48000 * seconds), 0.25f)));
}

struct SoundTest : FrontendTest {
    // EXPECT is used because ASSERT returns without a value, which a function returning a
    // reference cannot do. The controller must already exist, so tests call launchToMenu() first.
    SoundController& sound() {
        SoundController* s = SoundController::Instance();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // Gives the controller clips with known names and lengths, so that recorded events can be
    // matched by name. It replaces what the launch set up and therefore comes after it.
    void giveClips() {
        SoundController& s = sound();
        s.buttonClickClip = clip("click", 0.05f);
        s.mainMenuBg = clip("menu", 2);
        s.inGameBg = clip("level", 2);
        s.HitSound = clip("hit", 0.1f);
        s.typeSound = clip("type", 0.1f);
    }
    // Keeps the order in which the events were recorded, so one comparison checks how often a clip
    // played, in which order and how loudly.
    std::vector<float> volumesOf(AudioEventKind kind, const std::string& name) {
        std::vector<float> v;
        for (auto& e : audio->events())
            if (e.kind == kind && e.clip == name) v.push_back(e.volume);
        return v;
    }
};

} // namespace

TEST_F(SoundTest, SwitchesReadZeroAsOnAndAbsentAsOn) {
    EXPECT_TRUE(SoundManager::isMusicOn());
    EXPECT_TRUE(SoundManager::isSoundOn());
    // Not just 1 but any value other than zero means off, negative ones included.
    for (int off : {1, -1, 7}) {
        SoundManager::setMusic(off);
        SoundManager::setSound(off);
        EXPECT_FALSE(SoundManager::isMusicOn()) << off;
        EXPECT_FALSE(SoundManager::isSoundOn()) << off;
    }
    SoundManager::setMusic(0);
    EXPECT_TRUE(SoundManager::isMusicOn());
}

TEST_F(SoundTest, AClickPlaysAtTheVolumeOfTheMusicPlaying) {
    launchToMenu();
    giveClips();
    sound().PlayMainMenuMusic();
    sound().PlayButtonClick();
    world->step();
    EXPECT_EQ(volumesOf(AudioEventKind::OneShot, "click"), std::vector<float>{0.6f});
    EXPECT_EQ(volumesOf(AudioEventKind::Play, "menu"), std::vector<float>{0.6f});
    // The level music raises the click from 0.6 to 1.0. The events are not cleared in between, so
    // the last comparison expects the earlier click as well as the new one.
    sound().PlayInGameMusic();
    world->step();
    sound().PlayButtonClick();
    world->step();
    EXPECT_EQ(volumesOf(AudioEventKind::OneShot, "click"), (std::vector<float>{0.6f, 1.0f}));
}

TEST_F(SoundTest, MusicOffPlaysNoMusicAndSoundOffNoEffects) {
    launchToMenu();
    giveClips();
    SoundManager::setMusic(1);
    // The launch has already started music. Stopping it and dropping its events leaves only what
    // the calls below cause.
    sound().StopMusic();
    audio->clearEvents();
    sound().PlayMainMenuMusic();
    sound().PlayInGameMusic();
    sound().PlayButtonClick();
    world->step();
    EXPECT_TRUE(volumesOf(AudioEventKind::Play, "menu").empty());
    EXPECT_TRUE(volumesOf(AudioEventKind::Play, "level").empty());
    EXPECT_EQ(volumesOf(AudioEventKind::OneShot, "click").size(), 1u); // clicks still play

    // The music switch left clicks alone; this one has to silence them along with the other
    // effects.
    SoundManager::setSound(1);
    audio->clearEvents();
    sound().PlayButtonClick();
    sound().PlayHitSound();
    sound().PlaytypeSound();
    sound().PlayerDeathSound();
    world->step();
    EXPECT_TRUE(audio->eventsOf(AudioEventKind::OneShot).empty());
}

TEST_F(SoundTest, TheTypeSoundWaitsForThePreviousOneToEnd) {
    launchToMenu();
    giveClips();
    audio->clearEvents();
    for (int i = 0; i < 12; ++i) { // 0.2 s of tallies, a call each frame, with a 0.1 s sound
        sound().PlaytypeSound();
        world->step();
    }
    // Twelve frames make 0.2 s, so a 0.1 s sound covers six of them: it can start on the first
    // call and once more halfway. Without the wait, 12 plays would be recorded.
    size_t played = volumesOf(AudioEventKind::OneShot, "type").size();
    EXPECT_GE(played, 1u);
    EXPECT_LE(played, 2u);
}

TEST_F(SoundTest, TheMenuSwitchesStoreTheirStateAndShowItWhenTheMenuOpens) {
    launchToMenu();
    giveClips();
    auto* menu = world->findFirst<MainUIController>();
    ASSERT_TRUE(click("Canvas/TopBar/MusicButton"));
    // The stored value is inverted against what the player reads: 1 is off and 0 is on.
    EXPECT_EQ(prefs().getInt("music"), 1);
    EXPECT_FALSE(sound().musicAudioSource->isPlaying());
    EXPECT_EQ(menu->Music->sprite.path, "sprites/icons/music_off.png");
    ASSERT_TRUE(click("Canvas/TopBar/SoundButton"));
    EXPECT_EQ(prefs().getInt("sound"), 1);
    // Reopened, the menu shows what was saved.
    ASSERT_TRUE(world->loadSceneNow("MainMenuUI"));
    world->step(2);
    // Loading the scene again builds a new menu, so the controller has to be looked up afresh
    // before its icons are read.
    menu = world->findFirst<MainUIController>();
    EXPECT_EQ(menu->Music->sprite.path, "sprites/icons/music_off.png");
    EXPECT_EQ(menu->Sound->sprite.path, "sprites/icons/sound_off.png");
    ASSERT_TRUE(click("Canvas/TopBar/MusicButton"));
    EXPECT_EQ(prefs().getInt("music"), 0);
    EXPECT_TRUE(sound().musicAudioSource->isPlaying());
    EXPECT_EQ(menu->Music->sprite.path, "sprites/icons/music_on.png");
}

// giveClips() is left out on purpose here, so the events carry the names of the game's own sound
// files.
TEST_F(SoundTest, TheShippedMenuPlaysItsMusicLoopAndClicks) {
    launchToMenu();
    EXPECT_EQ(eventsOf(AudioEventKind::Play, "music_menu.wav"), 1u); // once, though asked twice
    EXPECT_TRUE(sound().musicAudioSource->loop);
    // Drops the events of the launch, so the count after the click covers that click alone.
    audio->clearEvents();
    ASSERT_TRUE(click("Canvas/MainMenuScreen/PlayButton"));
    EXPECT_EQ(eventsOf(AudioEventKind::OneShot, "ui_click.wav"), 1u);
}
