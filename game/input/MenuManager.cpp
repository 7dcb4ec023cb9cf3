/*
 * Loads a scene in the background behind a progress display, and offers menu actions for web pages
 * and quitting. LoadScene starts the load with activation held back and hands it to the loading
 * routine, which runs once per frame. The routine moves a displayed percentage towards 100, and
 * only when it gets there does a key press let the new scene take over.
 */
#include "game/input/MenuManager.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/services/AppServices.h"

namespace game {

namespace {
// Lands exactly on the target when it is within reach: from 98 towards 100 with a step of 3 gives
// 100, not 101. The test for 100 in the loading routine relies on this.
float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}
} // namespace

void MenuManager::describe(engine::Describe<MenuManager>& d) {
    d.field("loadingBar", &MenuManager::loadingBar)
        .field("loadingText", &MenuManager::loadingText)
        .field("progress", &MenuManager::progress)
        .field("compliteLoadingText", &MenuManager::compliteLoadingText)
        .field("openLoadedSceneKey", &MenuManager::openLoadedSceneKey)
        .field("sceneList", &MenuManager::sceneList)
        .field("sceneTemplate", &MenuManager::sceneTemplate)
        .field("exceptions", &MenuManager::exceptions)
        .field("levelName", &MenuManager::levelName)
        .field("loadingSceneProgress", &MenuManager::loadingSceneProgress)
        .field("documentationPage", &MenuManager::documentationPage)
        .field("storePage", &MenuManager::storePage)
        .op("LoadScene", &MenuManager::LoadScene)
        .op("SetLevelName", &MenuManager::SetLevelName)
        .op("GetLoadingProgress", &MenuManager::GetLoadingProgress)
        .op("OpenWeb", &MenuManager::OpenWeb)
        .op("QuitGame", &MenuManager::QuitGame)
        .op("GenerateSceneList", &MenuManager::GenerateSceneList);
}

void MenuManager::LoadScene() {
    auto* resources = world().findSystem<engine::Resources>();
    if (!resources) {
        engine::Log::error("Cannot load scene '" + levelName + "': no scene loader", object().path());
        return;
    }
    std::shared_ptr<engine::SceneLoad> load = resources->loadSceneAsync(levelName);
    if (!load) return;
    // Set before the routine starts, so the scene cannot switch before the player confirms.
    load->allowSceneActivation = false;
    if (engine::Transform* bar = loadingBar.get()) bar->object().setActive(true);
    startRoutine(loading(std::move(load)), "LoadScene");
}

// Takes the pointer by value, so the routine itself keeps the load alive between frames after
// LoadScene has returned.
engine::Routine MenuManager::loading(std::shared_ptr<engine::SceneLoad> load) {
    while (!load->isDone()) {
        // Rounded down, so 99.7 shows as "99%"; at 100 the label is emptied. Missing labels are
        // skipped.
        if (engine::Text* label = progress.get())
            label->text = loadingSceneProgress < 100
                              ? std::to_string(int(std::floor(loadingSceneProgress))) + "%"
                              : std::string();
        // Real time, so a paused game still loads; anything from 0.9 on is loaded and waiting.
        const float dt = time().unscaledDeltaTime();
        // The percentage is paced by time, not copied from the load: 3 points per second while
        // loading, 100 per second once loaded. With 0.02 s frames that is 0.06 or 2 points a
        // frame, so going from 40 to 100 after loading takes about 30 frames.
        if (load->progress() < 0.9f) {
            loadingSceneProgress = moveTowards(loadingSceneProgress, 100, 3 * dt);
        } else {
            loadingSceneProgress = moveTowards(loadingSceneProgress, 100, 100 * dt);
            if (loadingSceneProgress >= 100) {
                if (engine::Text* label = loadingText.get()) label->text = compliteLoadingText;
                auto* input = world().findSystem<engine::InputSystem>();
                // The key is only looked at once the display has reached 100, so earlier presses
                // do not count. Without an input system, activation is never allowed here.
                if (input && input->device().getKeyDown(openLoadedSceneKey))
                    load->allowSceneActivation = true;
            }
        }
        // Hands control back until the next frame; without it the loop would block the game.
        co_await engine::nextFrame();
    }
}

// The match is exact and case-sensitive; any other action does nothing.
void MenuManager::OpenWeb(std::string action) {
    if (action == "Documentation" || action == "Twitter")
        engine::AppServices::openUrl(documentationPage);
    else if (action == "Forum")
        engine::AppServices::openUrl(storePage);
}

void MenuManager::QuitGame() {
    engine::AppServices::requestQuit();
}

FIELDOPS_COMPONENT(MenuManager);

} // namespace game
