// Makes the game's sound effects and music loops from scratch (noise, oscillators, filters,
// envelopes), the same every run for a given seed.
//
//   synth --out data/assets/sounds [--seed N]    write every sound as a 16-bit mono WAV file
//   synth --check data/assets/sounds [--seed N]  exit 1 unless the files there match what would be made
//   synth --list                            print the sound names
#include "Sounds.h"

#include "engine/audio/Wav.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

// Returns 2 for a bad command line, so a caller can tell it from status 1, which means a sound or
// the output folder failed.
int usage() {
    std::fprintf(stderr, "usage: synth (--out DIR | --check DIR | --list) [--seed N]\n");
    return 2;
}

// The generator's seed comes from the base seed and the recipe's name, not its place in the list,
// so reordering recipes leaves each sound as it was. Both --out and --check render through here,
// which is what makes their results comparable. The result may be null, and main tests for that.
std::shared_ptr<engine::AudioClip> render(const synth::Recipe& recipe, std::uint64_t seed) {
    engine::Random rng(synth::seedFor(seed, recipe.name));
    synth::Buffer b = recipe.make(rng);
    return engine::AudioClip::fromSamples(recipe.name, synth::kRate, 1, std::move(b.s));
}

} // namespace

int main(int argc, char** argv) {
    std::string mode, dir;
    std::uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // When --out or --check is the last argument it has no folder to take, so it fails this
        // test and falls through to usage. If modes are repeated, the last one wins.
        if ((a == "--out" || a == "--check") && i + 1 < argc) {
            // Dropping the two dashes leaves "out" or "check", the strings tested below.
            mode = a.substr(2);
            dir = argv[++i];
        } else if (a == "--list") {
            mode = "list";
        } else if (a == "--seed" && i + 1 < argc) {
            char* end = nullptr;
            seed = std::strtoull(argv[++i], &end, 10);
            // The whole argument must be consumed: "12x" leaves end on the x and is refused.
            if (!end || *end != '\0') return usage();
        } else {
            return usage();
        }
    }
    if (mode.empty()) return usage();
    const auto& list = synth::recipes();
    if (mode == "list") {
        for (auto& r : list)
            std::printf("%s\n", r.name.c_str());
        return 0;
    }

    std::filesystem::path folder(dir);
    if (mode == "out") {
        // A folder that already exists is not an error here. Only --out creates one; --check
        // leaves the disk as it is.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "synth: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // A failed sound is counted and the loop goes on, so one run reports all the bad ones.
    int failures = 0;
    std::uintmax_t bytes = 0;
    for (auto& recipe : list) {
        auto clip = render(recipe, seed);
        auto path = folder / (recipe.name + ".wav");
        if (!clip) {
            std::fprintf(stderr, "synth: %s made no usable samples\n", recipe.name.c_str());
            ++failures;
            continue;
        }
        if (mode == "out") {
            std::string error;
            if (!engine::writeWavFile(path, *clip, engine::WavFormat::Pcm16, &error)) {
                std::fprintf(stderr, "synth: %s\n", error.c_str());
                ++failures;
                continue;
            }
            bytes += std::filesystem::file_size(path);
            continue;
        }
        auto stored = engine::loadWavFile(path);
        if (!stored) {
            std::fprintf(stderr, "synth: %s\n", stored.error.c_str());
            ++failures;
            continue;
        }
        // 16-bit rounding, plus a little room for a different maths library.
        const float tolerance = 3.0f / 32768.0f;
        // Format and length are compared first, because the loop below indexes both sample arrays
        // with one counter and relies on equal sizes.
        auto want = clip->samples(), got = stored.clip->samples();
        bool same = stored.clip->sampleRate() == clip->sampleRate() && stored.clip->channels() == 1 &&
                    want.size() == got.size();
        // The fresh samples are clamped to -1..1 since 16-bit storage cannot hold louder ones: a
        // rendered 1.2 is compared as 1.0. The loop stops at the first mismatch.
        for (std::size_t i = 0; same && i < want.size(); ++i)
            same = std::fabs(std::fmax(-1.0f, std::fmin(1.0f, want[i])) - got[i]) <= tolerance;
        if (!same) {
            std::fprintf(stderr, "synth: %s differs from what the synthesiser makes; run synth --out\n",
                         path.generic_string().c_str());
            ++failures;
        }
        bytes += std::filesystem::file_size(path);
    }
    std::printf("%zu sounds, %ju bytes%s\n", list.size(), bytes, failures ? ", with failures" : "");
    return failures ? 1 : 0;
}
