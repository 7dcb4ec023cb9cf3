#include "app/WindowedGame.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/core/Random.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"

#ifndef FIELDOPS_DEFAULT_DATA_DIR
#define FIELDOPS_DEFAULT_DATA_DIR "data"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {
int bad(const std::string& why) {
    std::fprintf(stderr, "fieldops: %s\n", why.c_str());
    return BadInput;
}
} // namespace

std::string windowUsage() {
    return "usage: fieldops [--data DIR] [--save-dir DIR] [--seed N] [--scene NAME] [--width W] [--height "
           "H]\n"
           "                [--fullscreen] [--no-vsync] [--screenshot FILE [--frames N]]\n"
           "Opens the game in a window (F11 or Alt+Enter toggles full screen). With --screenshot it renders\n"
           "offscreen, needing no display, and writes a PNG after N frames (default 1) at 1/fps each.\n";
}

int runWindowedGame(const Options& options, const engine::WindowOptions& window) {
    if (options.script || options.dump) return bad("--script and --dump go with --headless");
    if (options.frames) return bad("--frames goes with --headless or --screenshot FILE");
    // Say at once when there is no display, before the game's data is read.
    std::string why;
    if (window.screenshotPath.empty() && !engine::displayAvailable(why)) return engine::reportNoDisplay(why);

    fs::path dataDir = options.dataDir;
    std::error_code ec;
    if (dataDir.empty())
        dataDir = fs::is_directory("data", ec) ? fs::path("data") : fs::path(FIELDOPS_DEFAULT_DATA_DIR);
    if (!fs::is_directory(dataDir / "scenes", ec))
        return bad("no game data at " + dataDir.string() + " (expected a scenes/ folder; see --data)");
    engine::setDataDirectory(dataDir);
    // Clips named in data ("sounds/shot.wav") are found in the same data folder.
    engine::AudioClipLibrary::setRoot(dataDir);
    if (options.saveDir) {
        fs::create_directories(*options.saveDir, ec);
        if (!fs::is_directory(*options.saveDir, ec))
            return bad("cannot use " + options.saveDir->string() + " as the save folder");
        engine::setPersistentDataFolder(*options.saveDir);
    }
    engine::setPrefs(engine::PreferenceStore::openFile(engine::preferencesFile()));
    engine::rng().seed(options.seed);

    int result = Done;
    {
        engine::World world;
        engine::Resources::install(world);
        if (!world.sceneExists(options.scene)) {
            result = bad("no scene \"" + options.scene + "\" in " + dataDir.string());
        } else if (!world.loadSceneNow(options.scene)) {
            result = bad("the scene \"" + options.scene + "\" does not load (errors above)");
        } else {
            engine::WindowOptions w = window;
            if (w.assetRoot.empty()) w.assetRoot = dataDir / "assets";
            if (!w.screenshotPath.empty() && w.fixedFrameTime <= 0)
                w.fixedFrameTime = 1.0f / float(options.fps);
            result = engine::runWindowed(world, w);
        }
    }
    engine::setPrefs(nullptr);
    return result;
}

} // namespace app
