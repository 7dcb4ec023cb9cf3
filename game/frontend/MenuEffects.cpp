/*
 * Plays the shared click and starts the entrance tweens for menu screens and pop-up boxes. Both
 * entrances follow the same order: stop old tweens, set the starting values, then animate to the
 * resting state.
 */
#include "game/frontend/MenuEffects.h"

#include "engine/scene/SceneObject.h"
#include "engine/tween/TweenSystem.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/UITweens.h"
#include "game/frontend/SoundController.h"
#include "game/frontend/SoundManager.h"

namespace game {

void playButtonClick() {
    if (!SoundManager::isSoundOn()) return;
    if (SoundController* s = SoundController::Instance()) s->PlayButtonClick();
}

void fadeInScreen(engine::SceneObject& screen) {
    // A tween left from an earlier opening would keep writing to the same alpha or scale, so it
    // goes before the start values are set.
    engine::killTweens(screen, true);
    if (auto* group = screen.getComponent<engine::CanvasGroup>()) {
        group->alpha = 0;
        engine::tweenAlpha(*group, 1, 0.22f).setEase(engine::Ease::OutQuad).setUnscaledTime();
    }
    screen.transform().setLocalScale({0.97f, 0.97f, 1});
    engine::tweenScale(screen.transform(), {1, 1, 1}, 0.22f)
        .setEase(engine::Ease::OutCubic)
        .setUnscaledTime();
}

void popIn(engine::SceneObject& box) {
    engine::killTweens(box, true);
    // Grows from 0.8 to 1 in 0.25 seconds; OutBack passes 1 briefly before settling. The z scale
    // stays at 1.
    box.transform().setLocalScale({0.8f, 0.8f, 1});
    engine::tweenScale(box.transform(), {1, 1, 1}, 0.25f).setEase(engine::Ease::OutBack).setUnscaledTime();
}

} // namespace game
