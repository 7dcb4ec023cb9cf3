#pragma once
// The aim-assist switch, its two button faces and the stored choice ("AimAssistOn", 1 or 0).
#include "engine/scene/Describe.h"

namespace game {

class AimAssistUi final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> aimAssistBtn;
    engine::Ref<engine::SceneObject> onImage;
    engine::Ref<engine::SceneObject> offImage;

    static inline engine::Ref<AimAssistUi> instance;
    static inline bool aimAssistOn = true;

    void onCreate() override;
    void onDestroy() override;

    void SwitchAimAssist();
    // Switches the assist for the current weapon without storing the choice.
    void EnableAimAssistAndUI(bool setValue);

    static void describe(engine::Describe<AimAssistUi>& d);

private:
    void refresh();
};

} // namespace game
