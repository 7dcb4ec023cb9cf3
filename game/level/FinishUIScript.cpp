/*
 * Opens the results when the finish scene's component is created: the stored outcome picks a panel
 * template, the panel is spawned under the canvas, and its results sequence runs as a routine of
 * this component rather than of the panel. If the template does not load, an error is logged and
 * no sequence runs.
 */
#include "game/level/FinishUIScript.h"

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "game/level/BaseUI.h"
#include "game/progression/GameStatsManager.h"

namespace game {

void FinishUIScript::onCreate() {
    // A level left while paused would otherwise freeze the results before they start.
    if (world().time().timeScale() == 0) world().time().setTimeScale(1);
    ShowFinishUI(GameStatsManager::isCompleted);
}

void FinishUIScript::ShowFinishUI(bool isCompleted) {
    if (!canvas && getComponent<engine::Canvas>()) canvas = &object();
    const char* path = isCompleted ? "PrefabUI/MissionCompleted" : "PrefabUI/MissionFailed";
    engine::SceneObject* t = nullptr;
    if (auto* resources = world().findSystem<engine::Resources>()) t = resources->loadTemplate(path);
    if (!t) {
        engine::Log::error(std::string("the results panel \"") + path + "\" does not load", object().path());
        return;
    }
    // An empty canvas handle leaves the panel without a parent.
    engine::SceneObject* parent = canvas.get();
    engine::SceneObject& panel = world().spawn(*t, parent ? &parent->transform() : nullptr);
    if (BaseUI* ui = panel.getComponentInChildren<BaseUI>(true))
        startRoutine(ui->GameStatusUI(isCompleted ? "Complete" : "Failed"), "GameStatusUI");
}

FIELDOPS_COMPONENT(FinishUIScript);

} // namespace game
