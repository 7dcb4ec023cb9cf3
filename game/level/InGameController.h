#pragma once
// The per-level controller: resolves the mission and level, builds the level content, arms the
// player, opens the objective panel and the countdown, and ends the level once.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Camera;
class Text;
class Image;
} // namespace engine

namespace game {

class IHealth;
class InGameUIController;
class _LevelManager;

class InGameController final : public engine::Component {
public:
    // The registered controller (the last created), else the first in the loaded scenes.
    static InGameController* Instance();

    // The countdown, shared by every level; reset when a controller is created and cleared by
    // either end, so it never leaks into the next level.
    static inline bool timeCheck = false;
    static inline float time = 0;

    engine::Ref<engine::Camera> mainCamera;
    std::vector<engine::Ref<engine::SceneObject>> uiCtrlDisableVehPlayer;
    engine::Ref<engine::SceneObject> mainCanvasRig;
    engine::Ref<engine::SceneObject> basicControlsUI;
    engine::Ref<engine::SceneObject> cinematicScene;
    std::vector<engine::Ref<engine::SceneObject>> AllWeapons;
    std::vector<engine::Ref<engine::SceneObject>> UnlockedWeapons;
    engine::Ref<engine::Transform> Player;
    engine::Ref<engine::Transform> playerCamera;
    engine::Ref<engine::SceneObject> currentLevelObj;
    engine::Ref<InGameUIController> ref_InGameUIController;
    engine::Ref<_LevelManager> _levelManager;
    engine::Ref<IHealth> _health;
    engine::Ref<engine::Text> EnemyLeftText;
    engine::Ref<engine::Image> Objective;
    engine::Ref<engine::Text> ObjectiveText;
    engine::Ref<engine::SceneObject> timeValuePanel;
    engine::Ref<engine::Text> timerVal;
    engine::Ref<engine::SceneObject> weaponSwichter;
    int levelNo = 0;
    std::string SelectedMission;
    bool isMissionComplete = false;
    bool isGameOver = false;
    bool isAutoFire = false;
    int wpLayerMask = -1;
    engine::Ref<engine::Camera> playerCam;
    std::vector<engine::Ref<engine::Camera>> childCameras;
    int currentWeaponIndex = 0;
    bool isCurrentWeaponSet = false;
    // Folder of the level content templates ("Level01"...) under resources/; empty for the
    // mission levels, set by test and demo levels that bring their own content.
    std::string levelResourceFolder;
    // The persistent services, brought up at creation when they are not there: a level launched
    // on its own (a level builder trying it) then plays as from the menu, as the level of the
    // catalogue that names this scene.
    engine::Ref<engine::SceneObject> persistentServices;

    // "Level0" + n up to 9, then "Level" + n, with n = levelNo + 1.
    static std::string LevelResourcePath(int levelNo);
    // "{0:00}:{1:00}" of whole minutes and seconds.
    static std::string TimeFormat(float time);

    void MissionComplete();
    void LevelFailed();
    void levelEnd();
    void EnablePlayerAndUI(bool isOn);
    void DisablePlayerCameras();
    void EnablePlayerCameras();
    void BasicControlsUI(bool isOn);
    void PlayerCameraLook(engine::Transform* target);
    void ActivatePlayerStuff();
    void StartGame();
    void NextWeapon();
    void SetPlayerToIdle();
    void SkipOrLoadLevelAfterCutScene();
    engine::Camera* GetMainCamera();
    void KillAllEnemiesOnScreen();
    void UpdateTotalEnemyText(int targets);
    void UpdateTimerText(std::string) {}
    void DisableWhileLoad() {}
    void OverridePlayerWeapon(std::string weaponName);
    void OnObjectiveShowPanel();

    // True once the level has ended or is being left: later ends, pauses and loads are ignored.
    bool levelIsOver() const { return isMissionComplete || isGameOver || m_leaving; }
    // A navigation away from the level began (replay, home, next level from the pause panel).
    void markLeaving() { m_leaving = true; }
    bool isLeaving() const { return m_leaving; }

    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

    static void describe(engine::Describe<InGameController>& d);

private:
    void bringUpServices();
    void findUnconfiguredParts();
    void buildLevelContent();
    void setUpWeaponsAndLevel();
    void sendStartAnalytics();
    void sendEndAnalytics(bool completed);
    void InitGameStats(bool completed);
    void endLevel(bool completed);
    void setAimAssist(bool on);
    void showAutoFireUI(bool on);
    void readAutoFire();
    engine::Routine vehicleBoarding();
    bool m_contentBuilt = false;
    bool m_activated = false; // ActivatePlayerStuff ran
    bool m_started = false;   // StartGame ran
    bool m_leaving = false;
};

} // namespace game
