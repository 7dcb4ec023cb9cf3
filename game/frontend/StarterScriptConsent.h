#pragma once
// The first scene of the game: asks for privacy-policy consent on the first launch, then shows a
// loading bar, spawns the service objects and loads the main menu ("MainMenuUI").
#include <memory>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Slider;
class SceneLoad;
} // namespace engine

namespace game {

class StarterScriptConsent final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> objGA;
    engine::Ref<engine::SceneObject> pluginMangers; // template of the service objects
    engine::Ref<engine::SceneObject> panel;         // consent panel; none asks no consent
    engine::Ref<engine::SceneObject> loadingPanel;
    engine::Ref<engine::Slider> loadingFiller;

    static constexpr const char* kMenuScene = "MainMenuUI";

    void ReadBtnClicked();
    void AcceptBtnClicked();

    void onCreate() override;
    void onStart() override;

    static void describe(engine::Describe<StarterScriptConsent>& d);

private:
    void beginLoading();
    engine::Routine loading();
    void setBar(float v);
    bool m_loading = false;
    std::shared_ptr<engine::SceneLoad> m_load;
};

} // namespace game
