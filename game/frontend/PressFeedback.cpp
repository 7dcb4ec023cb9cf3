#include "game/frontend/PressFeedback.h"

#include "engine/scene/SceneObject.h"
#include "engine/tween/TweenSystem.h"
#include "engine/ui/Selectable.h"

namespace game {

void PressFeedback::onPointerDown(engine::PointerEvent&) {
    auto* control = getComponent<engine::Selectable>();
    if (control && !control->isInteractable()) return;
    engine::killTweens(object());
    engine::tweenScale(transform(), {pressedScale, pressedScale, 1}, 0.06f)
        .setEase(engine::Ease::OutQuad)
        .setUnscaledTime();
}

void PressFeedback::onPointerUp(engine::PointerEvent&) {
    engine::killTweens(object());
    engine::tweenScale(transform(), {1, 1, 1}, 0.18f).setEase(engine::Ease::OutBack).setUnscaledTime();
}

// A button hidden while held (its screen closed by the click) comes back at its own size.
void PressFeedback::onDisable() {
    engine::killTweens(object());
    transform().setLocalScale({1, 1, 1});
}

FIELDOPS_COMPONENT(PressFeedback);

} // namespace game
