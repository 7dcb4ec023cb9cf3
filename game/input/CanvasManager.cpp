/*
 * Drives the in-game menu from one flag, isActive, which is flipped on a press of "Menu" and then
 * pushed to the canvases, the player's movement lock, the cursor and the clock. The player's
 * health is looked up once at start and read again on each toggle.
 */
#include "game/input/CanvasManager.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"

namespace game {

void CanvasManager::describe(engine::Describe<CanvasManager>& d) {
    d.field("playerController", &CanvasManager::playerController)
        .field("menuCanvas", &CanvasManager::menuCanvas)
        .field("hudCanvas", &CanvasManager::hudCanvas)
        .field("pauseGame", &CanvasManager::pauseGame)
        .field("isActive", &CanvasManager::isActive)
        .op("Toggle", &CanvasManager::Toggle);
}

void CanvasManager::onStart() {
    if (FPController* fp = playerController.get()) playerHealth = fp->object().getComponent<IHealth>();
}

void CanvasManager::onUpdate() {
    if (UInput::GetButtonDown("Menu")) Toggle();
}

void CanvasManager::Toggle() {
    // Flipped first, because the steps below read the new state. An unset reference skips just its
    // own step.
    isActive = !isActive;
    if (engine::Transform* menu = menuCanvas.get()) menu->object().setActive(isActive);
    if (engine::Transform* hud = hudCanvas.get()) hud->object().setActive(!isActive);
    FPController* fp = playerController.get();
    if (fp) {
        IHealth* health = playerHealth.get();
        // A player without a health holder counts as alive.
        if (!health || health->IsAlive()) fp->LockMovement(isActive);
        fp->GetMouseLook().SetCursorLock(!isActive);
    }
    // Closing writes 1; a different scale in force before the menu opened is not brought back.
    if (pauseGame) world().time().setTimeScale(isActive ? 0.0f : 1.0f);
}

FIELDOPS_COMPONENT(CanvasManager);

} // namespace game
