/*
 * Wraps SDL's video subsystem, one window and its OpenGL context, and turns SDL events into
 * drawable-pixel coordinates. Window::open checks the request, starts the subsystem, then lets
 * GlWindow try context kinds until one becomes current; on failure the half-built Window is
 * dropped and its destructor undoes what was started. A frame loop then drains nextEvent until it
 * returns null, draws, and calls present. OffscreenContext is a thin layer over the same path with
 * the offscreen flag set.
 */
#include "engine/render/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine {

namespace {

// A variable set to an empty string counts as unset, while any other text counts as set, even "0".
bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Owns the window and context as a pair. Both stay null until open succeeds, and a failed attempt
// puts them back to null, so the destructor frees only what exists.
struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool es = false;

    ~GlWindow() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }

    bool open(const WindowConfig& o, std::string& error) {
        const bool offscreen = o.offscreen;
        // Desktop 3.3 core first, then ES 3.0: the shaders are written for both; each with
        // multisampling when asked for, then without.
        const int samples = std::clamp(o.samples, 0, 16);
        // FIELDOPS_GLES=1 asks for ES first, to try the phones' and the browser's path on a desktop.
        const bool esFirst = envSet("FIELDOPS_GLES");
        // Bit 1 of the attempt picks the profile and bit 0 the multisampling. With 4 samples and
        // no override the order is core with 4, core with 0, ES with 4, ES with 0; with fewer than
        // 2 samples, attempts 0 and 2 are skipped.
        for (int attempt = 0; attempt < 4; ++attempt) {
            bool wantEs = (attempt >= 2) != esFirst;
            bool multisample = attempt % 2 == 0;
            if (multisample && samples < 2) continue;
            // Attributes are global to SDL and are used when the window is created, so they are
            // cleared and set before it, and each attempt needs a new window. Without the reset,
            // values from an earlier window would carry over.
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
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? samples : 0);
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
                // Creation can fail just because no pixel format fits these attributes, so the
                // next combination still gets its turn. The error text is that of the latest
                // failure and may be left over after a later success; go by the return value.
                continue;
            }
            context = SDL_GL_CreateContext(window);
            if (context && SDL_GL_MakeCurrent(window, context) == 0) {
                es = wantEs;
                return true;
            }
            // The message is built before the clean-up below, whose own SDL calls could replace
            // the last error.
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
    // Rounds to the nearest pixel, halves away from zero, so motion left and right scales alike:
    // at 1.5 a step of 3 gives 5 and -3 gives -5.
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
    // Only the size events carry a width and height in data1 and data2; other window events use
    // them for other things or not at all, so they are left as they are.
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            e.window.data1 = sx(e.window.data1), e.window.data2 = sy(e.window.data2);
        break;
    default:
        break;
    }
}

// The desktop flag includes SDL's plain full-screen bit, so the test matches either full-screen
// mode, and the toggle then returns to a window.
void toggleFullscreen(SDL_Window* w) {
    bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

} // namespace

bool displayAvailable(std::string& why) {
    const bool driverForced = envSet("SDL_VIDEODRIVER");
#if defined(__linux__) && !defined(__ANDROID__)
    if (!driverForced && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
        why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
#endif
    // SDL counts subsystem starts, so this probe and its matching quit leave a window that is
    // already open undisturbed. The driver name has to be read in between, while video is sure to
    // be running.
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

struct Window::Impl {
    bool video = false;
    GlWindow win;
    std::string driver;
    SDL_Event event{};
    bool closed = false;
    // The body runs before the members are destroyed, so it must free the context and window
    // itself while video is still up. Setting them to null keeps GlWindow's destructor, which runs
    // afterwards, from freeing them again.
    ~Impl() {
        if (win.context) SDL_GL_DeleteContext(win.context);
        if (win.window) SDL_DestroyWindow(win.window);
        win.context = nullptr;
        win.window = nullptr;
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

Window::Window() : m(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
Window::~Window() = default;

std::unique_ptr<Window> Window::open(const WindowConfig& o, std::string& error, Failure& failure) {
    // Preset for the early returns that don't name a cause, such as a bad size or a failed
    // offscreen start; success overwrites it at the end.
    failure = Failure::NoContext;
    if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384) {
        error = "bad window size " + std::to_string(o.width) + " x " + std::to_string(o.height);
        return nullptr;
    }
    const bool driverForced = envSet("SDL_VIDEODRIVER");
    const bool offscreen = o.offscreen;
#if defined(__linux__) && !defined(__ANDROID__)
    if (!offscreen && !driverForced && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        failure = Failure::NoDisplay;
        return nullptr;
    }
#endif
    // SDL reads the hint while video starts, so it is set just around that call. A driver forced
    // through the environment wins, even for offscreen use.
    if (offscreen && !driverForced) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    int initialised = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (offscreen && !driverForced) SDL_ResetHint(SDL_HINT_VIDEODRIVER); // later windows choose freely
    if (initialised != 0) {
        error =
            offscreen ? std::string("cannot start offscreen rendering: ") + SDL_GetError() : SDL_GetError();
        if (!offscreen) failure = Failure::NoDisplay;
        return nullptr;
    }
    std::unique_ptr<Window> w(new Window());
    // From here on every early return destroys w, and this flag makes its destructor balance the
    // subsystem start above. It stays false until the start has succeeded, so there is never a
    // quit without a start.
    w->m->video = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    w->m->driver = driver ? driver : "";
    // The library falls back to its offscreen driver when no display answers: that is no window.
    if (!offscreen && !driverForced && (w->m->driver == "offscreen" || w->m->driver == "dummy")) {
        error = "no display answered (only the '" + w->m->driver + "' video driver started)";
        failure = Failure::NoDisplay;
        return nullptr;
    }
    if (!w->m->win.open(o, error)) {
        if (!offscreen) failure = Failure::NoDisplay;
        return nullptr;
    }
    // The swap interval applies to the current context, so this must follow a successful open.
    // Offscreen surfaces don't wait for a refresh, whatever the vsync setting.
    SDL_GL_SetSwapInterval(o.vsync && !offscreen ? 1 : 0);
    failure = Failure::None;
    return w;
}

bool Window::es() const {
    return m->win.es;
}

const std::string& Window::driver() const {
    return m->driver;
}

// Needs a current context, so call it only after an open has succeeded.
void* Window::procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// At least 1 even if SDL reports zero, so an aspect ratio can be taken without dividing by zero.
int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m->win.window, &w, &h);
    return std::max(1, w);
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m->win.window, &w, &h);
    return std::max(1, h);
}

const void* Window::nextEvent() {
    SDL_Event& e = m->event;
    if (!SDL_PollEvent(&e)) return nullptr;
    // Nothing here clears the flag again, and the quit event is still handed to the caller.
    if (e.type == SDL_QUIT) m->closed = true;
    // Key repeats are ignored, or holding the key would flip the mode over and over. The key press
    // is still returned to the caller like any other event.
    if (e.type == SDL_KEYDOWN && !e.key.repeat &&
        (e.key.keysym.sym == SDLK_F11 ||
         (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0)))
        toggleFullscreen(m->win.window);
    // Measured anew for each event, since the toggle above or a move to another screen can change
    // the ratio. A window 1280 points wide with 2560 pixels gives a factor of 2; a zero window
    // size falls back to 1.
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(m->win.window, &dw, &dh);
    SDL_GetWindowSize(m->win.window, &ww, &wh);
    toDrawablePixels(e, ww > 0 ? float(dw) / float(ww) : 1, wh > 0 ? float(dh) / float(wh) : 1);
    return &e;
}

bool Window::closed() const {
    return m->closed;
}

void Window::present() {
    SDL_GL_SwapWindow(m->win.window);
}

// The size is clamped to the range Window::open accepts, so 0 becomes 1 instead of an error. The
// failure kind is dropped; callers get only the text.
std::unique_ptr<OffscreenContext> OffscreenContext::open(int width, int height, std::string& error) {
    WindowConfig o;
    o.width = std::clamp(width, 1, 16384);
    o.height = std::clamp(height, 1, 16384);
    o.offscreen = true;
    Window::Failure failure;
    std::unique_ptr<OffscreenContext> c(new OffscreenContext());
    c->m_window = Window::open(o, error, failure);
    if (!c->m_window) return nullptr;
    return c;
}

OffscreenContext::~OffscreenContext() = default;

bool OffscreenContext::es() const {
    return m_window->es();
}

void* OffscreenContext::procAddress(const char* name) {
    return Window::procAddress(name);
}

void OffscreenContext::present() {
    m_window->present();
}

} // namespace engine
