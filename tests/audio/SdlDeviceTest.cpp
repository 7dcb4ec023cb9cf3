/*
 * Checks the buffering between mixing and playback: first FrameQueue alone, pushed and pulled by
 * hand, then an SdlAudioDevice fed by an AudioMixer.
 */
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/FrameQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace engine;

TEST(FrameQueue, KeepsOrderDropsOldestWhenFullAndWaitsAfterRunningDry) {
    // Room for 8 frames, of which 4 must build up before a starved queue gives sound again.
    FrameQueue q(8, 4);
    // The right sample is the negated left, so swapped channels or a half-frame slip would show.
    auto frames = [](float first, int n) {
        std::vector<float> v;
        for (int i = 0; i < n; ++i)
            v.insert(v.end(), {first + float(i), -(first + float(i))});
        return v;
    };
    std::vector<float> out(2 * 6, 99.0f);
    q.push(frames(1, 3));
    EXPECT_EQ(q.pull(out.data(), 2), 0u); // 3 < 4 built up: still silent
    EXPECT_EQ(out[0], 0.0f);
    q.push(frames(4, 1));
    EXPECT_EQ(q.pull(out.data(), 6), 4u); // short: the rest is silence, and it starves again
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), frames(1, 4));
    EXPECT_EQ(out[8], 0.0f);
    EXPECT_EQ(out[11], 0.0f);
    EXPECT_TRUE(q.starved());

    q.push(frames(10, 11)); // three more than fit: 10, 11, 12 are dropped
    EXPECT_EQ(q.size(), 8u);
    // 8 frames waiting is at least 4, so the starved state ends by itself.
    EXPECT_EQ(q.pull(out.data(), 2), 2u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), frames(13, 2));
}

// SDL's dummy driver stands in for a sound card.
TEST(SdlAudioDevice, OpensAndTakesMixedBlocks) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    auto device = SdlAudioDevice::open(44100, &error);
    if (!device) GTEST_SKIP() << error;
    EXPECT_EQ(device->sampleRate(), 44100);
    // Taken before the move: the mixer then owns the device, which stays at the same address.
    SdlAudioDevice& d = *device;
    AudioMixer mixer(std::move(device));
    EXPECT_EQ(mixer.sampleRate(), 44100);
    auto id = mixer.createSource();
    mixer.find(id)->setClip(AudioClip::fromSamples("dc", 44100, 1, std::vector<float>(44100, 0.25f)));
    mixer.find(id)->play();
    mixer.advance(3.0); // more than the queue holds
    // 3 s is 132300 frames, of which at most half a second, 22050, may stay queued.
    EXPECT_LE(d.queuedFrames(), std::size_t(44100 / 2));
    EXPECT_GT(d.queuedFrames(), 0u);
}
