// Loads every scene, template and data asset under a data folder the way the game would, without running any
// of it, and prints every error. Exit 0 when all load, 1 when any does not, 2 for a bad command line.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/TypeList.h"
#include "engine/core/Log.h"
#include "engine/data/Asset.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Json.h"
#include "engine/data/Resources.h"
#include "engine/input/TouchControls.h"
#include "engine/input/TouchLayout.h"
#include "game/level/InGameController.h"

namespace fs = std::filesystem;

namespace {
// The on-screen controls the touch view reads by default.
constexpr const char* kTouchLayout = "input/touch_controls.json";

std::vector<engine::LoadError> checkTouchLayout(const fs::path& file, const fs::path& dataDir) {
    engine::TouchControls controls;
    std::string error;
    if (engine::loadTouchLayout(file, controls, &error)) {
        std::vector<engine::LoadError> errors;
        for (std::string& missing : engine::missingTouchIcons(controls.panels(), dataDir / "assets"))
            errors.push_back({file.string(), "", std::move(missing)});
        return errors;
    }
    // The layout reader names the file itself.
    std::string prefix = file.string() + ": ";
    if (error.starts_with(prefix)) error = error.substr(prefix.size());
    return {{file.string(), "", error}};
}

// The level content the game loads for a catalogue level is named by the level's number, not by
// its scene, so nothing in the scene file points at it: a level whose content is missing would
// load empty (no waves, nothing to win) without a word. Each level scene of a mission catalogue
// that is in the data needs its content template, unless its controller places content itself.
void findCatalogues(const engine::Json& j, const std::string& pointer,
                    std::vector<std::pair<std::string, const engine::Json*>>& out) {
    if (j.is_object()) {
        auto type = j.find("type");
        auto fields = j.find("fields");
        if (type != j.end() && *type == "MissionManager" && fields != j.end() && fields->is_object()) {
            auto missions = fields->find("TotalMissions");
            if (missions != fields->end() && missions->is_array())
                out.push_back(
                    {engine::appendPointer(engine::appendPointer(pointer, "fields"), "TotalMissions"),
                     &*missions});
        }
        for (auto it = j.begin(); it != j.end(); ++it)
            findCatalogues(*it, engine::appendPointer(pointer, it.key()), out);
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i)
            findCatalogues(j[i], engine::appendPointer(pointer, i), out);
    }
}

// The first InGameController of a scene: its content folder, and whether it places content itself.
bool findController(const engine::Json& j, std::string& folder, bool& placed) {
    if (j.is_object()) {
        auto type = j.find("type");
        auto fields = j.find("fields");
        if (type != j.end() && *type == "InGameController") {
            if (fields != j.end() && fields->is_object()) {
                folder = fields->value("levelResourceFolder", "");
                auto own = fields->find("currentLevelObj");
                placed = own != fields->end() && !own->is_null();
            }
            return true;
        }
        for (auto& v : j)
            if (findController(v, folder, placed)) return true;
    } else if (j.is_array()) {
        for (auto& v : j)
            if (findController(v, folder, placed)) return true;
    }
    return false;
}

std::vector<engine::LoadError> checkLevelContent(const fs::path& file) {
    engine::Json doc;
    std::vector<engine::LoadError> ignored; // a file that does not read is reported by its own check
    if (!engine::readJsonFile(file, doc, ignored)) return {};
    std::vector<std::pair<std::string, const engine::Json*>> catalogues;
    findCatalogues(doc, "", catalogues);
    std::vector<engine::LoadError> errors;
    std::error_code ec;
    for (auto& [pointer, missions] : catalogues)
        for (size_t m = 0; m < missions->size(); ++m) {
            const engine::Json& mission = (*missions)[m];
            if (!mission.is_object()) continue;
            auto scenes = mission.find("SceneName");
            if (scenes == mission.end() || !scenes->is_array()) continue;
            for (size_t i = 0; i < scenes->size(); ++i) {
                const engine::Json& scene = (*scenes)[i];
                if (!scene.is_string() || !engine::isSafeDataPath(scene.get<std::string>())) continue;
                fs::path sceneFile = engine::sceneFile(scene.get<std::string>());
                // A catalogue may name levels still to come; choosing one says so at run time.
                if (!fs::is_regular_file(sceneFile, ec)) continue;
                engine::Json sceneDoc;
                std::string folder;
                bool placed = false;
                if (!engine::readJsonFile(sceneFile, sceneDoc, ignored) ||
                    !findController(sceneDoc, folder, placed) || placed)
                    continue;
                std::string content = game::InGameController::LevelResourcePath(int(i));
                if (!folder.empty()) content = folder + "/" + content;
                if (engine::isSafeDataPath(content) && fs::is_regular_file(engine::templateFile(content), ec))
                    continue;
                errors.push_back(
                    {file.string(),
                     engine::appendPointer(
                         engine::appendPointer(engine::appendPointer(pointer, m), "SceneName"), i),
                     "the level \"" + scene.get<std::string>() + "\" has no level content: no template \"" +
                         content + "\""});
            }
        }
    return errors;
}

std::string withoutJson(const fs::path& rel) {
    std::string s = rel.generic_string();
    return s.substr(0, s.size() - 5);
}
} // namespace

int main(int argc, char** argv) {
    app::registerAllTypes();
    fs::path dir = "data";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::puts("usage: fieldops-check [DATA_DIR]   (default: data)\n"
                      "       fieldops-check --list-types\n"
                      "Loads every scene, template and data asset and prints every error; or lists the\n"
                      "component and data asset types the program knows.");
            return 0;
        }
        if (arg == "--list-types" && argc == 2) {
            std::vector<std::string> lines;
            for (const engine::ComponentType* t : engine::ComponentType::all())
                lines.push_back("component " + t->name());
            for (const std::string& name : engine::AssetTypes::names())
                lines.push_back("asset " + name);
            std::sort(lines.begin(), lines.end());
            for (const std::string& line : lines)
                std::puts(line.c_str());
            return 0;
        }
        if (i != argc - 1 || arg.starts_with("-")) {
            std::fprintf(stderr, "fieldops-check: unexpected argument '%s' (see --help)\n", arg.c_str());
            return 2;
        }
        dir = arg;
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "fieldops-check: no data folder at %s\n", dir.string().c_str());
        return 2;
    }
    engine::setDataDirectory(dir);

    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".json") files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "fieldops-check: cannot list %s: %s\n", dir.string().c_str(),
                     ec.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());

    // A broken template shows up in every file that uses it; print each error once.
    std::set<std::string> printed;
    size_t errorCount = 0, skipped = 0;
    for (const fs::path& file : files) {
        fs::path rel = fs::relative(file, dir, ec);
        std::string top = rel.begin() != rel.end() ? rel.begin()->string() : "";
        fs::path inside = fs::relative(file, dir / top, ec);
        std::vector<engine::LoadError> errors;
        if (top == "scenes")
            errors = engine::Resources::checkSceneFile(withoutJson(inside));
        else if (top == "resources")
            errors = engine::Resources::checkTemplateFile(withoutJson(inside));
        else if (top == "assets")
            errors = engine::Resources::checkAssetFile(withoutJson(inside));
        else if (rel.generic_string() == kTouchLayout)
            errors = checkTouchLayout(file, dir);
        else
            ++skipped; // read by their own subsystems
        if (top == "scenes" || top == "resources") {
            std::vector<engine::LoadError> more = checkLevelContent(file);
            errors.insert(errors.end(), more.begin(), more.end());
        }
        for (auto& e : errors) {
            std::string text = e.text();
            if (!printed.insert(text).second) continue;
            std::printf("%s\n", text.c_str());
            ++errorCount;
        }
    }
    std::printf("fieldops-check: %zu files checked, %zu errors (%zu JSON files outside scenes/, resources/, "
                "assets/ and the touch layout not checked)\n",
                files.size() - skipped, errorCount, skipped);
    return errorCount ? 1 : 0;
}
