// The game in a browser page: the same data (packed into the page at /data), seed and start scene
// as on the desktop, stepped by the one frame loop from the browser's animation frame. The save
// folder is a file system in the browser's storage, mounted at /save and loaded before the game
// starts; each preference commit is written through to it in the frame that makes it, other
// files every second and when the page is hidden or closed.
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Bot.h"
#include "app/FrameCost.h"
#include "app/FrameLoop.h"
#include "app/HeadlessRunner.h"
#include "app/Recording.h"
#include "app/SaveState.h"
#include "app/TypeList.h"
#include "app/WorldState.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/web/WebAudioDevice.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Json.h"
#include "engine/data/Resources.h"
#include "engine/data/StateDump.h"
#include "engine/input/InputSystem.h"
#include "engine/input/web/WebInputBackend.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

namespace {

// Seconds between copies of the save folder's other files (the input file) into the browser's
// storage; preference commits are copied at once, and the page copies all when hidden or closed.
constexpr double kSyncSeconds = 1.0;
constexpr const char* kRecordingFile = "/tmp/fieldops-recording.json";
constexpr size_t kSeenAccelerations = 64;

struct Game;
Game* g_game = nullptr;

// The page as a frame host: the canvas size and the page's events before each step, real time
// between animation frames, nothing to present (the browser shows the canvas).
class PageHost final : public app::FrameHost {
public:
    PageHost(GLFWwindow* window, engine::WebInputBackend& input) : m_window(window), m_input(input) {
        m_last = std::chrono::steady_clock::now();
    }

    bool beginFrame(engine::World& world) override {
        int w = 0, h = 0;
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size("#canvas", &cssW, &cssH);
        const double ratio = emscripten_get_device_pixel_ratio();
        w = int(cssW * ratio + 0.5), h = int(cssH * ratio + 0.5);
        if (w > 0 && h > 0) emscripten_set_canvas_element_size("#canvas", w, h);
        emscripten_get_canvas_element_size("#canvas", &w, &h);
        engine::Vector2 screen{float(w), float(h)};
        engine::renderRegistry(world).setScreenSize(screen);
        auto& devices = world.system<engine::InputSystem>().device();
        devices.setScreenSize(screen);
        if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
        m_input.apply(devices, float(ratio));
        (void)m_window;
        return true;
    }

    float frameTime() override {
        auto now = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(now - m_last).count();
        m_last = now;
        // A tab that slept resumes with one ordinary frame, not a jump.
        return dt > 0.1f ? 0.1f : dt;
    }

private:
    GLFWwindow* m_window;
    engine::WebInputBackend& m_input;
    std::chrono::steady_clock::time_point m_last;
};

struct Game {
    std::unique_ptr<engine::World> world;
    GLFWwindow* window = nullptr;
    std::unique_ptr<engine::WebInputBackend> input;
    std::unique_ptr<PageHost> host;
    std::unique_ptr<app::RecordingHost> recorder; // with ?record: the run's input, for a replay
    app::Recording recording;
    std::unique_ptr<app::ReplayHost> replayer; // fieldops_replay: a recording played back instead
    app::Recording replayed;
    bool recordingClosed = false; // the recording's end state is taken: no more frames
    uint64_t seed = 1;
    std::unique_ptr<app::Bot> bot; // fieldops_bot: plays through input and clicks, as on the desktop
    bool botDone = false;
    std::unique_ptr<app::FrameLoop> loop;
    uint64_t syncedCommits = 0; // preference commits already handed to the browser's storage
    double lastSync = 0;
    double frameMs = 0; // CPU time of the last frame (logic and frame building)
    std::string dump;
    // Accelerometer events as the game read them, kept for fieldops_acceleration (capped).
    std::vector<engine::AccelerationEvent> accelerationSeen;
};

// Writes the save folder through to the browser's storage: in the calling task, the files changed
// since the last write (by time and size) are put and the ones gone deleted, in one transaction
// that is committed at once. The browser has the whole request before the task ends, so a tab
// closed or killed right after loses nothing the game acknowledged, and one transaction keeps a
// store and its journal in step. Transactions on the store apply in the order they were made.
// Without the storage's database (it did not open) the folder is copied the slow way: whole,
// against what storage holds, read first.
//
// Installed once the page has loaded the folder from storage and before anything writes to it:
// what storage holds is then the folder as it stands.
EM_JS(void, installSaving, (), {
    if (Module.fieldopsSave) return;
    const s = Module.fieldopsSave = {started : [], done : [], stored : null};
    const note = function(list, what) {
        list.push(what);
        if (list.length > 64) list.shift();
    };
    // Every entry under the save folder: its time and size (-1 for a folder).
    const list = function() {
        const out = {};
        const walk = function(dir) {
            FS.readdir(dir).forEach(function(name) {
                if (name == "." || name == "..") return;
                const path = dir + "/" + name;
                const st = FS.stat(path);
                const folder = FS.isDir(st.mode);
                out[path] = {t : st.mtime.getTime(), n : folder ? -1 : st.size};
                if (folder) walk(path);
            });
        };
        walk("/save");
        return out;
    };
    const database = function() {
        return typeof IDBFS != "undefined" ? IDBFS.dbs["/save"] : null;
    };
    if (database()) s.stored = list();
    s.write = function(why) {
        const db = database();
        if (!db || !s.stored) {
            note(s.started, why);
            FS.syncfs(
                false, function(err) {
                    if (err)
                        console.warn("fieldops: saving to browser storage failed: " + err);
                    else
                        note(s.done, why);
                });
            if (db) s.stored = list(); // compared whole; what changes from here is written through
            return;
        }
        const now = list();
        const put = [], gone = [];
        for (const path in now) {
            const was = s.stored[path];
            if (!was || was.t != now[path].t || was.n != now[path].n) put.push(path);
        }
        for (const path in s.stored)
            if (!(path in now)) gone.push(path);
        if (!put.length && !gone.length) return;
        note(s.started, why);
        try {
            const tx = db.transaction([IDBFS.DB_STORE_NAME], "readwrite");
            const store = tx.objectStore(IDBFS.DB_STORE_NAME);
            put.forEach(function(path) {
                IDBFS.loadLocalEntry(
                    path, function(err, entry) {
                        if (err) throw err;
                        store.put(entry, path);
                    });
            });
            gone.forEach(function(path) { store.delete(path); });
            tx.oncomplete = function() {
                note(s.done, why);
            };
            tx.onabort = function() {
                // What storage holds is not known now: the next copy compares it whole.
                console.warn("fieldops: saving to browser storage failed: " + tx.error);
                s.stored = null;
            };
            if (tx.commit) tx.commit();
            s.stored = now;
        } catch (e) {
            console.warn("fieldops: saving to browser storage failed: " + e);
            s.stored = null;
        }
    };
});

void syncSave(const char* reason) {
    EM_ASM(
        {
            if (Module.fieldopsSave) Module.fieldopsSave.write(UTF8ToString($0));
        },
        reason);
}

void frame(void*) {
    Game& game = *g_game;
    // Losing the focus or the page being hidden pauses the game (no step, no time passes).
    if (game.loop->ended()) return;
    if ((!game.input->focused() && !game.replayer) || game.recordingClosed) {
        game.host->frameTime();
        return;
    }
    double start = emscripten_get_now();
    // A replay runs as fast as the page lets it, a batch of frames at a time.
    if (game.replayer) {
        for (int i = 0; i < 30 && game.loop->step(); ++i) {
        }
        return;
    }
    // As the headless runner's bot step: it thinks before the frame, at the nominal frame time.
    if (game.bot && !game.botDone) game.botDone = game.bot->think(*game.world, 1.0f / 60.0f);
    game.loop->step();
    game.frameMs = emscripten_get_now() - start;
    const engine::InputDevice& device = game.world->system<engine::InputSystem>().device();
    for (int i = 0; i < device.accelerationEventCount() && game.accelerationSeen.size() < kSeenAccelerations;
         ++i)
        game.accelerationSeen.push_back(device.getAccelerationEvent(i));
    // A commit is acknowledged to the game when it returns: it is written through to the browser's
    // storage in the same task, before the page can be closed.
    const uint64_t commits = engine::prefs().commits();
    if (commits != game.syncedCommits) {
        game.syncedCommits = commits;
        game.lastSync = start / 1000.0;
        syncSave("prefs");
    } else if (start / 1000.0 - game.lastSync >= kSyncSeconds) {
        game.lastSync = start / 1000.0;
        syncSave("timer");
    }
}

int fail(const std::string& why) {
    std::fprintf(stderr, "fieldops: %s\n", why.c_str());
    EM_ASM(
        {
            if (Module.fieldopsFailed) Module.fieldopsFailed(UTF8ToString($0));
        },
        why.c_str());
    return 1;
}

// The save folder, opened once for the page's lifetime (the game or a measurement).
std::unique_ptr<engine::SaveFolderLock> g_saveLock;

bool openSave(std::string& error) {
    engine::setDataDirectory("/data");
    installSaving();
    if (!g_saveLock) g_saveLock = app::openSaveState(false, error);
    return g_saveLock != nullptr;
}

// record: 0 not, 1 the input, 2 the input and each frame's state hash. With `replay` the
// recording's seed, scene, saved state and frames are played instead of the page's input.
int startGame(uint64_t seed, const std::string& scene, int record, app::Recording* replay = nullptr) {
    std::string error;
    if (!openSave(error)) return fail(error);
    if (replay && !app::restoreStartPrefs(*replay, error)) return fail(error);
    engine::rng().seed(seed);

    auto game = std::make_unique<Game>();
    if (replay) game->replayed = std::move(*replay);
    game->seed = seed;
    game->accelerationSeen.reserve(kSeenAccelerations);
    game->syncedCommits = engine::prefs().commits();
    if (record) {
        game->recording.seed = seed;
        game->recording.scene = scene;
        game->recording.startPrefs = engine::prefs().entries();
    }
    game->world = std::make_unique<engine::World>();
    engine::World& world = *game->world;
    engine::Resources::install(world);
    if (!world.sceneExists(scene)) return fail("no scene \"" + scene + "\"");
    if (!world.loadSceneNow(scene)) return fail("the scene \"" + scene + "\" does not load (errors above)");

    // A replay runs as the desktop's headless runner does: no picture, no sound.
    if (!replay) {
        if (!glfwInit()) return fail("no graphics in this page");
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        game->window = glfwCreateWindow(1280, 720, app::kGameName, nullptr, nullptr);
        if (!game->window) return fail("no WebGL 2 in this browser");
        glfwMakeContextCurrent(game->window);
        engine::RenderSystem& renderer = world.system<engine::RenderSystem>();
        renderer.textures().setRoot("/data/assets");
        auto getProc = [](const char* name) -> void* {
            return reinterpret_cast<void*>(glfwGetProcAddress(name));
        };
        if (!renderer.attach(getProc, true, error)) return fail("the renderer does not start: " + error);
        engine::Log::info("Rendering with " + renderer.gl().description());

        // Sound: the context waits for the player's first gesture, which the page passes on.
        if (auto device = engine::WebAudioDevice::open(&error))
            world.system<engine::AudioSystem>().setDevice(std::move(device));
        else
            engine::Log::warning("No sound output, playing silent: " + error);
    }

    game->input = std::make_unique<engine::WebInputBackend>("#canvas");
    game->host = std::make_unique<PageHost>(game->window, *game->input);
    if (record)
        game->recorder =
            std::make_unique<app::RecordingHost>(*game->host, world, game->recording, record == 2);
    if (replay) {
        // A page's recording holds the bot's clicks; they are clicked as the bot did.
        game->replayer = std::make_unique<app::ReplayHost>(
            game->replayed, [&world](const engine::Json& step, std::string& why) {
                if (!step.is_object() || !step.contains("click") || !step["click"].is_string())
                    return why = "the page replays clicks only", false;
                engine::SceneObject* o = world.findByPath(step["click"].get<std::string>());
                if (!o || !world.system<engine::UISystem>().click(*o))
                    return why = "\"" + step["click"].get<std::string>() + "\" cannot be clicked", false;
                return true;
            });
    }
    app::FrameHost& host = game->replayer   ? static_cast<app::FrameHost&>(*game->replayer)
                           : game->recorder ? static_cast<app::FrameHost&>(*game->recorder)
                                            : *game->host;
    game->loop = std::make_unique<app::FrameLoop>(world, host);
    g_game = game.release();
    EM_ASM({
        if (Module.fieldopsStarted) Module.fieldopsStarted();
    });
    // What opening the save changed (a damaged store moved aside, a fresh one) is kept at once.
    syncSave("start");
    emscripten_set_main_loop_arg(frame, nullptr, 0, 0);
    return 0;
}

} // namespace

extern "C" {

// The page calls this once the save folder is loaded from the browser's storage. With `record`
// the run's input is written down for fieldops_recording (2: with each frame's state hash).
EMSCRIPTEN_KEEPALIVE int fieldops_start(double seed, const char* scene, int record) {
    if (g_game) return 0;
    return startGame(uint64_t(seed), scene && *scene ? scene : "Startup", record);
}

// Ends a recorded run where it stands (no frame runs after it) and gives the recording as the
// desktop's `--record` writes it, for `--replay`; empty without ?record or on failure.
EMSCRIPTEN_KEEPALIVE const char* fieldops_recording() {
    static std::string out;
    out.clear();
    if (!g_game || !g_game->recorder) return out.c_str();
    Game& game = *g_game;
    if (!game.recordingClosed) {
        game.recordingClosed = true;
        game.recording.endHash = app::stateHash(app::worldState(*game.world));
    }
    std::string error;
    if (!app::writeRecording(kRecordingFile, game.recording, error)) {
        engine::Log::error("the recording cannot be written: " + error);
        return out.c_str();
    }
    std::ifstream in(kRecordingFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return out.c_str();
}

// The gyroscope as the game reads it this frame (JSON).
EMSCRIPTEN_KEEPALIVE const char* fieldops_gyro() {
    static std::string out;
    if (!g_game) return "null";
    const engine::GyroReading g = g_game->world->system<engine::InputSystem>().device().gyro();
    auto v = [](engine::Vector3 x) { return engine::OrderedJson::array({x.x, x.y, x.z}); };
    engine::OrderedJson j = {{"enabled", g.enabled},
                             {"attitude", {g.attitude.x, g.attitude.y, g.attitude.z, g.attitude.w}},
                             {"gravity", v(g.gravity)},
                             {"rotationRate", v(g.rotationRate)},
                             {"userAcceleration", v(g.userAcceleration)},
                             {"updateInterval", g.updateInterval}};
    out = j.dump();
    return out.c_str();
}

// The accelerometer as the game reads it (screen axes): the latest reading, the device's
// orientation and the events of the frames since the last call (JSON).
EMSCRIPTEN_KEEPALIVE const char* fieldops_acceleration() {
    static std::string out;
    if (!g_game) return "null";
    const engine::InputDevice& d = g_game->world->system<engine::InputSystem>().device();
    auto v = [](engine::Vector3 x) { return engine::OrderedJson::array({x.x, x.y, x.z}); };
    static constexpr const char* orientations[] = {
        "Unknown", "Portrait", "PortraitUpsideDown", "LandscapeLeft", "LandscapeRight", "FaceUp", "FaceDown"};
    engine::OrderedJson events = engine::OrderedJson::array();
    for (const engine::AccelerationEvent& e : g_game->accelerationSeen)
        events.push_back({{"acceleration", v(e.acceleration)}, {"deltaTime", e.deltaTime}});
    g_game->accelerationSeen.clear();
    engine::OrderedJson j = {{"orientation", orientations[size_t(d.deviceOrientation())]},
                             {"acceleration", v(d.acceleration())},
                             {"events", std::move(events)}};
    out = j.dump();
    return out.c_str();
}

// What the sound output has given the page's audio context so far (JSON).
EMSCRIPTEN_KEEPALIVE const char* fieldops_audio() {
    static std::string out;
    const engine::WebAudioDevice* d = engine::WebAudioDevice::current();
    if (!d) return "null";
    engine::OrderedJson j = {
        {"rate", d->sampleRate()}, {"framesPulled", d->stats().framesPulled}, {"peak", d->stats().peak}};
    out = j.dump();
    return out.c_str();
}

// The CPU cost of a frame of `scene` (app/FrameCost, the desktop benchmark's plan), measured in
// place of a game (JSON). `frames` and `rounds` above 0 replace the plan's (for profiling a page
// already warm: one long round).
EMSCRIPTEN_KEEPALIVE const char* fieldops_frame_cost(const char* scene, const char* startOp, int frames,
                                                     int rounds) {
    static std::string out;
    std::string error;
    app::FrameCostPlan plan;
    plan.scene = scene ? scene : "";
    plan.startOp = startOp ? startOp : "";
    if (frames > 0) plan.frames = frames;
    if (rounds > 0) plan.warmRounds = 0, plan.rounds = rounds;
    // The browser has no CPU clock for the page, but its trace stamps its marks with the thread's
    // CPU time (tests/web/framecost.mjs reads them).
    plan.marker = [](const char* what) {
        EM_ASM({ console.timeStamp("fieldops frames " + UTF8ToString($0)); }, what);
    };
    app::FrameCost cost;
    if (g_game)
        error = "a game runs in this page";
    else if (openSave(error) && app::measureFrameCost(plan, cost, error))
        return (out = app::toJson(cost)).c_str();
    out = engine::OrderedJson{{"error", error}}.dump();
    return out.c_str();
}

// The world's state as the headless runner dumps it (JSON, with its hash), for tests in the page.
EMSCRIPTEN_KEEPALIVE const char* fieldops_dump() {
    if (!g_game) return "null";
    engine::OrderedJson out = app::worldState(*g_game->world);
    out["hash"] = app::stateHash(out);
    g_game->dump = out.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace);
    return g_game->dump.c_str();
}

// Where the page shows the centre of a UI element, in CSS pixels from the canvas's top left, as
// "x y"; empty when the element is absent or not on a screen canvas. Tests tap there.
EMSCRIPTEN_KEEPALIVE const char* fieldops_element_point(const char* path) {
    static std::string out;
    out.clear();
    if (!g_game || !path) return out.c_str();
    engine::World& world = *g_game->world;
    engine::SceneObject* o = world.findByPath(path);
    auto* rt = o ? o->getComponent<engine::RectTransform>() : nullptr;
    engine::Canvas* canvas = rt ? rt->canvas() : nullptr;
    if (!canvas || canvas->renderMode != engine::Canvas::RenderMode::ScreenSpace) return out.c_str();
    world.system<engine::UISystem>().layout();
    // Screen canvases lay out in drawable pixels.
    engine::Vector2 p = rt->canvasCenter();
    const double ratio = emscripten_get_device_pixel_ratio();
    const float height = world.system<engine::InputSystem>().device().screenSize().y;
    out = std::to_string(p.x / ratio) + " " + std::to_string((height - p.y) / ratio);
    return out.c_str();
}

// Plays a recording (the text --record writes) in this page instead of a game, to its end or its
// first `frames` frames (0: all), frame by frame in the page's animation frames.
EMSCRIPTEN_KEEPALIVE int fieldops_replay(const char* text, int frames) {
    if (g_game) return 0;
    // The replay plays from the recording's saved state in a scratch folder, never over the
    // player's progress in the browser's storage.
    if (g_saveLock) return fail("a replay needs a page that has not opened the saved state");
    engine::setPersistentDataFolder("/tmp/fieldops-replay-save");
    std::string error;
    app::Recording r;
    if (!engine::writeTextFile(kRecordingFile, text ? text : "", error) ||
        !app::readRecording(kRecordingFile, r, error))
        return fail("the recording does not read: " + error);
    if (frames > 0 && size_t(frames) < r.frames.size()) r.frames.resize(size_t(frames));
    const uint64_t seed = r.seed;
    const std::string scene = r.scene;
    return startGame(seed, scene, 0, &r);
}

// How far a replay has come (JSON): frames played, whether it is over, the frame whose state
// first differed from the recorded one (0 if none), an error.
EMSCRIPTEN_KEEPALIVE const char* fieldops_replay_state() {
    static std::string out;
    if (!g_game || !g_game->replayer) return "null";
    const Game& game = *g_game;
    out = engine::OrderedJson{{"frames", game.loop->framesRun()},
                              {"done", game.loop->ended()},
                              {"partedAt", game.replayer->partedAt()},
                              {"error", game.replayer->error()}}
              .dump();
    return out.c_str();
}

// Hands the player's input to the game's own bot from the next frame on (`start`), and tells what
// it has done so far (JSON; null without a game or a bot). With ?record its input (keys, look axes and
// taps) is recorded as a player's would be, so the desktop replays its run.
EMSCRIPTEN_KEEPALIVE const char* fieldops_bot(int start) {
    static std::string out;
    if (!g_game) return "null";
    Game& game = *g_game;
    if (start && !game.bot) {
        game.bot = std::make_unique<app::Bot>(game.seed);
    }
    if (!game.bot) return "null";
    const app::BotResult& b = game.bot->result();
    const char* outcome = b.outcome == app::BotResult::Won    ? "won"
                          : b.outcome == app::BotResult::Lost ? "lost"
                                                              : "playing";
    out = engine::OrderedJson{{"result", outcome}, {"seconds", b.seconds}, {"shots", b.shots},
                              {"hits", b.hits},    {"kills", b.kills},     {"deaths", b.deaths}}
              .dump();
    return out.c_str();
}

EMSCRIPTEN_KEEPALIVE double fieldops_frame_ms() {
    return g_game ? g_game->frameMs : 0;
}

EMSCRIPTEN_KEEPALIVE void fieldops_save_now() {
    syncSave("page");
}
}

int main() {
    engine::setApplicationIdentity(app::kOrganisation, app::kGameName);
    app::registerAllTypes();
    // The page mounts /save, loads it and then calls fieldops_start; main only readies the types.
    return 0;
}
