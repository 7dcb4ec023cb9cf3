// A frame's CPU cost on the game's own scenes, natively: the world's step and the draw list's
// building, no drawing. The page runs the same measurement (app/FrameCost) through its
// `fieldopsFrameCost` function, so the two figures compare the same work on the same scene: one
// second after the level's start, five seconds of play (the arena's squad fights the player).
//   frame_cost_bench [SCENE[:START-OPERATION]...] (default: the enemy arena, the weapons range)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FrameCost.h"
#include "app/FrameLoop.h"
#include "app/SaveState.h"
#include "app/TypeList.h"
#include "engine/core/Random.h"
#include "engine/data/DataFiles.h"
#include "engine/prefs/PreferenceStore.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    engine::setApplicationIdentity(app::kOrganisation, app::kGameName);
    app::registerAllTypes();
    engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
    std::vector<std::string> scenes(argv + 1, argv + argc);
    if (scenes.empty()) scenes = {"EnemyArena:GameController.StartGame", "WeaponsRange"};
    // A fresh save folder, as the page test's fresh browser storage.
    std::string pattern = (fs::temp_directory_path() / "fieldops-frame-cost-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::fprintf(stderr, "no scratch folder\n"), 1;
    engine::setPersistentDataFolder(pattern);
    int result = 0;
    {
        std::string error;
        auto lock = app::openSaveState(true, error);
        if (!lock) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        for (const std::string& arg : scenes) {
            const size_t colon = arg.find(':');
            const std::string scene = arg.substr(0, colon);
            const std::string start = colon == std::string::npos ? "" : arg.substr(colon + 1);
            // Two rounds as in the page, whose first warms its compiler; the second is the figure.
            app::FrameCost cost;
            bool measured = true;
            for (int round = 0; round < 2 && measured; ++round) {
                engine::rng().seed(1);
                measured = app::measureFrameCost(scene, start, 60, 300, cost, error);
            }
            if (!measured) {
                std::fprintf(stderr, "%s: %s\n", scene.c_str(), error.c_str());
                result = 1;
                continue;
            }
            std::printf("%-18s mean %.3f ms (logic %.3f, frame building %.3f), median %.3f, p95 %.3f over %d "
                        "frames\n",
                        scene.c_str(), cost.meanMs, cost.logicMs, cost.buildMs, cost.medianMs, cost.p95Ms,
                        cost.frames);
        }
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return result;
}
