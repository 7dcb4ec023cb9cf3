#pragma once
// The window and its frame loop: an SDL2 window with an OpenGL 3.3 core context (OpenGL ES 3.0
// where that is what the platform has), the world stepped once per displayed frame and drawn by
// its RenderSystem. With a screenshot path it renders offscreen (no display needed) and writes
// the picture after the given number of frames.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class World;

struct WindowOptions {
    std::string title = "fieldops";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool resizable = true;
    bool highDpi = true;
    // Screenshot mode: render offscreen, write a PNG here after `frames` frames (at least one),
    // then return.
    std::string screenshotPath;
    int frames = 0;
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

// Runs until the window is closed (or the screenshot is written). Returns the process exit code:
// 0 on success; 2 for bad options or when there is no display (saying so and pointing to
// --headless); 1 when no graphics context can be had or the picture cannot be written.
int runWindowed(World& world, const WindowOptions& options);

// Whether a window can be opened here (a display answers); the reason when not.
bool displayAvailable(std::string& why);
// Says that no window can be opened, why, and how to run without one; returns the exit code.
int reportNoDisplay(const std::string& why);

// A hidden offscreen surface with a current OpenGL context (software rendering where there is no
// GPU), for benchmarks and tools that draw without a window.
class OffscreenContext {
public:
    // Null, with the reason, when no context can be had.
    static std::unique_ptr<OffscreenContext> open(int width, int height, std::string& error);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool es() const;
    // Entry point lookup for RenderSystem::attach.
    static void* procAddress(const char* name);
    void present();

private:
    OffscreenContext();
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace engine
