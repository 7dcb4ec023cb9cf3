/*
 * Parses the window's options and runs the game on a visible or offscreen window. runWindowedGame
 * checks the options, then either hands a scripted picture to runHeadless with a PictureDrawer, or
 * sets up the data folder, save lock, seed and world itself and calls runWindowed. There a
 * FrameLoop drives a WindowHost, wrapped in a RecordingHost when the run is recorded. The two
 * hosts defined here give the renderer, input devices and UI one screen size before each step.
 * Teardown runs backwards: the renderer detaches while its window lives, and the world goes before
 * the preferences and the folder lock.
 */
#include "app/WindowedGame.h"

#include "app/Recording.h"
#include "app/SaveState.h"
#include "app/WorldState.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/input/SdlInputBackend.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/render/Bitmap.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

#ifndef FIELDOPS_DEFAULT_DATA_DIR
#define FIELDOPS_DEFAULT_DATA_DIR "data"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

// Returns the exit code as well as printing, so a caller can refuse its input in one return
// statement.
int bad(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kGameName, why.c_str());
    return BadInput;
}

int noDisplay(const std::string& why) {
    return bad("cannot open a window: " + why +
               ".\n  Without a display, run `fieldops --headless` to play, or `fieldops --screenshot FILE "
               "--frames N` to render a picture offscreen.");
}

// Accepts a whole decimal number and nothing else: "12px" stops at the p, short of the end, and is
// refused, as are an empty text, a leading space or plus sign, and a number too large for int. On
// failure `out` keeps its old value.
bool parseInt(std::string_view text, int lo, int hi, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The window as a frame host: its events into the device layer before each step, the picture
// shown (or written, for a screenshot) after it.
class WindowHost final : public FrameHost {
public:
    // A frame time given in the options wins; without one a screenshot steps by 1/60 s and a
    // played game gets 0, which makes frameTime measure the clock. Window, renderer and options
    // are kept by reference and must outlive the host.
    WindowHost(engine::Window& window, engine::RenderSystem& renderer, const WindowOptions& o)
        : m_window(window), m_renderer(renderer), m_options(o), m_shot(!o.screenshotPath.empty()) {
        m_fixed = o.fixedFrameTime > 0 ? o.fixedFrameTime : (m_shot ? 1.0f / 60.0f : 0.0f);
        m_last = std::chrono::steady_clock::now();
    }

    // Keyboard, mouse, controllers and touches into the device layer; a picture takes no input.
    void takeInput(engine::World& world) {
        m_input = std::make_unique<engine::SdlInputBackend>();
        // m_inputSystem stays null when the backend is not ok, and the event and cursor code tests
        // for that, so the game still runs, without input.
        if (m_input->ok())
            m_inputSystem = &world.system<engine::InputSystem>();
        else
            engine::Log::warning("No keyboard, mouse or controller input from the window library");
    }

    bool beginFrame(engine::World& world) override {
        // The size is read again each frame, so a resized window takes effect at the next step.
        engine::Vector2 screen(float(m_window.drawableWidth()), float(m_window.drawableHeight()));
        // The same screen for the renderer, the device layer and the UI toolkit.
        engine::renderRegistry(world).setScreenSize(screen);
        if (auto* devices = world.findSystem<engine::InputSystem>()) devices->device().setScreenSize(screen);
        if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
        // The queue is emptied even when no backend takes the events, as in a screenshot; closed()
        // is asked only afterwards, once this frame's events have been fetched.
        while (const void* e = m_window.nextEvent())
            if (m_input && m_inputSystem) m_input->handleEvent(e, m_inputSystem->device());
        return !m_window.closed();
    }

    float frameTime() override {
        auto now = std::chrono::steady_clock::now();
        // With a fixed time of 1/60 s, 60 frames advance the world by one second however long they
        // took to draw. Otherwise the step is the real time since the previous call, or since
        // construction for the first.
        float dt = m_fixed > 0 ? m_fixed : std::chrono::duration<float>(now - m_last).count();
        m_last = now;
        return dt;
    }

    bool endFrame(engine::World&) override {
        ++m_frames;
        if (m_input && m_inputSystem) m_input->applyCursor(m_inputSystem->device());
        // The count is already raised, so with frames = 3 the first two calls present and go on,
        // and the third writes the picture and ends the loop. A count of 0 acts as 1. The pixels
        // are read before any present of that frame.
        if (m_shot && m_frames >= std::max(1, m_options.frames)) {
            std::string error;
            engine::Bitmap picture =
                m_renderer.gl().readPixels(m_window.drawableWidth(), m_window.drawableHeight());
            if (!engine::writePng(m_options.screenshotPath, picture, error)) {
                std::fprintf(stderr, "%s: cannot write %s: %s\n", kGameName, m_options.screenshotPath.c_str(),
                             error.c_str());
                // The return value only tells the loop to stop, so the failure is kept here for
                // runWindowed to return as the exit code.
                m_result = 1;
            } else {
                engine::Log::info("Wrote " + m_options.screenshotPath + " after " + std::to_string(m_frames) +
                                  " frames (" + std::to_string(m_renderer.drawCalls()) + " draw calls)");
            }
            return false;
        }
        m_window.present();
        return true;
    }

    int result() const { return m_result; }

private:
    engine::Window& m_window;
    engine::RenderSystem& m_renderer;
    const WindowOptions& m_options;
    bool m_shot;
    // Seconds per frame; 0 means real time is measured.
    float m_fixed = 0;
    std::chrono::steady_clock::time_point m_last;
    int m_frames = 0;
    int m_result = 0;
    std::unique_ptr<engine::SdlInputBackend> m_input;
    engine::InputSystem* m_inputSystem = nullptr;
};

// The picture of a scripted run: the runner steps the world at its fixed frame time and runs the
// script between frames; every frame is drawn offscreen, and the last one is written once the
// script is done.
class PictureDrawer final : public FrameDrawer {
public:
    // The host gets a reference to a drawer still under construction; it only stores it and uses
    // the members later, once open has made the window.
    explicit PictureDrawer(const WindowOptions& o) : m_options(o), m_host(*this) {}
    ~PictureDrawer() override = default;

    bool open(engine::World& world, std::string& error) override {
        engine::WindowConfig config;
        config.title = m_options.title;
        config.width = m_options.width;
        config.height = m_options.height;
        config.offscreen = true;
        config.samples = 0; // the same picture on every driver
        engine::Window::Failure failure;
        m_window = engine::Window::open(config, error, failure);
        // The comma expression sets the message and then yields false as the result.
        if (!m_window) return error = "cannot render offscreen: " + error, false;
        m_renderer = &world.system<engine::RenderSystem>();
        if (!m_options.assetRoot.empty()) m_renderer->textures().setRoot(m_options.assetRoot);
        if (!m_renderer->attach(engine::Window::procAddress, m_window->es(), error)) {
            // Forgetting the renderer here makes a later close skip both the picture and the
            // detach, since the attach did not succeed.
            m_renderer = nullptr;
            return error = "the renderer does not start: " + error, false;
        }
        return true;
    }
    FrameHost& host() override { return m_host; }
    // `keep` decides whether the last frame is written; the renderer is detached either way, even
    // after a failed write. The window is a member and still exists at that point. A second call
    // finds no renderer and does nothing.
    bool close(engine::World&, bool keep, std::string& error) override {
        bool ok = true;
        if (keep && m_renderer) {
            engine::Bitmap picture =
                m_renderer->gl().readPixels(m_window->drawableWidth(), m_window->drawableHeight());
            std::string why;
            if (!engine::writePng(m_options.screenshotPath, picture, why)) {
                error = "cannot write " + m_options.screenshotPath + ": " + why;
                ok = false;
            } else {
                engine::Log::info("Wrote " + m_options.screenshotPath + " after " +
                                  std::to_string(m_host.frames) + " frames (" +
                                  std::to_string(m_renderer->drawCalls()) + " draw calls)");
            }
        }
        if (m_renderer) m_renderer->detach();
        m_renderer = nullptr;
        return ok;
    }

private:
    // The window's screen for the renderer, the device layer and the UI; nothing is presented, so
    // the last frame stays in the picture.
    struct Host final : FrameHost {
        PictureDrawer& d;
        int frames = 0;
        explicit Host(PictureDrawer& drawer) : d(drawer) {}
        bool beginFrame(engine::World& world) override {
            engine::Vector2 screen(float(d.m_window->drawableWidth()), float(d.m_window->drawableHeight()));
            engine::renderRegistry(world).setScreenSize(screen);
            if (auto* devices = world.findSystem<engine::InputSystem>())
                devices->device().setScreenSize(screen);
            if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
            // Events are fetched and dropped, so nothing from the window reaches the input devices
            // during a scripted run.
            while (d.m_window->nextEvent()) {
            }
            return true;
        }
        // There is no fallback to 1/60 or to the clock here: whoever builds the drawer must set a
        // frame time above zero, as runWindowedGame does from the fps option.
        float frameTime() override { return d.m_options.fixedFrameTime; }
        bool endFrame(engine::World&) override {
            ++frames;
            return true;
        }
    };
    // A copy, unlike the reference in WindowHost, so the drawer does not depend on the caller's
    // options staying alive.
    WindowOptions m_options;
    std::unique_ptr<engine::Window> m_window;
    engine::RenderSystem* m_renderer = nullptr;
    Host m_host;
};

} // namespace

bool parseWindowArgs(const std::vector<std::string>& args, WindowOptions& o, std::string& error,
                     std::vector<std::string>& rest) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` onto the value, so the loop's own increment then passes it. For "--width 800
        // --seed 7", 800 is consumed here, while "--seed" and "7" both land in `rest`. The next
        // argument is taken as the value even if it begins with dashes.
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
            // The lower bound of 1 lets a frame count of 0 keep meaning that none was given, which
            // the checks after the loop rely on.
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
    // Checked after the loop so that the two options may come in either order.
    if (o.frames > 0 && o.screenshotPath.empty()) {
        error = "--frames goes with --screenshot FILE";
        return false;
    }
    // Must be noted before the default of 1 is filled in below, or a plain --screenshot would look
    // as if --frames had been given, and runWindowedGame would refuse it together with --script.
    o.framesGiven = o.frames > 0;
    if (!o.screenshotPath.empty() && o.frames == 0) o.frames = 1;
    return true;
}

int runWindowed(engine::World& world, const WindowOptions& o, Recording* record) {
    const bool shot = !o.screenshotPath.empty();
    // The limits are checked again because a caller may fill in WindowOptions without
    // parseWindowArgs. Zero frames is allowed here and yields a picture after one frame.
    if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384 || o.frames < 0)
        return bad("bad window options (size " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                   ", frames " + std::to_string(o.frames) + ")");
    engine::WindowConfig config;
    config.title = o.title;
    config.width = o.width;
    config.height = o.height;
    config.fullscreen = o.fullscreen;
    config.vsync = o.vsync;
    config.offscreen = shot;
    // The renderer smooths edges in its own scene buffer; the window only shows the result and the UI.
    config.samples = 0;
    std::string error;
    engine::Window::Failure failure;
    std::unique_ptr<engine::Window> window = engine::Window::open(config, error, failure);
    if (!window) {
        // Only a missing display gets the advice about running without one and the bad-input code;
        // other failures to open return 1.
        if (failure == engine::Window::Failure::NoDisplay) return noDisplay(error);
        std::fprintf(stderr, "%s: cannot %s: %s\n", kGameName, shot ? "render offscreen" : "open a window",
                     error.c_str());
        return 1;
    }

    engine::RenderSystem& renderer = world.system<engine::RenderSystem>();
    if (!o.assetRoot.empty()) renderer.textures().setRoot(o.assetRoot);
    if (!renderer.attach(engine::Window::procAddress, window->es(), error)) {
        std::fprintf(stderr, "%s: the renderer does not start: %s\n", kGameName, error.c_str());
        return 1;
    }
    // Pictures stay single-sampled so that they are the same on every driver.
    renderer.gl().setPictureMode(shot);
    // Declared after the window and before the host, so on return the host and loop go first, then
    // the renderer detaches, and the window closes last. A failed attach returns above, before the
    // guard exists.
    struct DetachGuard {
        engine::RenderSystem& r;
        ~DetachGuard() { r.detach(); }
    } detachGuard{renderer};
    engine::Log::info("Rendering with " + renderer.gl().description() + " (" + window->driver() + ")");

    WindowHost host(*window, renderer, o);
    if (!shot) {
        host.takeInput(world);
        // Sound through the sound card; without one the mixer keeps time silently.
        world.system<engine::AudioSystem>().useSoundCard();
    }
    std::unique_ptr<RecordingHost> recorder;
    // The recorder wraps the window host and takes its place in the loop, so it must be built
    // after it and destroyed before it.
    if (record) recorder = std::make_unique<RecordingHost>(host, world, *record);
    FrameLoop loop(world, recorder ? static_cast<FrameHost&>(*recorder) : host);
    loop.run();
    return host.result();
}

std::string windowUsage() {
    return "usage: fieldops [--data DIR] [--save-dir DIR] [--seed N] [--scene NAME] [--width W] [--height "
           "H]\n"
           "                [--fullscreen] [--no-vsync] [--screenshot FILE [--frames N | --script S]]\n"
           "                [--record FILE]\n"
           "Opens the game in a window (F11 or Alt+Enter toggles full screen). With --screenshot it renders\n"
           "offscreen, needing no display, and writes a PNG after N frames (default 1) at 1/fps each, or\n"
           "of the frame a runner script S ends on.\n";
}

// Refuses options that do not fit together before it touches any folder, and keeps the save lock
// until it returns.
int runWindowedGame(const Options& options, const WindowOptions& window) {
    if (options.script && !window.screenshotPath.empty()) {
        // A picture of where a script leads: the runner's run, drawn.
        if (window.framesGiven)
            return bad("--frames goes with --screenshot alone; with --script the picture "
                       "is the frame the script ends on");
        if (options.record || options.replay) return bad("--record and --replay do not go with --screenshot");
        fs::path dataDir = options.dataDir;
        std::error_code ec;
        if (dataDir.empty())
            dataDir = fs::is_directory("data", ec) ? fs::path("data") : fs::path(FIELDOPS_DEFAULT_DATA_DIR);
        WindowOptions w = window;
        w.assetRoot = w.assetRoot.empty() ? dataDir / "assets" : w.assetRoot;
        // One frame lasts 1/fps seconds: at 50 fps each step advances the world by 0.02 s.
        w.fixedFrameTime = 1.0f / float(options.fps);
        PictureDrawer drawer(w);
        return runHeadless(options, &drawer);
    }
    if (options.script || options.dump)
        return bad("--script and --dump go with --headless (or --script with --screenshot FILE)");
    if (options.replay) return bad("--replay goes with --headless");
    if (options.frames) return bad("--frames goes with --headless or --screenshot FILE");
    // Say at once when there is no display, before the game's data is read.
    std::string why;
    if (window.screenshotPath.empty() && !engine::displayAvailable(why)) return noDisplay(why);

    fs::path dataDir = options.dataDir;
    std::error_code ec;
    // --data wins, then a data folder in the working directory, then the built-in default. With
    // `ec` passed, a failed lookup counts as no folder and does not throw.
    if (dataDir.empty())
        dataDir = fs::is_directory("data", ec) ? fs::path("data") : fs::path(FIELDOPS_DEFAULT_DATA_DIR);
    if (!fs::is_directory(dataDir / "scenes", ec))
        return bad("no game data at " + dataDir.string() + " (expected a scenes/ folder; see --data)");
    engine::setDataDirectory(dataDir);
    if (options.saveDir) {
        fs::create_directories(*options.saveDir, ec);
        // The outcome of creating the folder is judged here alone: one that already exists is
        // fine, and a path that is still no folder is refused.
        if (!fs::is_directory(*options.saveDir, ec))
            return bad("cannot use " + options.saveDir->string() + " as the save folder");
        engine::setPersistentDataFolder(*options.saveDir);
    }
    std::string saveError;
    // The save folder has to be set before this call, which locks whatever folder is current.
    // Passing false lets the game run even with a store it can neither read nor write.
    auto saveLock = openSaveState(false, saveError);
    if (!saveLock) return bad(saveError);
    // Seeded before the world exists, so random draws made while the scene loads follow the seed
    // too.
    engine::rng().seed(options.seed);
    Recording recording;
    recording.seed = options.seed;
    recording.scene = options.scene;
    // Taken before the scene loads, so a replay starts from the preferences as they were before
    // the game could change them.
    recording.startPrefs = engine::prefs().entries();

    int result = Done;
    {
        // The inner scope destroys the world while the preference store is still installed; the
        // store is removed only after it.
        engine::World world;
        engine::Resources::install(world);
        if (!world.sceneExists(options.scene)) {
            result = bad("no scene \"" + options.scene + "\" in " + dataDir.string());
        } else if (!world.loadSceneNow(options.scene)) {
            result = bad("the scene \"" + options.scene + "\" does not load (errors above)");
        } else {
            WindowOptions w = window;
            if (w.assetRoot.empty()) w.assetRoot = dataDir / "assets";
            if (!w.screenshotPath.empty() && w.fixedFrameTime <= 0)
                w.fixedFrameTime = 1.0f / float(options.fps);
            result = runWindowed(world, w, options.record ? &recording : nullptr);
            if (options.record && result == Done) {
                // The hash needs the live world, so it is taken inside this scope, and only after
                // a run that ended well. A recording that cannot be written turns the result into
                // bad input.
                recording.endHash = stateHash(worldState(world));
                std::string error;
                if (!writeRecording(*options.record, recording, error)) result = bad("--record: " + error);
            }
        }
    }
    engine::setPrefs(nullptr);
    return result;
}

} // namespace app
