#pragma once
// Toggles an in-game menu canvas with the "Menu" button: the HUD gives way to the menu, the
// player stops (unless dead, when the lock stays as it is), the cursor is freed and, when asked,
// the game pauses.
#include "engine/scene/Describe.h"
#include "game/player/FPController.h"
#include "game/player/common/IHealth.h"

namespace game {

class CanvasManager final : public engine::Component {
public:
    engine::Ref<FPController> playerController;
    engine::Ref<engine::Transform> menuCanvas;
    engine::Ref<engine::Transform> hudCanvas;
    bool pauseGame = true;
    bool isActive = false;
    engine::Ref<IHealth> playerHealth;

    engine::Transform* MenuCanvas() const { return menuCanvas.get(); }
    void MenuCanvas(engine::Transform* t) { menuCanvas = t; }
    engine::Transform* HUDCanvas() const { return hudCanvas.get(); }
    void HUDCanvas(engine::Transform* t) { hudCanvas = t; }

    void onStart() override;
    void onUpdate() override;
    // What the "Menu" button does.
    void Toggle();

    static void describe(engine::Describe<CanvasManager>& d);
};

} // namespace game
