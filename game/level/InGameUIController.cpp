/*
 * Runs the level's on-screen controls and its way out to the finish scene. The instance registers
 * itself on creation. A Menu press either opens a pause panel or resumes the one in currentPanel,
 * and an emptied currentPanel is also the signal to lock the cursor again. Pausing sets the time
 * scale to 0, and Home sets it back to 1 before loading the menu. Both finish routines wait, let
 * the level controller wind up, report the result and load the finish scene.
 */
#include "game/level/InGameUIController.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/ui/Text.h"
#include "game/ads/GAManager.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/cinematics/FadeInOutUI.h"
#include "game/frontend/SoundController.h"
#include "game/input/UInput.h"
#include "game/level/BaseUI.h"
#include "game/level/InGameController.h"
#include "game/level/NamedCalls.h"
#include "game/player/FPController.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/progression/MissionManager.h"
#include "game/progression/PrefKeys.h"

namespace game {

namespace {
engine::Ref<InGameUIController> g_instance;

constexpr const char* kFinishScene = "FinishScene";
constexpr const char* kPausePanel = "PrefabUI/PausePanel";

// An index past the end or an empty entry is skipped, so a level may configure one icon, or none.
void setEntry(const std::vector<engine::Ref<engine::SceneObject>>& list, size_t i, bool on) {
    if (i < list.size())
        if (engine::SceneObject* o = list[i].get()) o->setActive(on);
}

// The controller may have gone during a routine's wait; the current world then stands in, and can
// be null, so callers test the result.
engine::World* worldOf(const engine::Ref<InGameController>& c) {
    return c ? &c->world() : engine::World::current();
}
} // namespace

InGameUIController* InGameUIController::_instance() {
    return g_instance.get();
}

void InGameUIController::onCreate() {
    g_instance = this;
    if (engine::SceneObject* panel = targetUIObj.get()) panel->setActive(false);
}

void InGameUIController::onStart() {
    findPlayerParts();
}

void InGameUIController::onUpdate() {
    // Polled, so that whichever way the panel went, the first update that finds currentPanel empty
    // locks the cursor again.
    if (m_cursorFreed && !currentPanel) freeCursor(false);
    if (!UInput::GetButtonDown("Menu")) return;
    // The same press closes the panel it opened, unless that panel is already leaving the level.
    if (engine::SceneObject* panel = currentPanel.get()) {
        if (BaseUI* ui = panel->getComponentInChildren<BaseUI>(true); ui && !ui->isLoading) ui->Resume();
    } else {
        PauseMenu();
    }
}

// The flag changes even when no FPController is found, so onUpdate makes one attempt to lock and
// does not search again every frame.
void InGameUIController::freeCursor(bool freed) {
    m_cursorFreed = freed;
    if (!fpsController) fpsController = world().findFirst<FPController>();
    if (FPController* fp = fpsController.get()) fp->GetMouseLook().SetCursorLock(!freed);
}

void InGameUIController::onDestroy() {
    // A newer controller may already have registered itself; only the registered one clears the
    // entry.
    if (g_instance.get() == this) g_instance.reset();
}

void InGameUIController::findPlayerParts() {
    // A disabled weapon system is treated as missing, so the search can settle on another one; the
    // FPController is looked up only when gone.
    if (!weaponAnimationSystem || !weaponAnimationSystem->enabled())
        weaponAnimationSystem = world().findFirst<WeaponAnimationSystem>();
    if (!fpsController) fpsController = world().findFirst<FPController>();
}

void InGameUIController::UpdateTargetUI(int TargetLeft) {
    engine::SceneObject* panel = targetUIObj.get();
    engine::Text* text = targetUIText.get();
    if (!panel || !text) return;
    panel->setActive(true);
    // A count below zero reads as none left: -1 shows "TARGET:0".
    text->setText("TARGET:" + std::to_string(std::max(TargetLeft, 0)));
}

void InGameUIController::PauseMenu() {
    // One panel at a time, and none once the level is over or being left: a second panel would
    // leave time frozen behind it.
    if (currentPanel) return;
    if (InGameController* c = InGameController::Instance(); c && c->levelIsOver()) return;
    engine::Log::info("Paused", object().path());
    playSound([](SoundController& s) { s.PlayButtonClick(); });
    engine::SceneObject* t = nullptr;
    if (auto* resources = world().findSystem<engine::Resources>()) t = resources->loadTemplate(kPausePanel);
    if (!t) {
        // Returning here, before the time scale is touched, keeps the level running when there is
        // no panel to resume it from.
        engine::Log::error(std::string("the pause panel \"") + kPausePanel + "\" does not load",
                           object().path());
        return;
    }
    engine::SceneObject* parent = Canvas_Ref.get();
    engine::SceneObject& panel = world().spawn(*t, parent ? &parent->transform() : nullptr);
    // Recorded at once: this reference is what blocks a second panel and what the next Menu press
    // resumes.
    currentPanel = &panel;
    if (BaseUI* ui = panel.getComponentInChildren<BaseUI>(true)) {
        ui->opensAsPause();
        if (engine::SceneObject* root = ui->PanelRoot.get()) root->setActive(true);
    }
    if (UltimatePluginManager* ads = UltimatePluginManager::Instance()) ads->ShowPauseMenuAd();
    world().time().setTimeScale(0);
    freeCursor(true); // the panel's buttons want a pointer
}

void InGameUIController::IsAutoFire() {
    InGameController* c = InGameController::Instance();
    if (!c) return;
    c->isAutoFire = !c->isAutoFire;
    engine::prefs().setInt(keys::isAutoFireOn, c->isAutoFire ? 1 : 0);
    if (!AutoFireObjects.empty()) {
        setEntry(AutoFireObjects, 1, c->isAutoFire);
        setEntry(AutoFireObjects, 0, !c->isAutoFire);
        engine::Log::info(std::string("isAutoFire ") + (c->isAutoFire ? "true" : "false"), object().path());
    }
}

// Sets every icon alike, so showing them leaves both on until SetAutoFireOnStart or a toggle picks
// one.
void InGameUIController::ShowAutoFireUI(bool onScreen) {
    for (auto& o : AutoFireObjects)
        if (o) o->setActive(onScreen);
}

// Brings the icons in line with the controller's flag without changing it; no controller counts as
// off.
void InGameUIController::SetAutoFireOnStart() {
    if (AutoFireObjects.empty()) return;
    InGameController* c = InGameController::Instance();
    bool on = c && c->isAutoFire;
    setEntry(AutoFireObjects, 1, on);
    setEntry(AutoFireObjects, 0, !on);
}

// When the weapon system is gone or disabled, this call only looks for a replacement; the zoom
// itself waits for the next call.
void InGameUIController::isZoomOn() {
    if (WeaponAnimationSystem* w = weaponAnimationSystem.get(); w && w->enabled())
        w->isZoomOn();
    else
        weaponAnimationSystem = world().findFirst<WeaponAnimationSystem>();
}

// With either part missing, the call is spent on looking both up, and the run state reaches
// neither.
void InGameUIController::RunThePlayer(bool isRun) {
    if (!weaponAnimationSystem || !fpsController) {
        weaponAnimationSystem = world().findFirst<WeaponAnimationSystem>();
        fpsController = world().findFirst<FPController>();
        return;
    }
    // A weapon system that is merely disabled is swapped and told in the same call; the search may
    // find none, hence the test below.
    if (!weaponAnimationSystem->enabled()) weaponAnimationSystem = world().findFirst<WeaponAnimationSystem>();
    if (WeaponAnimationSystem* w = weaponAnimationSystem.get()) w->RunPlayerOn(isRun);
    fpsController->RunPlayerOn(isRun);
}

void InGameUIController::InitWeaponAnimSystem(WeaponAnimationSystem* weaponAnimation) {
    weaponAnimationSystem = weaponAnimation;
}

void InGameUIController::MissionCompleted() {
    engine::Ref<InGameController> c(InGameController::Instance());
    // The cast gives both branches the common base type, so either object can own the routine.
    engine::Component& owner = c ? static_cast<engine::Component&>(*c) : *this;
    owner.startRoutine(missionCompletedRoutine(c), "MissionCompleted");
}

void InGameUIController::LevelFailed() {
    engine::Ref<InGameController> c(InGameController::Instance());
    engine::Component& owner = c ? static_cast<engine::Component&>(*c) : *this;
    owner.startRoutine(levelFailedRoutine(c), "LevelFailed");
}

// Takes the reference by value: the coroutine keeps its own copy across the wait, and each use
// after it tests that the controller is still there.
engine::Routine InGameUIController::missionCompletedRoutine(engine::Ref<InGameController> controller) {
    co_await engine::wait(2.0f);
    // The unlock is saved before the finish scene loads, so quitting on the results keeps it.
    if (MissionManager* missions = MissionManager::Instance()) {
        missions->CurrentMenu = "MissionSelection";
        missions->SetNextLevel();
    }
    if (controller) controller->levelEnd();
    if (FadeInOutUI* fade = FadeInOutUI::Instance()) fade->FadeOutImage(1.5f);
    if (EventAnalytics* events = EventAnalytics::Instance())
        events->LogEventMissionComplete(controller ? controller->levelNo : 0);
    if (engine::World* w = worldOf(controller)) w->loadScene(kFinishScene);
}

// The shorter counterpart: 1.5 seconds against 2, with no unlock and no fade, then the same finish
// scene.
engine::Routine InGameUIController::levelFailedRoutine(engine::Ref<InGameController> controller) {
    co_await engine::wait(1.5f);
    if (controller) controller->levelEnd();
    if (EventAnalytics* events = EventAnalytics::Instance())
        events->LogEventMissionFailed(controller ? controller->levelNo : 0);
    if (engine::World* w = worldOf(controller)) w->loadScene(kFinishScene);
}

// Removes the panel only: the time scale stays as it is, while onUpdate locks the cursor once
// currentPanel is empty.
void InGameUIController::DistroyThis() {
    if (engine::SceneObject* panel = currentPanel.get()) world().destroy(*panel);
}

void InGameUIController::Home() {
    // The leaving mark also makes levelIsOver true, so PauseMenu opens nothing while the load is
    // under way.
    if (InGameController* c = InGameController::Instance()) {
        if (c->isLeaving()) return; // pressed twice: one load
        c->markLeaving();
    }
    world().time().setTimeScale(1);
    world().loadScene("MainMenuUI");
}

void InGameUIController::OpenGrenadeVideoPanel() {
    world().time().setTimeScale(0);
}

void InGameUIController::ResumeGameAfterVideo() {
    playSound([](SoundController& s) { s.PlayButtonClick(); });
    world().time().setTimeScale(1);
}

void InGameUIController::WatchVideoToGetGrenade() {
    playSound([](SoundController& s) { s.PlayButtonClick(); });
}

void InGameUIController::describe(engine::Describe<InGameUIController>& d) {
    using U = InGameUIController;
    d.field("targetUIObj", &U::targetUIObj)
        .field("targetUIText", &U::targetUIText)
        .field("AutoFireObjects", &U::AutoFireObjects)
        .field("currentPanel", &U::currentPanel)
        .field("Canvas_Ref", &U::Canvas_Ref)
        .field("weaponAnimationSystem", &U::weaponAnimationSystem)
        .field("fpsController", &U::fpsController)
        .op("UpdateTargetUI", &U::UpdateTargetUI)
        .op("pauseClicked", &U::pauseClicked)
        .op("PauseMenu", &U::PauseMenu)
        .op("IsAutoFire", &U::IsAutoFire)
        .op("ShowAutoFireUI", &U::ShowAutoFireUI)
        .op("SetAutoFireOnStart", &U::SetAutoFireOnStart)
        .op("isZoomOn", &U::isZoomOn)
        .op("RunThePlayer", &U::RunThePlayer)
        .opFn<engine::SceneObject*>("InitWeaponAnimSystem",
                                    [](U& u, engine::SceneObject* o) {
                                        // This operation receives an object, not a component; a
                                        // null object becomes a null weapon system, which clears
                                        // the reference.
                                        u.InitWeaponAnimSystem(o ? o->getComponent<WeaponAnimationSystem>()
                                                                 : nullptr);
                                    })
        .op("LevelFailed", &U::LevelFailed)
        .op("MissionCompleted", &U::MissionCompleted)
        .op("DistroyThis", &U::DistroyThis)
        .op("Home", &U::Home)
        .op("OpenGrenadeVideoPanel", &U::OpenGrenadeVideoPanel)
        .op("ResumeGameAfterVideo", &U::ResumeGameAfterVideo)
        .op("WatchVideoToGetGrenade", &U::WatchVideoToGetGrenade)
        .op("UpdateGrenadeText", &U::UpdateGrenadeText)
        .op("OpenVideoSuccessful", &U::OpenVideoSuccessful);
}

FIELDOPS_COMPONENT(InGameUIController);

} // namespace game
