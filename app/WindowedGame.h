#pragma once
// The game in a window, or with --screenshot rendered offscreen to a picture: the same data, save
// folder, seed and start scene as the headless runner, and the same frame loop.
#include <filesystem>
#include <string>
#include <vector>

#include "app/HeadlessRunner.h"

namespace engine {
class World;
}

namespace app {

struct Recording;

struct WindowOptions {
    std::string title = kGameName;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    // Screenshot mode: render offscreen, write a PNG here after `frames` frames (at least one),
    // then return.
    std::string screenshotPath;
    int frames = 0;
    bool framesGiven = false; // --frames was on the command line
    // Seconds each frame advances the world; 0 measures real time. Screenshots use 1/60 when 0,
    // so the same scene gives the same picture.
    float fixedFrameTime = 0;
    // Where texture asset paths are found; empty keeps the renderer's (data/assets by default).
    std::filesystem::path assetRoot;
};

// Reads the window's own options (--screenshot FILE, --frames N, --width W, --height H,
// --fullscreen, --no-vsync) out of `args`; the others are left in `rest` in order. False, with
// the reason, for a missing or malformed value.
bool parseWindowArgs(const std::vector<std::string>& args, WindowOptions& options, std::string& error,
                     std::vector<std::string>& rest);

// Runs `world` in a window until it is closed (or the screenshot is written). Returns the process
// exit code: 0 on success; 2 for bad options or when there is no display (saying so and pointing
// to --headless); 1 when no graphics context can be had or the picture cannot be written.
// With `record`, every frame's input and length are written down into it.
int runWindowed(engine::World& world, const WindowOptions& options, Recording* record = nullptr);

// The whole windowed game from the command line's options.
int runWindowedGame(const Options& options, const WindowOptions& window);
std::string windowUsage();

} // namespace app
