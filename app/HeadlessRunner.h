#pragma once
// The headless runner: the game with no window and no audio device, at a fixed frame time, driven
// by an optional script, printing the world's state as JSON. Tests, bots and benchmarks use it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/FrameLoop.h"

namespace engine {
class World;
}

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

// Draws the runner's frames (the window's picture of a scripted run, `--screenshot` with
// `--script`): opened once the world has its start scene, stepped through in place of the fixed
// step, and closed while the world still exists.
class FrameDrawer {
public:
    virtual ~FrameDrawer() = default;
    // False, with the reason, when drawing cannot start.
    virtual bool open(engine::World& world, std::string& error) = 0;
    virtual FrameHost& host() = 0;
    // The run is over: with `keep`, what the last frame showed is kept (written out). False, with
    // the reason, when it cannot be.
    virtual bool close(engine::World& world, bool keep, std::string& error) = 0;
};

// With a drawer, a failure to draw or to keep the picture ends the run with exit 1.
int runHeadless(const Options& options, FrameDrawer* drawer = nullptr);

} // namespace app
