/*
 * Drives AudioMixer in simulated time: a test makes a source, gives it a clip, starts it, calls
 * advance() with a number of seconds and reads back the source's state. Most tests mix into a
 * recording device, so a run can be checked through the events it logged and through the samples
 * it received. Clips hold one constant value, which makes an output sample the sum of value times
 * gain over the sounds playing. Durations are picked to stop just before and just after an event,
 * and no test waits on the wall clock.
 */
#include "engine/audio/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

// A clip holding one value, so the mixed output level reads off the gain directly.
AudioClipPtr constant(const char* name, double seconds, float value = 0.5f, int rate = 48000,
                      int channels = 1) {
    // Rounded rather than cut off, so a product landing a hair below a whole number does not lose
    // a frame: 0.5 s at 48000 is 24000 frames.
    std::size_t frames = std::size_t(std::llround(seconds * rate));
    return AudioClip::fromSamples(name, rate, channels,
                                  std::vector<float>(frames * std::size_t(channels), value));
}

// The mixer owns the device, so rec() asks the mixer for it and casts it back to its real type.
// source() can dereference find() at once because the id was created in the same expression.
struct Recorded {
    AudioMixer mixer{std::make_unique<RecordingAudioDevice>(48000, true)};
    RecordingAudioDevice& rec() { return *mixer.deviceAs<RecordingAudioDevice>(); }
    MixerSource& source() { return *mixer.find(mixer.createSource()); }
};

} // namespace

TEST(Mixer, IsPlayingWhileTheClipOrAnyOneShotSounds) {
    Recorded r;
    MixerSource& s = r.source();
    s.setClip(constant("music", 0.5));
    s.play();
    s.playOneShot(constant("click", 1.0));
    EXPECT_TRUE(s.isPlaying());
    r.mixer.advance(0.6);
    // The clip ended at 0.5 s; the one-shot still sounds.
    auto ends = r.rec().eventsOf(AudioEventKind::End);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].clip, "music");
    // The event carries the moment the clip ran out, to within one frame, and not the 0.6 s at
    // which the advance finished.
    EXPECT_NEAR(ends[0].time, 0.5, 1.0 / 48000);
    EXPECT_TRUE(s.isPlaying());
    // The clip's position returns to 0 when it ends, even though the one-shot keeps the source
    // playing.
    EXPECT_EQ(s.time(), 0.0);
    // 0.6 + 0.39 = 0.99 s is just short of the click's end; the next 0.02 s passes it.
    r.mixer.advance(0.39);
    EXPECT_TRUE(s.isPlaying());
    r.mixer.advance(0.02);
    EXPECT_FALSE(s.isPlaying());
    ASSERT_EQ(r.rec().eventsOf(AudioEventKind::End).size(), 2u);
    EXPECT_NEAR(r.rec().eventsOf(AudioEventKind::End)[1].time, 1.0, 1.0 / 48000);

    // A one-shot alone, paused, resumed, and stopped with the source.
    s.playOneShot(constant("hit", 1.0));
    EXPECT_TRUE(s.isPlaying());
    // Pausing makes isPlaying() false without dropping the one-shot, so isPaused() is what tells a
    // held source from a finished one.
    s.pause();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(s.isPaused());
    s.unpause();
    EXPECT_TRUE(s.isPlaying());
    s.stop();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.activeOneShots(), 0u);
    // A sound cut short is logged as Stop under its own clip name, while one that runs out is
    // logged as End.
    EXPECT_EQ(r.rec().eventsOf(AudioEventKind::Stop).back().clip, "hit");
}

TEST(Mixer, OneShotPlaysAtTheSourceVolumeTimesItsScale) {
    Recorded r;
    MixerSource& s = r.source();
    s.setVolume(0.6f);
    s.setClip(constant("menu", 10.0));
    s.play();
    s.playOneShot(constant("click", 0.1, 0.5f));
    s.playOneShot(constant("soft", 0.1, 0.5f), 0.5f);
    auto shots = r.rec().eventsOf(AudioEventKind::OneShot);
    ASSERT_EQ(shots.size(), 2u);
    // The logged volume is source volume times scale: 0.6 * 1 for the first shot and 0.6 * 0.5 =
    // 0.3 for the second.
    EXPECT_FLOAT_EQ(shots[0].volume, 0.6f);
    EXPECT_FLOAT_EQ(shots[1].volume, 0.3f);
    // Mixed level: music 0.5 * 0.6 + click 0.5 * 0.6 + soft 0.5 * 0.3, clamped at 1.
    r.mixer.advance(0.05);
    EXPECT_NEAR(r.rec().samples()[1000], 0.3f + 0.3f + 0.15f, 1e-5f);
    // The one-shot follows the source's volume as it changes.
    s.setVolume(1.0f);
    r.rec().resetPeak();
    r.mixer.advance(0.02);
    // At 0.07 s both 0.1 s shots still sound, giving 0.5 + 0.5 + 0.25 = 1.25, held at 1. Had the
    // shots kept their starting volume, the sum would be 0.5 + 0.3 + 0.15 = 0.95 and the check
    // would fail.
    EXPECT_NEAR(r.rec().samples().back(), 1.0f, 1e-5f);
}

TEST(Mixer, RolloffValues) {
    struct Case {
        RolloffMode mode;
        float distance, min, max, gain;
    };
    // Logarithmic gain is min / distance, so 20 / 40 = 0.5, and a minimum of 0 gives silence.
    // Linear gain is (max - distance) / (max - min), so (11 - 8.5) / 10 = 0.25. With max below min
    // there is no slope to divide by: 3 lies within the minimum of 5 and gets 1, 6 lies beyond it
    // and gets 0. A NaN distance gives 0, so it cannot spread into the mix.
    const Case cases[] = {
        {RolloffMode::Logarithmic, 0, 1, 500, 1},
        {RolloffMode::Logarithmic, 1, 1, 500, 1},
        {RolloffMode::Logarithmic, 2, 1, 500, 0.5f},
        {RolloffMode::Logarithmic, 10, 1, 500, 0.1f},
        {RolloffMode::Logarithmic, 40, 20, 500, 0.5f},
        {RolloffMode::Logarithmic, 500, 1, 500, 0.002f},
        {RolloffMode::Logarithmic, 5000, 1, 500, 0.002f}, // held beyond the maximum distance
        {RolloffMode::Logarithmic, 5, 0, 500, 0},
        {RolloffMode::Linear, 0.5f, 1, 11, 1},
        {RolloffMode::Linear, 1, 1, 11, 1},
        {RolloffMode::Linear, 6, 1, 11, 0.5f},
        {RolloffMode::Linear, 8.5f, 1, 11, 0.25f},
        {RolloffMode::Linear, 11, 1, 11, 0},
        {RolloffMode::Linear, 50, 1, 11, 0},
        {RolloffMode::Linear, 3, 5, 2, 1}, // max below min
        {RolloffMode::Linear, 6, 5, 2, 0},
        {RolloffMode::Linear, NAN, 1, 11, 0},
    };
    for (auto& c : cases)
        EXPECT_NEAR(rolloffGain(c.mode, c.distance, c.min, c.max), c.gain, 1e-6f)
            << int(c.mode) << " at " << c.distance << " [" << c.min << ", " << c.max << "]";
}

TEST(Mixer, SpatialBlendMixesDistanceAndPan) {
    Recorded r;
    MixerSource& s = r.source();
    s.setClip(constant("gun", 1.0, 0.5f));
    s.setSpatialBlend(0.25f);
    s.setRolloff(RolloffMode::Linear);
    s.setMinDistance(1);
    s.setMaxDistance(11);
    s.setPosition({0, 0, 6}); // straight ahead, half way: attenuation 0.5
    float left, right;
    r.mixer.gains(s, 1, left, right);
    // The flat share of 0.75 keeps full gain and the positional share of 0.25 is attenuated by
    // half: 0.75 + 0.125 = 0.875.
    EXPECT_NEAR(left, 0.75f + 0.25f * 0.5f, 1e-6f);
    EXPECT_NEAR(right, left, 1e-6f);

    // Fully positional, to the listener's right: the left side falls off.
    s.setSpatialBlend(1);
    // The distance is still 6, so the attenuation stays 0.5 and only the pan changes.
    s.setPosition({6, 0, 0});
    r.mixer.gains(s, 1, left, right);
    EXPECT_NEAR(right, 0.5f, 1e-6f);
    EXPECT_NEAR(left, 0.0f, 1e-6f);
    // Turning the listener to face it centres it.
    r.mixer.setListener({0, 0, 0}, Quaternion::euler(0, 90, 0));
    // A yaw of 90 degrees turns forward from +z to +x, which puts the source straight ahead again.
    r.mixer.gains(s, 1, left, right);
    EXPECT_NEAR(left, 0.5f, 1e-5f);
    EXPECT_NEAR(right, 0.5f, 1e-5f);

    // What reaches the device carries the same gains, and the master volume.
    r.mixer.setMasterVolume(0.5f);
    s.play();
    r.mixer.advance(0.1);
    const auto& out = r.rec().samples();
    // Samples are interleaved, so the last two are the left and right of the final frame. Clip 0.5
    // * attenuation 0.5 * master 0.5 = 0.125.
    EXPECT_NEAR(out[out.size() - 2], 0.5f * 0.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(out[out.size() - 1], 0.5f * 0.5f * 0.5f, 1e-5f);
    s.setMute(true);
    r.mixer.advance(0.1);
    EXPECT_EQ(r.rec().samples().back(), 0.0f);
    EXPECT_TRUE(s.isPlaying()); // muted still plays
}

TEST(Mixer, PauseAndUnpauseKeepThePlayPosition) {
    Recorded r;
    MixerSource& s = r.source();
    s.setClip(constant("line", 1.0));
    s.play();
    r.mixer.advance(0.3);
    EXPECT_NEAR(s.time(), 0.3, 1e-6);
    s.pause();
    r.mixer.advance(5.0);
    EXPECT_NEAR(s.time(), 0.3, 1e-6);
    EXPECT_FALSE(s.isPlaying());
    s.unpause();
    r.mixer.advance(0.69);
    EXPECT_TRUE(s.isPlaying());
    r.mixer.advance(0.02);
    EXPECT_FALSE(s.isPlaying());
    auto ends = r.rec().eventsOf(AudioEventKind::End);
    ASSERT_EQ(ends.size(), 1u);
    // Event times are mixer time, which runs on through a source's pause: 1 s of clip plus 5 s
    // paused.
    EXPECT_NEAR(ends[0].time, 6.0, 1.0 / 48000);

    // The global pause holds every source while time goes on.
    s.play();
    r.mixer.setPaused(true);
    double before = r.mixer.time();
    // Twice the clip's length, so a source that was not held would have ended.
    r.mixer.advance(2.0);
    EXPECT_NEAR(r.mixer.time() - before, 2.0, 1e-6);
    EXPECT_EQ(s.time(), 0.0);
    EXPECT_EQ(r.rec().samples().back(), 0.0f);
    r.mixer.setPaused(false);
    r.mixer.advance(0.5);
    EXPECT_NEAR(s.time(), 0.5, 1e-6);
}

TEST(Mixer, SilentDeviceKeepsTheSameTimingAsMixing) {
    auto script = [](AudioMixer& m) {
        std::vector<double> trace;
        auto a = m.createSource(), b = m.createSource();
        // An odd rate, two channels and a pitch of 1.37 make the read position advance by a
        // fraction of a clip frame per output frame.
        auto clip = constant("a", 0.37, 0.2f, 22050, 2);
        m.find(a)->setClip(clip);
        m.find(a)->setPitch(1.37f);
        m.find(a)->setLoop(true);
        m.find(a)->play();
        m.find(b)->setClip(constant("b", 0.25, 0.2f, 44100));
        m.find(b)->setPitch(0.8f);
        m.find(b)->setSpatialBlend(1);
        m.find(b)->setPosition({1000, 0, 0}); // silent by distance, still timed
        m.find(b)->play();
        for (int frame = 0; frame < 120; ++frame) {
            // The clip on b lasts 0.25 / 0.8, about 0.31 s, and is over by now (about 0.53 s), so
            // the one-shot alone makes b play again.
            if (frame == 30) m.find(b)->playOneShot(clip, 0.5f);
            if (frame == 50) m.find(a)->pause();
            if (frame == 70) m.find(a)->unpause();
            // Steps cycle through about 16.7, 17.7 and 18.7 ms, so the block edges keep shifting
            // against the clip edges.
            m.advance(1.0 / 60 + (frame % 3) * 0.001);
            trace.push_back(m.find(a)->time());
            trace.push_back(m.find(b)->time());
            trace.push_back(m.find(b)->isPlaying());
        }
        return trace;
    };
    AudioMixer silent(std::make_unique<SilentAudioDevice>(48000));
    AudioMixer mixing(std::make_unique<RecordingAudioDevice>(48000));
    // Compared exactly, with no tolerance: a device that skips mixing must still move positions by
    // the same arithmetic, or game logic would depend on the device.
    EXPECT_EQ(script(silent), script(mixing));
}

TEST(Mixer, ResamplesAndLoopsInClipTime) {
    Recorded r;
    MixerSource& s = r.source();
    s.setClip(constant("slow", 1.0, 0.5f, 22050));
    s.setPitch(2);
    s.play();
    r.mixer.advance(0.49);
    EXPECT_TRUE(s.isPlaying());
    // time() is in clip seconds, so 0.49 s at pitch 2 reads 0.98 and the clip ends after 0.5 s.
    EXPECT_NEAR(s.time(), 0.98, 1e-4);
    r.mixer.advance(0.02);
    EXPECT_FALSE(s.isPlaying());

    s.setPitch(1);
    s.setLoop(true);
    s.play();
    r.mixer.advance(2.25);
    EXPECT_TRUE(s.isPlaying());
    // 2.25 s crosses the end of the 1 s clip twice within one advance and keeps the remainder.
    EXPECT_NEAR(s.time(), 0.25, 1e-4);
    s.setTime(0.9);
    r.mixer.advance(0.2);
    EXPECT_NEAR(s.time(), 0.1, 1e-4);
    // The one End is from the first, unlooped run; wrapping around logs none.
    EXPECT_TRUE(r.rec().eventsOf(AudioEventKind::End).size() == 1u);
}

TEST(Mixer, SourcesAreHandlesAndBadValuesAreRefused) {
    Recorded r;
    SourceId a = r.mixer.createSource();
    r.mixer.find(a)->setClip(constant("x", 1.0));
    r.mixer.find(a)->play();
    r.mixer.destroySource(a);
    EXPECT_EQ(r.mixer.find(a), nullptr);
    EXPECT_EQ(r.rec().events().back().kind, AudioEventKind::Stop);
    r.mixer.destroySource(a); // stale: ignored
    SourceId b = r.mixer.createSource();
    // The slot is reused, yet the old id still finds nothing, so an id must differ by more than
    // its index.
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(r.mixer.find(a), nullptr);
    EXPECT_NE(r.mixer.find(b), nullptr);

    MixerSource& s = *r.mixer.find(b);
    s.setVolume(NAN);
    EXPECT_EQ(s.volume(), 1.0f);
    s.setVolume(4);
    EXPECT_EQ(s.volume(), 1.0f);
    s.setPitch(-2);
    EXPECT_EQ(s.pitch(), 0.0f);
    s.setPitch(INFINITY);
    // Finite values are clamped to 0..3, but infinity is ignored: the pitch stays at the 0 set by
    // -2 and does not become 3.
    EXPECT_EQ(s.pitch(), 0.0f);
    s.setPitch(10);
    EXPECT_EQ(s.pitch(), 3.0f);
    s.setPosition({NAN, 0, 0});
    EXPECT_EQ(s.position().x, 0.0f);
    s.play(); // no clip: nothing
    EXPECT_FALSE(s.isPlaying());
    r.mixer.advance(NAN);
    r.mixer.advance(-1);
    EXPECT_EQ(r.mixer.time(), 0.0);

    // A temporary source goes away once it has played.
    SourceId t = r.mixer.createTemporarySource();
    r.mixer.find(t)->setClip(constant("boom", 0.1));
    r.mixer.find(t)->play();
    r.mixer.advance(0.05);
    EXPECT_NE(r.mixer.find(t), nullptr);
    r.mixer.advance(0.1);
    EXPECT_EQ(r.mixer.find(t), nullptr);
    EXPECT_EQ(r.mixer.sourceCount(), 1u);
}

TEST(Mixer, TooManyOneShotsReplaceTheOldest) {
    Recorded r;
    MixerSource& s = r.source();
    // Runs one past the limit without advancing, so the shots are told apart by starting order
    // alone.
    for (std::size_t i = 0; i <= MixerSource::kMaxOneShots; ++i)
        s.playOneShot(constant(("shot" + std::to_string(i)).c_str(), 1.0));
    EXPECT_EQ(s.activeOneShots(), MixerSource::kMaxOneShots);
    auto stops = r.rec().eventsOf(AudioEventKind::Stop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].clip, "shot0");
}
