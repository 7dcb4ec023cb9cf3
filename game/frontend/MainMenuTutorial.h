#pragma once
// A step-through of the main menu's buttons: all hidden, then after 0.2 s the button of the
// current step alone. It runs only for a player who has no weapon equipped ("NON"), which the
// first-start grant never leaves, so in the shipped game it stays out of the way.
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class MainMenuTutorial final : public engine::Component {
public:
    std::vector<engine::Ref<engine::SceneObject>> tutorialButtons;
    int currentStep = 0;

    void NextStep();

    void onStart() override;

    static void describe(engine::Describe<MainMenuTutorial>& d) {
        d.field("tutorialButtons", &MainMenuTutorial::tutorialButtons)
            .field("currentStep", &MainMenuTutorial::currentStep)
            .op("NextStep", &MainMenuTutorial::NextStep);
    }

private:
    engine::Routine showStep();
    bool m_running = false;
};

} // namespace game
