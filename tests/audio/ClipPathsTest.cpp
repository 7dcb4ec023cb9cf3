// Audio clips in data: the game and the data checker find a clip by the same rule, under the data
// folder's assets/, wherever the program was started from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/Wav.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"

using namespace engine;
namespace fs = std::filesystem;

TEST(ClipPaths, TheGameAndTheCheckerFindAClipByOneRule) {
    std::string pattern = (fs::temp_directory_path() / "fieldops-clips-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in pattern, so dir can be taken from it
    // only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern, data = dir / "data", elsewhere = dir / "elsewhere";
    fs::create_directories(data / "assets" / "sounds");
    fs::create_directories(data / "scenes");
    fs::create_directories(elsewhere / "data" / "sounds");
    AudioClipPtr clip = AudioClip::fromSamples("beep", 48000, 1, std::vector<float>(480, 0.25f));
    ASSERT_TRUE(writeWavFile(data / "assets" / "sounds" / "beep.wav", *clip, WavFormat::Pcm16, nullptr));
    // A clip that only the working folder has: found by neither.
    ASSERT_TRUE(writeWavFile(elsewhere / "data" / "sounds" / "stray.wav", *clip, WavFormat::Pcm16, nullptr));
    auto scene = [&](const char* clipPath) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the checker reads it. Each case overwrites the scene of the last.
        std::ofstream(data / "scenes" / "S.json")
            << R"({"objects": [{"name": "Speaker", "components": [{"type": "AudioSource", "fields": {"clip": ")"
            << clipPath << R"("}}]}]})";
    };

    fs::path previousDir = fs::current_path();
    fs::path previousData = dataDirectory();
    // From here on the working folder has a data/sounds of its own, so a lookup relative to it
    // would find stray.wav.
    fs::current_path(elsewhere);
    setDataDirectory(data);
    LogCapture quiet;
    // Three of the refused paths would still reach beep.wav if simply joined to assets/, so it is
    // their spelling that rules them out.
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"sounds/beep.wav", true},   {"sounds/stray.wav", false}, {"../assets/sounds/beep.wav", false},
        {"/sounds/beep.wav", false}, {"sounds//beep.wav", false}, {"sounds/./beep.wav", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(bool(AudioClipLibrary::load(c.path, &error)), c.found) << error;
        scene(c.path);
        // An empty result means that the checker has nothing to say against the clip.
        EXPECT_EQ(Resources::checkSceneFile("S").empty(), c.found) << "the checker and the game disagree";
    }
    // The working folder lies inside dir, so it is left before dir is removed.
    fs::current_path(previousDir);
    setDataDirectory(previousData);
    fs::remove_all(dir);
}
