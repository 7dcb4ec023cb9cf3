#pragma once
// The level scene's interface: target counter, pause (its button and the "Menu" input: Escape, a
// controller's start, a phone's back key), auto-fire toggle, zoom and run relays, and the two
// finish routines that carry the game to the finish scene.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Text;
}

namespace game {

class FPController;
class InGameController;
class WeaponAnimationSystem;

class InGameUIController final : public engine::Component {
public:
    // The most recently created controller; absent once it is destroyed.
    static InGameUIController* _instance();

    engine::Ref<engine::SceneObject> targetUIObj;
    engine::Ref<engine::Text> targetUIText;
    // Entry 0 shows while auto-fire is off, entry 1 while it is on.
    std::vector<engine::Ref<engine::SceneObject>> AutoFireObjects;
    engine::Ref<engine::SceneObject> currentPanel;
    engine::Ref<engine::SceneObject> Canvas_Ref;
    engine::Ref<WeaponAnimationSystem> weaponAnimationSystem;
    engine::Ref<FPController> fpsController;

    void UpdateTargetUI(int TargetLeft);
    void pauseClicked() { PauseMenu(); }
    void PauseMenu();
    void IsAutoFire();
    void ShowAutoFireUI(bool onScreen);
    void SetAutoFireOnStart();
    void isZoomOn();
    void RunThePlayer(bool isRun);
    void InitWeaponAnimSystem(WeaponAnimationSystem* weaponAnimation);
    void LevelFailed();
    void MissionCompleted();
    void DistroyThis();
    void Home();
    void OpenGrenadeVideoPanel();
    void ResumeGameAfterVideo();
    void WatchVideoToGetGrenade();
    void UpdateGrenadeText() {}
    void OpenVideoSuccessful() {}

    // The finish routines, run on the level controller (or on this interface when there is none);
    // they only need the level controller, so a level without an interface still ends.
    static engine::Routine missionCompletedRoutine(engine::Ref<InGameController> controller);
    static engine::Routine levelFailedRoutine(engine::Ref<InGameController> controller);

    void onCreate() override;
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

    static void describe(engine::Describe<InGameUIController>& d);

private:
    void findPlayerParts();
    void freeCursor(bool freed);
    bool m_cursorFreed = false; // by the pause panel, locked again once it has gone
};

} // namespace game
