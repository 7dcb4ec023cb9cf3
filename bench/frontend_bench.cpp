// The front end's start-up and frame costs.
//  - ColdStart/Process: launching the game headless on a save that has consented, to the first
//    frame of an interactive main menu (the start-up loading's 5.2 s of waits are game time, run
//    at the fixed frame time as fast as the machine goes), against Baseline/Process: the same
//    program on a data folder with one empty scene (process start, data folder, preference store).
//  - ColdStart/InProcess: the same path inside one process, and with FirstRenderedFrame the first
//    frame of the menu drawn offscreen (texture decoding and uploads, glyph baking).
//  - MenuFrame: one frame of the idle main menu or store (layout, tweens, the banner's rotation,
//    the turning display model) at three screen sizes, with allocations per frame; Submission:
//    the renderer's CPU side for the same frame.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/render/FrameBuilder.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

// The launched game inherits this process's environment through this pointer. POSIX leaves its
// declaration to the program.
extern char** environ;

namespace fs = std::filesystem;
using namespace engine;

namespace {

const fs::path kData = fs::path(FIELDOPS_SOURCE_DIR) / "data";
const std::string kExe = std::string(FIELDOPS_BINARY_DIR) + "/bin/fieldops";

// The static's initialiser runs on the first call only, so every later call gets the same folder
// with its files already written. The process id in the name keeps two runs at the same time
// apart.
fs::path scratch() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("fieldops-frontend-bench-" + std::to_string(::getpid()));
        // Creates the parent folders too. An output stream cannot create a missing folder, so this
        // has to come before the three writes below.
        fs::create_directories(d / "empty" / "scenes");
        std::ofstream(d / "empty" / "scenes" / "Startup.json") << R"({"objects": []})";
        std::ofstream(d / "consent.json")
            << R"([{"wait_frames": 1}, {"click": "Canvas/ConsentPanel/Box/AcceptButton"},
            {"until": {"scene": "MainMenuUI"}}])";
        // Has no click, unlike the consent script: it is for a save where consent was already
        // given.
        std::ofstream(d / "menu.json") << R"([{"until": {"active": "Canvas/MainMenuScreen"}}])";
        return d;
    }();
    return dir;
}

// Runs the game to its end and returns its exit code, or -1 if it could not be started or was
// ended by a signal. The arguments are taken by value because the program's path is put in front
// and posix_spawn wants pointers to writable characters.
int spawnGame(std::vector<std::string> args) {
    args.insert(args.begin(), kExe);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the list by this null. The pointers stay good because args is
    // not changed after the loop.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection applies in the child only, so the game's output does not mix with the
    // benchmark's report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Stays -1 when the spawn fails. Its low bits then do not read as a normal exit, so the
    // function returns -1 instead of a false 0.
    int status = -1;
    if (posix_spawn(&pid, kExe.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ColdStartProcess(benchmark::State& state) {
    fs::path save = scratch() / "save";
    // Giving consent is preparation and stays outside the timed loop. If the store already exists,
    // the && stops here and no launch is made, so calling the benchmark again reuses the save.
    if (!fs::exists(save / "prefs.db") &&
        spawnGame({"--headless", "--data", kData.string(), "--save-dir", save.string(), "--script",
                   (scratch() / "consent.json").string()}) != 0) {
        state.SkipWithError("the consenting launch failed");
        return;
    }
    for (auto _ : state)
        if (spawnGame({"--headless", "--data", kData.string(), "--save-dir", save.string(), "--script",
                       (scratch() / "menu.json").string()}) != 0)
            state.SkipWithError("the launch failed");
}
// The work is done in a child, which this process's CPU time leaves out, so wall time is what
// counts.
BENCHMARK(ColdStartProcess)
    ->Name("ColdStart/Process")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BaselineProcess(benchmark::State& state) {
    for (auto _ : state)
        if (spawnGame({"--headless", "--data", (scratch() / "empty").string(), "--save-dir",
                       (scratch() / "save-empty").string(), "--frames", "1"}) != 0)
            state.SkipWithError("the launch failed");
}
BENCHMARK(BaselineProcess)
    ->Name("Baseline/Process")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// A world on the shipped data with consent given, stepped to the first frame of the main menu.
struct MenuWorld {
    std::unique_ptr<TestWorld> world = std::make_unique<TestWorld>();
    int frames = 0;
    explicit MenuWorld(bool withRenderer = false) {
        if (withRenderer) world->system<RenderSystem>();
        Resources::install(*world);
        world->system<AudioSystem>();
    }
    // Returns false if the scene does not load or the menu is not active within 1200 steps. At 60
    // frames a second, for example, 5.2 s of waits would take 312 of them. The count is not reset,
    // so it belongs to one start-up per object.
    bool toMenu() {
        if (!world->loadSceneNow("Startup")) return false;
        SceneObject* screen = nullptr;
        while (frames < 1200) {
            world->step();
            ++frames;
            // Looked up afresh after each step and null in any other scene, so no pointer is
            // carried across a scene change.
            screen = world->activeScene().name() == "MainMenuUI" ? world->findByPath("Canvas/MainMenuScreen")
                                                                 : nullptr;
            if (screen && screen->activeInHierarchy()) return true;
        }
        return false;
    }
};

// Sets process-wide state that a world reads while starting, so declare it before any MenuWorld.
// It is then also destroyed after it, and the preferences outlast the world.
struct Session {
    Session() {
        Log::setEchoToStderr(false);
        setDataDirectory(kData);
        setPersistentDataFolder(scratch() / "inprocess");
        setPrefs(PreferenceStore::inMemory());
        // toMenu clicks nothing, so consent has to be in the store before the first step.
        prefs().setString("PrivacyPolicy", "Consented");
    }
    ~Session() { setPrefs(nullptr); }
};

void ColdStartInProcess(benchmark::State& state) {
    Session session;
    int frames = 0;
    for (auto _ : state) {
        MenuWorld m;
        if (!m.toMenu()) state.SkipWithError("the menu did not open");
        frames = m.frames;
    }
    state.counters["frames"] = frames;
}
BENCHMARK(ColdStartInProcess)->Name("ColdStart/InProcess")->Unit(benchmark::kMillisecond)->UseRealTime();

void FirstRenderedFrame(benchmark::State& state) {
    Session session;
    std::string error;
    auto context = OffscreenContext::open(1280, 720, error);
    if (!context) {
        state.SkipWithError(("no offscreen context: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        MenuWorld m(true);
        RenderSystem& rs = m.world->system<RenderSystem>();
        rs.textures().setRoot(kData / "assets");
        renderRegistry(*m.world).setScreenSize({1280, 720});
        // The renderer is attached only once the menu is open, and all of this runs with the timer
        // paused, so start-up is not part of the figure.
        bool ok = m.toMenu() && rs.attach(OffscreenContext::procAddress, context->es(), error);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no menu or no renderer");
            break;
        }
        rs.onFrameEnd();
        // Reading a pixel back makes the CPU wait for the drawing. Without it the time could end
        // with the commands merely queued.
        rs.gl().readPixels(1, 1);
        state.PauseTiming();
        // Detached while the context, opened once for all iterations, still exists. The next
        // iteration attaches a new world's renderer to it.
        rs.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstRenderedFrame)
    ->Name("ColdStart/FirstRenderedFrame")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void MenuFrame(benchmark::State& state) {
    Session session;
    MenuWorld m;
    if (!m.toMenu()) {
        state.SkipWithError("the menu did not open");
        return;
    }
    // The first argument picks the size and the second the screen: 1 and 1 give the label "store
    // 1920x1080".
    const Vector2 sizes[] = {{1280, 720}, {1920, 1080}, {2400, 1080}};
    m.world->system<UISystem>().setScreenSize(sizes[state.range(0)]);
    if (state.range(1)) {
        // The size has just changed, so the layout is brought up to date before the click.
        m.world->system<UISystem>().layout();
        m.world->system<UISystem>().click(*m.world->findByPath("Canvas/MainMenuScreen/WeaponsButton"));
    }
    m.world->step(60); // transitions done, the first rotation of the banner under way
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        m.world->step();
        allocs += benchalloc::count.load() - before;
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
    state.SetLabel(std::string(state.range(1) ? "store " : "main ") +
                   std::to_string(int(sizes[state.range(0)].x)) + "x" +
                   std::to_string(int(sizes[state.range(0)].y)));
}
BENCHMARK(MenuFrame)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// No renderer is attached here, so no graphics context is needed. The world is not stepped inside
// the loop, so each pass builds the draw list for the same frame.
void Submission(benchmark::State& state) {
    Session session;
    MenuWorld m(true);
    if (!m.toMenu()) {
        state.SkipWithError("the menu did not open");
        return;
    }
    if (state.range(0)) {
        m.world->system<UISystem>().layout();
        m.world->system<UISystem>().click(*m.world->findByPath("Canvas/MainMenuScreen/WeaponsButton"));
    }
    m.world->step(60);
    RenderSystem& rs = m.world->system<RenderSystem>();
    renderRegistry(*m.world).setScreenSize({1280, 720});
    DrawList list;
    // An untimed first build, so that the counted ones reuse a list that has been filled before.
    rs.builder().build(*m.world, list, rs.font());
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        rs.builder().build(*m.world, list, rs.font());
        allocs += benchalloc::count.load() - before;
        benchmark::DoNotOptimize(list.instances.data());
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
    state.counters["draw_calls"] = rs.builder().stats().drawCalls;
    state.SetLabel(state.range(0) ? "store" : "main");
}
BENCHMARK(Submission)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
