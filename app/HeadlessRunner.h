#pragma once
// The headless runner: the game with no window and no audio device, at a fixed frame time, driven
// by an optional script, printing the world's state as JSON. Tests, bots and benchmarks use it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/FrameLoop.h"

namespace app {

// Diverged: a replay that ended in another state than its recording.
enum ExitCode { Done = 0, BadInput = 2, TimedOut = 3, Diverged = 4 };

struct Options {
    bool headless = false;
    bool help = false;
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> saveDir;
    uint64_t seed = 1;
    int fps = 60;
    std::optional<int64_t> frames;
    std::string scene = "Startup";
    std::optional<std::filesystem::path> script;
    std::optional<std::filesystem::path> dump;
    std::optional<std::filesystem::path> record;
    std::optional<std::filesystem::path> replay;
    // Given on the command line (a replay takes these from its recording).
    bool seedGiven = false, sceneGiven = false, fpsGiven = false;
};

// False with a reason for an unknown flag, a missing or malformed value.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
std::string usage();

int runHeadless(const Options& options);

} // namespace app
