/*
 * Plays generated clips through a world's audio system and reads the outcome from its mixer and
 * from a recording device. The world steps 0.02 s at a time and the steps move the sound on, so
 * the tests reach a clip's end by counting them. The last test loads clips from files without a
 * world; it sets the library's root, which outlives a test and is therefore cleared again.
 */
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/Wav.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

// One channel at 48000 samples a second: 0.1 s gives 4800 samples, all of the same value.
AudioClipPtr constant(const char* name, double seconds, float value = 0.5f) {
    return AudioClip::fromSamples(name, 48000, 1, std::vector<float>(std::size_t(seconds * 48000), value));
}

struct AudioWorld : ::testing::Test {
    TestWorld world{0.02f};
    RecordingAudioDevice* rec = nullptr;
    void SetUp() override {
        Log::setEchoToStderr(false);
        auto device = std::make_unique<RecordingAudioDevice>(48000);
        // The audio system takes ownership of the device, so the plain pointer is fetched before
        // the move and is good only while the system keeps that device.
        rec = device.get();
        world.system<AudioSystem>().setDevice(std::move(device));
    }
    void TearDown() override { Log::setEchoToStderr(true); }
    AudioMixer& mixer() { return world.system<AudioSystem>().mixer(); }
};

} // namespace

TEST_F(AudioWorld, SourcesAddedInCodePlayMusicAndOneShotsAtTheSourceVolume) {
    SceneObject& o = world.createObject("Sound");
    auto& music = o.addComponent<AudioSource>();
    auto& hits = o.addComponent<AudioSource>();
    music.clip = constant("menu", 10);
    music.volume = 0.6f;
    music.play();
    music.playOneShot(constant("click", 0.1));
    hits.playOneShot(constant("hit", 0.3));
    auto shots = rec->eventsOf(AudioEventKind::OneShot);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FLOAT_EQ(shots[0].volume, 0.6f);
    EXPECT_FLOAT_EQ(shots[1].volume, 1.0f);

    // Audio goes on in real time while the game's time scale is 0.
    world.time().setTimeScale(0);
    // 14 steps come to 0.28 s, short of the 0.3 s shot; two more make 0.32 s and end it.
    world.step(14); // each frame opens with the time since the previous one
    EXPECT_TRUE(hits.isPlaying());
    world.step(2);
    EXPECT_FALSE(hits.isPlaying());
    EXPECT_TRUE(music.isPlaying());
    EXPECT_NEAR(music.time(), 0.32, 1.01 / 48000); // frame times are floats

    // Stopped when disabled; gone from the mixer when destroyed.
    music.setEnabled(false);
    EXPECT_FALSE(music.isPlaying());
    std::size_t before = mixer().sourceCount();
    world.destroy(o);
    world.step();
    // Both sources sat on the one object, so two leave the mixer with it.
    EXPECT_EQ(mixer().sourceCount(), before - 2);
}

TEST_F(AudioWorld, DisabledOrInactiveSourcesRefuseToPlay) {
    SceneObject& o = world.createObject("Quiet");
    o.setActive(false);
    auto& s = o.addComponent<AudioSource>();
    s.clip = constant("x", 1);
    LogCapture log;
    s.play();
    s.playOneShot(constant("y", 1));
    EXPECT_FALSE(s.isPlaying());
    // One warning for the refused clip and one for the refused shot.
    EXPECT_EQ(log.count(LogLevel::Warning), 2);
    // Activation with play-on-awake starts the clip.
    o.setActive(true);
    EXPECT_TRUE(s.isPlaying());
}

TEST_F(AudioWorld, PositionsFollowTransformsAndTheListener) {
    SceneObject& ears = world.createObject("Camera");
    ears.addComponent<AudioListener>();
    SceneObject& gun = world.createObject("Gun");
    gun.transform().setPosition({0, 0, 6});
    auto& s = gun.addComponent<AudioSource>();
    s.spatialBlend = 1;
    s.rolloffMode = RolloffMode::Linear;
    s.minDistance = 1;
    s.maxDistance = 11;
    s.clip = constant("loop", 1);
    s.loop = true;
    s.play();
    float left, right;
    mixer().gains(*s.mixerSource(), 1, left, right);
    // Linear rolloff from 1 to 11 at distance 6 gives (11 - 6) / (11 - 1) = 0.5. The test has not
    // stepped the world yet, so the source has its place from play() on.
    EXPECT_NEAR(left, 0.5f, 1e-6f);

    // A distance of 0.5 is inside the minimum and gives full gain; the gun then moves off to
    // distance 6, where the gain is 0.5 again.
    ears.transform().setPosition({0, 0, 5.5f});
    world.step();
    mixer().gains(*s.mixerSource(), 1, left, right);
    EXPECT_NEAR(left, 1.0f, 1e-6f);
    gun.transform().setPosition({0, 0, 11.5f});
    world.step();
    mixer().gains(*s.mixerSource(), 1, left, right);
    EXPECT_NEAR(left, 0.5f, 1e-6f);
    // With the listener gone the last place heard from stays.
    world.destroy(ears);
    world.step(2);
    EXPECT_EQ(mixer().listenerPosition(), Vector3(0, 0, 5.5f));
}

TEST_F(AudioWorld, ClipAtPointRemovesItselfWhenDone) {
    // Kept as an id and looked up anew each time, since the source disappears on its own.
    auto id = world.system<AudioSystem>().playClipAtPoint(constant("die", 0.1), {3, 0, 0}, 1);
    ASSERT_NE(mixer().find(id), nullptr);
    EXPECT_EQ(mixer().find(id)->spatialBlend(), 1.0f);
    world.step(6);
    EXPECT_EQ(mixer().find(id), nullptr);
    EXPECT_EQ(rec->eventsOf(AudioEventKind::End).size(), 1u);
}

TEST(AudioClipLibrary, LoadsOnceByPathAndRefusesPathsOutsideTheRoot) {
    Log::setEchoToStderr(false);
    auto root = std::filesystem::path(FIELDOPS_BINARY_DIR) / "test-output" / "clips";
    std::filesystem::create_directories(root / "sounds");
    ASSERT_TRUE(writeWavFile(root / "sounds" / "a.wav", *constant("a", 0.01), WavFormat::Pcm16, nullptr));
    AudioClipLibrary::setRoot(root);
    auto a = AudioClipLibrary::load("sounds/a.wav");
    ASSERT_TRUE(a);
    EXPECT_EQ(AudioClipLibrary::load("sounds/a.wav"), a);

    LogCapture log;
    std::string error;
    // The first path leads back to the very file written above, yet it is refused for its form.
    for (const char* bad : {"../clips/sounds/a.wav", "/etc/passwd", "sounds/../../x.wav", ""}) {
        EXPECT_FALSE(AudioClipLibrary::load(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_FALSE(AudioClipLibrary::load("sounds/missing.wav", &error));
    EXPECT_NE(error.find("not found"), std::string::npos);
    AudioClipLibrary::load("sounds/missing.wav");
    // Four refused paths and the missing file make five; loading the missing one a second time
    // adds none.
    EXPECT_EQ(log.count(LogLevel::Error), 5); // once per path
    AudioClipLibrary::setRoot({});
    Log::setEchoToStderr(true);
}
