/*
 * Keeps the static aim-assist flag, the two button faces and the stored preference in step.
 * Creation loads the preference and SwitchAimAssist flips the flag, both finishing in refresh,
 * while EnableAimAssistAndUI sets the flag without saving it.
 */
#include "game/player/AimAssistUi.h"

#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"

namespace game {

void AimAssistUi::describe(engine::Describe<AimAssistUi>& d) {
    d.field("aimAssistBtn", &AimAssistUi::aimAssistBtn)
        .field("onImage", &AimAssistUi::onImage)
        .field("offImage", &AimAssistUi::offImage)
        .op("SwitchAimAssist", &AimAssistUi::SwitchAimAssist)
        .op("EnableAimAssistAndUI", &AimAssistUi::EnableAimAssistAndUI);
}

void AimAssistUi::onCreate() {
    instance = this;
    auto& prefs = engine::prefs();
    // With no stored choice yet, the assist starts switched on.
    if (!prefs.hasKey("AimAssistOn")) prefs.setInt("AimAssistOn", 1);
    aimAssistOn = prefs.getInt("AimAssistOn") == 1;
    refresh();
}

void AimAssistUi::onDestroy() {
    if (instance.get() == this) instance.reset();
}

void AimAssistUi::refresh() {
    if (engine::SceneObject* on = onImage.get()) on->setActive(aimAssistOn);
    if (engine::SceneObject* off = offImage.get()) off->setActive(!aimAssistOn);
    engine::prefs().setInt("AimAssistOn", aimAssistOn ? 1 : 0);
}

void AimAssistUi::SwitchAimAssist() {
    aimAssistOn = !aimAssistOn;
    refresh();
}

void AimAssistUi::EnableAimAssistAndUI(bool setValue) {
    // Passing true cannot override the player: with 0 stored, the button shows but the assist
    // stays off.
    aimAssistOn = setValue && engine::prefs().getInt("AimAssistOn") == 1;
    engine::SceneObject* toggle = aimAssistBtn.get();
    // Without a button reference, the on face's parent is shown or hidden instead.
    if (!toggle)
        if (engine::SceneObject* on = onImage.get())
            if (engine::Transform* parent = on->transform().parent()) toggle = &parent->object();
    if (toggle) toggle->setActive(setValue);
}

FIELDOPS_COMPONENT(AimAssistUi);

} // namespace game
