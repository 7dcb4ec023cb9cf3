#include "engine/render/Window.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/input/SdlInputBackend.h"
#include "engine/render/Bitmap.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

namespace {

bool parseInt(std::string_view text, int lo, int hi, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

void say(const std::string& text) {
    std::fprintf(stderr, "fieldops: %s\n", text.c_str());
}

int noDisplay(const std::string& why) {
    say("cannot open a window: " + why +
        ".\n  Without a display, run `fieldops --headless` to play, or `fieldops --screenshot FILE --frames "
        "N` "
        "to render a picture offscreen.");
    return 1;
}

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool es = false;

    ~GlWindow() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }

    bool open(const WindowOptions& o, bool offscreen, std::string& error) {
        // Desktop 3.3 core first, then ES 3.0: the shaders are written for both.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool wantEs = attempt == 1;
            SDL_GL_ResetAttributes();
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                                wantEs ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, wantEs ? 0 : 3);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            Uint32 flags = SDL_WINDOW_OPENGL;
            if (!offscreen) {
                if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
                if (o.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
                if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            }
            window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      o.width, o.height, flags);
            if (!window) {
                error = std::string("no window: ") + SDL_GetError();
                continue;
            }
            context = SDL_GL_CreateContext(window);
            if (context && SDL_GL_MakeCurrent(window, context) == 0) {
                es = wantEs;
                return true;
            }
            error = std::string("no OpenGL 3.3 or OpenGL ES 3.0 context: ") + SDL_GetError();
            if (context) SDL_GL_DeleteContext(context);
            context = nullptr;
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        return false;
    }
};

// The window library reports pointer positions in window points; the drawable can have more
// pixels (high DPI). Everything downstream counts drawable pixels.
void toDrawablePixels(SDL_Event& e, float kx, float ky) {
    auto sx = [&](Sint32 v) { return Sint32(std::lround(float(v) * kx)); };
    auto sy = [&](Sint32 v) { return Sint32(std::lround(float(v) * ky)); };
    switch (e.type) {
    case SDL_MOUSEMOTION:
        e.motion.x = sx(e.motion.x), e.motion.y = sy(e.motion.y);
        e.motion.xrel = sx(e.motion.xrel), e.motion.yrel = sy(e.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.button.x = sx(e.button.x), e.button.y = sy(e.button.y);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            e.window.data1 = sx(e.window.data1), e.window.data2 = sy(e.window.data2);
        break;
    default:
        break;
    }
}

void toggleFullscreen(SDL_Window* w) {
    bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

} // namespace

bool parseWindowArgs(const std::vector<std::string>& args, WindowOptions& o, std::string& error,
                     std::vector<std::string>& rest) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--screenshot") {
            const std::string* v = value("a file name");
            if (!v) return false;
            if (v->empty()) {
                error = "--screenshot needs a file name";
                return false;
            }
            o.screenshotPath = *v;
        } else if (a == "--frames" || a == "--width" || a == "--height") {
            const std::string* v = value("a number");
            if (!v) return false;
            int lo = 1, hi = a == "--frames" ? 1000000 : 16384;
            int n = 0;
            if (!parseInt(*v, lo, hi, n)) {
                error = a + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                        ", not '" + *v + "'";
                return false;
            }
            (a == "--frames" ? o.frames : a == "--width" ? o.width : o.height) = n;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--no-vsync") {
            o.vsync = false;
        } else {
            rest.push_back(a);
        }
    }
    if (o.frames > 0 && o.screenshotPath.empty()) {
        error = "--frames goes with --screenshot FILE";
        return false;
    }
    if (!o.screenshotPath.empty() && o.frames == 0) o.frames = 1;
    return true;
}

int reportNoDisplay(const std::string& why) {
    say("cannot open a window: " + why +
        ".\n  Without a display, run `fieldops --headless` to play, or `fieldops --screenshot FILE --frames "
        "N` "
        "to render a picture offscreen.");
    return 2;
}

bool displayAvailable(std::string& why) {
    const bool driverForced = envSet("SDL_VIDEODRIVER");
#if defined(__linux__) && !defined(__ANDROID__)
    if (!driverForced && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
        why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string name = driver ? driver : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The library falls back to its offscreen driver when no display answers: that is no window.
    if (!driverForced && (name == "offscreen" || name == "dummy")) {
        why = "no display answered (only the '" + name + "' video driver started)";
        return false;
    }
    return true;
}

struct OffscreenContext::Impl {
    bool video = false;
    GlWindow win;
    ~Impl() {
        if (win.context) SDL_GL_DeleteContext(win.context);
        if (win.window) SDL_DestroyWindow(win.window);
        win.context = nullptr;
        win.window = nullptr;
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

OffscreenContext::OffscreenContext() : m(std::make_unique<Impl>()) {}
OffscreenContext::~OffscreenContext() = default;

std::unique_ptr<OffscreenContext> OffscreenContext::open(int width, int height, std::string& error) {
    if (!envSet("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    std::unique_ptr<OffscreenContext> c(new OffscreenContext());
    int initialised = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (!envSet("SDL_VIDEODRIVER")) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (initialised != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    c->m->video = true;
    WindowOptions o;
    o.width = std::clamp(width, 1, 16384);
    o.height = std::clamp(height, 1, 16384);
    if (!c->m->win.open(o, true, error)) return nullptr;
    SDL_GL_SetSwapInterval(0);
    return c;
}

bool OffscreenContext::es() const {
    return m->win.es;
}

void* OffscreenContext::procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void OffscreenContext::present() {
    SDL_GL_SwapWindow(m->win.window);
}

int runWindowed(World& world, const WindowOptions& o) {
    const bool shot = !o.screenshotPath.empty();
    if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384 || o.frames < 0) {
        say("bad window options (size " + std::to_string(o.width) + " x " + std::to_string(o.height) +
            ", frames " + std::to_string(o.frames) + ")");
        return 2;
    }
    const bool driverForced = envSet("SDL_VIDEODRIVER");
    // Pictures are drawn offscreen in software whether or not there is a display, so the same
    // scene gives the same picture everywhere.
    if (shot && !driverForced) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
#if defined(__linux__) && !defined(__ANDROID__)
    if (!shot && !driverForced && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY"))
        return noDisplay("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
#endif
    int initialised = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (shot && !driverForced) SDL_ResetHint(SDL_HINT_VIDEODRIVER); // later windows choose freely
    if (initialised != 0) {
        std::string why = SDL_GetError();
        if (shot) {
            say("cannot start offscreen rendering: " + why);
            return 1;
        }
        return noDisplay(why);
    }
    struct VideoGuard {
        ~VideoGuard() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }
    } videoGuard;
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string driverName = driver ? driver : "";
    // The library falls back to its offscreen driver when no display answers: that is no window.
    if (!shot && !driverForced && (driverName == "offscreen" || driverName == "dummy"))
        return noDisplay("no display answered (only the '" + driverName + "' video driver started)");

    GlWindow win;
    std::string error;
    if (!win.open(o, shot, error)) {
        if (shot) {
            say("cannot render offscreen: " + error);
            return 1;
        }
        return noDisplay(error);
    }
    SDL_GL_SetSwapInterval(o.vsync && !shot ? 1 : 0);

    RenderSystem& renderer = world.system<RenderSystem>();
    if (!o.assetRoot.empty()) renderer.textures().setRoot(o.assetRoot);
    if (!renderer.attach(SDL_GL_GetProcAddress, win.es, error)) {
        say("the renderer does not start: " + error);
        return 1;
    }
    struct DetachGuard {
        RenderSystem& r;
        ~DetachGuard() { r.detach(); }
    } detachGuard{renderer};
    Log::info("Rendering with " + renderer.gl().description() + " (" + driverName + ")");

    RenderRegistry& registry = renderRegistry(world);
    // Keyboard, mouse, controllers and touches into the device layer; a picture takes no input.
    std::unique_ptr<SdlInputBackend> input;
    InputSystem* inputSystem = nullptr;
    if (!shot) {
        input = std::make_unique<SdlInputBackend>();
        if (input->ok())
            inputSystem = &world.system<InputSystem>();
        else
            Log::warning("No keyboard, mouse or controller input from the window library");
        // Sound through the sound card; without one the mixer keeps time silently.
        world.system<AudioSystem>().useSoundCard();
    }
    float fixed = o.fixedFrameTime > 0 ? o.fixedFrameTime : (shot ? 1.0f / 60.0f : 0.0f);
    Uint64 last = SDL_GetPerformanceCounter();
    const double freq = double(SDL_GetPerformanceFrequency());
    int frame = 0;
    bool running = true;
    while (running) {
        int dw = 0, dh = 0, ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(win.window, &dw, &dh);
        SDL_GetWindowSize(win.window, &ww, &wh);
        Vector2 screen(float(std::max(1, dw)), float(std::max(1, dh)));
        // The same screen for the renderer, the device layer and the UI toolkit.
        registry.setScreenSize(screen);
        if (auto* devices = world.findSystem<InputSystem>()) devices->device().setScreenSize(screen);
        if (UISystem* ui = world.findSystem<UISystem>()) ui->setScreenSize(screen);

        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type == SDL_KEYDOWN && !e.key.repeat &&
                (e.key.keysym.sym == SDLK_F11 ||
                 (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0)))
                toggleFullscreen(win.window);
            if (input && inputSystem) {
                toDrawablePixels(e, ww > 0 ? float(dw) / float(ww) : 1, wh > 0 ? float(dh) / float(wh) : 1);
                input->handleEvent(&e, inputSystem->device());
            }
        }
        if (!running) break;

        Uint64 now = SDL_GetPerformanceCounter();
        float dt = fixed > 0 ? fixed : float(double(now - last) / freq);
        last = now;
        world.step(dt);
        ++frame;
        if (input && inputSystem) input->applyCursor(inputSystem->device());

        if (shot && frame >= std::max(1, o.frames)) {
            Bitmap picture = renderer.gl().readPixels(dw, dh);
            if (!writePng(o.screenshotPath, picture, error)) {
                say("cannot write " + o.screenshotPath + ": " + error);
                return 1;
            }
            Log::info("Wrote " + o.screenshotPath + " after " + std::to_string(frame) + " frames (" +
                      std::to_string(renderer.drawCalls()) + " draw calls)");
            break;
        }
        SDL_GL_SwapWindow(win.window);
    }
    return 0;
}

} // namespace engine
