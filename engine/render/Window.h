#pragma once
// An SDL2 window with an OpenGL 3.3 core context (OpenGL ES 3.0 where that is what the platform
// has), or a hidden offscreen surface rendered in software. It shows frames and hands out the
// window library's events; the frame loop that steps the world around it lives with the program.
#include <memory>
#include <string>

namespace engine {

struct WindowConfig {
    std::string title;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool resizable = true;
    bool highDpi = true;
    // Hidden and drawn in software whether or not there is a display, so the same scene gives
    // the same picture everywhere.
    bool offscreen = false;
    // Multisampled anti-aliasing: samples per pixel (0 none). A driver that cannot gives a window
    // without it.
    int samples = 0;
};

class Window {
public:
    enum class Failure { None, NoDisplay, NoContext };

    // Null, with the reason and what failed, when no window or no context can be had.
    static std::unique_ptr<Window> open(const WindowConfig& config, std::string& error, Failure& failure);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool es() const;
    // The window library's video driver ("x11", "offscreen", ...).
    const std::string& driver() const;
    // Entry point lookup for RenderSystem::attach.
    static void* procAddress(const char* name);

    // Drawable pixels (more than the window's points on a high-DPI screen).
    int drawableWidth() const;
    int drawableHeight() const;
    // The next pending event (a pointer to the library's event union, valid until the next call),
    // pointer positions already in drawable pixels; null when the queue is empty. F11 and
    // Alt+Enter toggle full screen here; a quit request is remembered in closed().
    const void* nextEvent();
    bool closed() const;
    void present();

private:
    Window();
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Whether a window can be opened here (a display answers); the reason when not.
bool displayAvailable(std::string& why);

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
    static void* procAddress(const char* name);
    void present();

private:
    OffscreenContext() = default;
    std::unique_ptr<Window> m_window;
};

} // namespace engine
