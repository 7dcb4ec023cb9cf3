/*
 * Shows one tutorial button at a time through the showStep routine, which onStart launches and
 * NextStep restarts. Both share currentStep, and m_running keeps NextStep idle when the tutorial
 * never began.
 */
#include "game/frontend/MainMenuTutorial.h"

#include <algorithm>

#include "engine/scene/World.h"
#include "game/progression/WeaponsStoreController.h"

namespace game {

void MainMenuTutorial::onStart() {
    WeaponsStoreController* store = WeaponsStoreController::Instance();
    if (!store || store->GetEquipedWeapon() != "NON") return;
    m_running = true;
    startRoutine(showStep(), "showStep");
}

void MainMenuTutorial::NextStep() {
    if (!m_running) return;
    ++currentStep;
    // The old routine reads currentStep after its wait, so left running it would reveal the new
    // button too early.
    stopRoutine("showStep");
    startRoutine(showStep(), "showStep");
}

engine::Routine MainMenuTutorial::showStep() {
    for (auto& b : tutorialButtons)
        if (auto* o = b.get()) o->setActive(false);
    // Real time, so the step still appears when the time scale is 0.
    co_await engine::waitRealtime(0.2f);
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (tutorialButtons.empty()) co_return;
    // Steps past the end stay on the last button: with 3 buttons, step 5 becomes 2.
    currentStep = std::clamp(currentStep, 0, int(tutorialButtons.size()) - 1);
    if (auto* o = tutorialButtons[size_t(currentStep)].get()) o->setActive(true);
}

FIELDOPS_COMPONENT(MainMenuTutorial);

} // namespace game
