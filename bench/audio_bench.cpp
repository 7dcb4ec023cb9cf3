// Mixing cost: one second of 48 kHz stereo output with 32 sounding voices, advanced in 60 Hz
// frames as the game does.
#include "engine/audio/AudioMixer.h"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {

// Takes mixed blocks and throws them away, so only mixing is measured.
class DiscardDevice final : public AudioDevice {
public:
    int sampleRate() const override { return 48000; }
    void submit(std::span<const float> stereo) override { benchmark::DoNotOptimize(stereo.data()); }
};

AudioClipPtr noiseClip(int rate, int channels, double seconds) {
    std::vector<float> s(std::size_t(rate * seconds) * std::size_t(channels));
    std::uint32_t x = 12345;
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = float(x >> 8) / float(1 << 24) * 2 - 1;
    }
    return AudioClip::fromSamples("noise", rate, channels, std::move(s));
}

void setUp(AudioMixer& mixer, int voices, bool spatial) {
    auto mono = noiseClip(22050, 1, 2.0);
    auto stereo = noiseClip(44100, 2, 2.0);
    for (int i = 0; i < voices; ++i) {
        MixerSource& s = *mixer.find(mixer.createSource());
        s.setClip(i % 4 == 0 ? stereo : mono);
        s.setLoop(true);
        s.setVolume(0.5f);
        s.setPitch(0.8f + 0.02f * float(i));
        if (spatial) {
            s.setSpatialBlend(1);
            s.setPosition({float(i % 8) - 4, 0, float(i / 8) + 1});
        }
        s.play();
    }
}

void mixOneSecond(benchmark::State& state, std::unique_ptr<AudioDevice> device, bool spatial) {
    AudioMixer mixer(std::move(device));
    setUp(mixer, int(state.range(0)), spatial);
    // One iteration is one second of audio: the reported time is the cost per second.
    for (auto _ : state)
        for (int frame = 0; frame < 60; ++frame)
            mixer.advance(1.0 / 60);
}

void BM_Mix(benchmark::State& state) {
    mixOneSecond(state, std::make_unique<DiscardDevice>(), true);
}
void BM_MixFlat(benchmark::State& state) {
    mixOneSecond(state, std::make_unique<DiscardDevice>(), false);
}
// Headless: positions only, nothing mixed.
void BM_SilentTiming(benchmark::State& state) {
    mixOneSecond(state, std::make_unique<SilentAudioDevice>(48000), true);
}

} // namespace

BENCHMARK(BM_Mix)->Arg(32)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixFlat)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SilentTiming)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
