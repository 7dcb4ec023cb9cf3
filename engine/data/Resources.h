#pragma once
// Scenes, templates and data assets read from the data folder into one world.
//
// Object files. A scene file is {"objects": [object, ...]}; a template file is one object:
//   {
//     "id": "door",                        optional; unique in the file, for references
//     "name": "Door",                      required
//     "tag": "Untagged", "layer": 0, "active": true,
//     "transform": {"position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1]},  local
//     "components": [{"type": "Door", "id": "doorScript", "enabled": true,
//                     "fields": {"speed": 2, "leaf": "leafObject"}}],
//     "children": [object, ...]
//   }
// or an instance of a template, {"template": "Props/Crate", ...}, which may set id, name, tag,
// layer, active and transform but brings its own components and children.
// Field values are described in JsonArchive.h.
//
// A file that does not load is refused whole: nothing of it stays in the world, and every error
// (file, JSON pointer, reason) is logged.
//
// Limits, so that no file can exhaust the stack or the memory: an object hierarchy is at most
// kMaxHierarchyDepth levels deep (templates' objects included), templates use templates at most
// kMaxTemplateDepth deep, and one load (a scene, a template, an asset, with every template they
// bring in) creates at most kMaxObjectsPerLoad objects.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/Asset.h"
#include "engine/data/DataFiles.h"
#include "engine/scene/World.h"

namespace engine {

inline constexpr size_t kMaxHierarchyDepth = 100;
inline constexpr size_t kMaxTemplateDepth = 32;
inline constexpr size_t kMaxObjectsPerLoad = 100000;

// An asynchronous scene load. Progress rises to 0.9 while the scene is read and built (not yet
// active) and holds there while allowSceneActivation is false; once allowed, the scene replaces
// the loaded ones at the end of a frame, and the load is done with progress 1.
class SceneLoad {
public:
    explicit SceneLoad(std::string name) : m_name(std::move(name)) {}
    const std::string& sceneName() const { return m_name; }
    float progress() const { return m_progress; }
    bool isDone() const { return m_done; }
    // Done without loading: the file did not load, or another load took its place.
    bool failed() const { return m_failed; }
    bool allowSceneActivation = true;

private:
    friend class Resources;
    std::string m_name;
    float m_progress = 0;
    bool m_done = false;
    bool m_failed = false;
    bool m_staged = false;
    bool m_activating = false;
    bool m_activated = false;
    std::vector<HandleId> m_roots; // built ahead, waiting in the template scene
};

class Resources final : public WorldSystem {
public:
    // Makes the world load scenes by name from <data>/scenes/ (scenes registered in code win).
    static Resources& install(World& world);

    // The template at a resource path, read once and kept in world.templateScene(). nullptr when
    // there is no such file (quietly: callers fall back) or it does not load (errors logged once).
    SceneObject* loadTemplate(std::string_view path);
    // The same, handing back the errors instead of logging them.
    SceneObject* loadTemplate(std::string_view path, std::vector<LoadError>& errors);
    bool templateExists(std::string_view path) const;
    // The resource path of a loaded template or of an object inside one; empty otherwise.
    std::string templatePathOf(const SceneObject& object) const;

    // A data asset of the given type, read once; nullptr after adding errors.
    std::shared_ptr<const void> loadAsset(std::string_view path, const AssetType& type,
                                          std::vector<LoadError>& errors);
    std::shared_ptr<const void> loadedAsset(std::string_view path, const AssetType& type);

    // Builds the objects of a scene file into the world's active scene (the scene source calls
    // this). False, with nothing built, when the file does not load.
    bool buildSceneFile(std::string_view name, std::vector<LoadError>& errors);

    std::shared_ptr<SceneLoad> loadSceneAsync(std::string_view name);

    // Reads a file of each kind as loading would, without running any component: for tools.
    // Uses a world of its own.
    static std::vector<LoadError> checkSceneFile(std::string_view name);
    static std::vector<LoadError> checkTemplateFile(std::string_view path);
    static std::vector<LoadError> checkAssetFile(std::string_view path);

    int order() const override { return -100; }
    void onFrameBegin() override;
    void onPostUpdate() override;
    void onFrameEnd() override;

private:
    struct TemplateEntry {
        HandleId root;
        bool failed = false;
        std::vector<LoadError> errors;
    };
    struct AssetEntry {
        const AssetType* type = nullptr;
        std::shared_ptr<const void> value;
        std::vector<LoadError> errors;
    };
    bool buildFile(const std::filesystem::path& file, bool scene, std::vector<HandleId>& roots,
                   std::vector<LoadError>& errors);
    void stage(SceneLoad& load);
    SceneBuilder builderFor(std::string_view name);

    std::map<std::string, TemplateEntry, std::less<>> m_templates;
    std::map<std::string, AssetEntry, std::less<>> m_assets;
    std::set<std::string, std::less<>> m_loading; // templates being read, to refuse cycles
    std::vector<std::shared_ptr<SceneLoad>> m_loads;
    // What the outermost load in progress has created so far, against kMaxObjectsPerLoad.
    size_t m_loadObjects = 0;
    bool m_loadTooLarge = false;
    bool m_loadTooDeep = false; // a chain of templates past kMaxTemplateDepth
    int m_buildDepth = 0;       // files being built, nested through templates
    // Templates first read during the load in progress: a refused load takes them with it.
    std::vector<std::string> m_loadTemplates;
};

} // namespace engine
