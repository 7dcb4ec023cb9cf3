// A frame's CPU cost on the game's own scenes, natively: the world's step and the draw list's
// building, no drawing. The page runs the same measurement (app/FrameCost) through its
// `fieldops_frame_cost` function with the same plan, so the two figures compare the same work on
// the same scene: one second after the level's start, five seconds of play (the arena's squad
// fights the player), in rounds.
//   frame_cost_bench [--frames N] [SCENE[:START-OPERATION]...] (default: the enemy arena, the
//   weapons range); --frames makes it one long round, for a profiler, as the page's profiling does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FrameCost.h"
#include "app/FrameLoop.h"
#include "app/SaveState.h"
#include "app/TypeList.h"
#include "engine/data/DataFiles.h"
#include "engine/prefs/PreferenceStore.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    engine::setApplicationIdentity(app::kOrganisation, app::kGameName);
    app::registerAllTypes();
    engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
    std::vector<std::string> scenes(argv + 1, argv + argc);
    int longRound = 0;
    if (scenes.size() >= 2 && scenes[0] == "--frames") {
        longRound = std::atoi(scenes[1].c_str());
        if (longRound <= 0) return std::fprintf(stderr, "--frames takes a count above 0\n"), 2;
        scenes.erase(scenes.begin(), scenes.begin() + 2);
    }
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
            // The page's plan: warming rounds as its compiler needs, the median round the figure.
            app::FrameCostPlan plan;
            plan.scene = scene;
            plan.startOp = start;
            if (longRound > 0) plan.frames = longRound, plan.warmRounds = 0, plan.rounds = 1;
            app::FrameCost cost;
            if (!app::measureFrameCost(plan, cost, error)) {
                std::fprintf(stderr, "%s: %s\n", scene.c_str(), error.c_str());
                result = 1;
                continue;
            }
            auto list = [](const std::vector<double>& v) {
                std::string out;
                char number[32];
                for (double x : v) {
                    std::snprintf(number, sizeof number, "%s%.3f", out.empty() ? "" : " ", x);
                    out += number;
                }
                return out;
            };
            std::printf("%-18s mean %.3f ms (logic %.3f, frame building %.3f), median %.3f, p95 %.3f over %d "
                        "frames; cpu %.3f ms; rounds %s; cpu rounds %s\n",
                        scene.c_str(), cost.meanMs, cost.logicMs, cost.buildMs, cost.medianMs, cost.p95Ms,
                        cost.frames, cost.cpuMs, list(cost.roundMeansMs).c_str(),
                        list(cost.roundCpuMs).c_str());
        }
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return result;
}
