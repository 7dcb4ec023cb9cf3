#pragma once
// A simple menu scene's manager: loads the chosen scene in the background behind a progress
// display and opens it on a key, opens the documentation and store pages, quits.
#include <memory>
#include <string>
#include <vector>

#include "engine/input/KeyCodeNames.h"
#include "engine/scene/Describe.h"
#include "engine/ui/Text.h"

namespace engine {
class SceneLoad;
}

namespace game {

class MenuManager final : public engine::Component {
public:
    engine::Ref<engine::Transform> loadingBar;
    engine::Ref<engine::Text> loadingText;
    engine::Ref<engine::Text> progress;
    std::string compliteLoadingText = "Press Space to start";
    engine::KeyCode openLoadedSceneKey = engine::KeyCode::Space;
    engine::Ref<engine::Transform> sceneList;
    engine::Ref<engine::Transform> sceneTemplate;
    std::vector<std::string> exceptions;
    std::string levelName;
    float loadingSceneProgress = 0;
    // Web page settings.
    std::string documentationPage;
    std::string storePage;

    void LoadScene();
    void SetLevelName(std::string name) { levelName = std::move(name); }
    float GetLoadingProgress() const { return loadingSceneProgress; }
    void OpenWeb(std::string action);
    void QuitGame();
    void GenerateSceneList() {}

    static void describe(engine::Describe<MenuManager>& d);

private:
    engine::Routine loading(std::shared_ptr<engine::SceneLoad> load);
};

} // namespace game
