/*
 * Runs one level from scene creation to its end. onCreate registers the controller, brings up
 * missing services, links the interface and player and reads the selected mission; onEnable builds
 * the level content, which needs that level number and player; onStart sets up the weapons and
 * opens either the intro or the objective panel. From there StartGame begins play and the clock.
 * Both endings meet in endLevel, which lets only the first through, records the statistics for the
 * results and hands over to the interface's closing routine.
 */
#include "game/level/InGameController.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Numbers.h"
#include "engine/data/Resources.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/services/AnalyticsSink.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/view/Camera.h"
#include "game/ads/GAManager.h"
#include "game/frontend/SoundController.h"
#include "game/level/BaseUI.h"
#include "game/level/InGameUIController.h"
#include "game/level/LevelInterface.h"
#include "game/level/NamedCalls.h"
#include "game/level/_LevelManager.h"
#include "game/player/AimAssistUi.h"
#include "game/player/FPController.h"
#include "game/player/PlayerHealth.h"
#include "game/player/common/IHealth.h"
#include "game/progression/GameStatsManager.h"
#include "game/progression/MissionManager.h"
#include "game/progression/PrefKeys.h"
#include "game/progression/WeaponsStoreController.h"
#include "game/squad/SquadController.h"

namespace game {

namespace {
// What Instance() hands out. It is a handle rather than a pointer, so a destroyed controller reads
// as null and Instance() searches again.
engine::Ref<InGameController> g_instance;

constexpr const char* kSniper = "Sniper Rifle";
constexpr const char* kMachineGun = "Machine Gun";

void setActive(const engine::Ref<engine::SceneObject>& o, bool on) {
    if (engine::SceneObject* p = o.get()) p->setActive(on);
}
// At creation the other objects of the same load exist but may not be active yet (they are created
// in file order), so set-up lookups see every object of the loaded scenes.
template <class T>
T* findLoaded(engine::World& world) {
    // The visitor returns true to go on, so the walk ends at the first object that carries the
    // component.
    T* found = nullptr;
    world.visitAll([&](engine::SceneObject& o) {
        found = o.getComponent<T>();
        return found == nullptr;
    });
    return found;
}
engine::SceneObject* findLoadedWithTag(engine::World& world, std::string_view tag) {
    engine::SceneObject* found = nullptr;
    world.visitAll([&](engine::SceneObject& o) {
        if (o.compareTag(tag)) found = &o;
        return found == nullptr;
    });
    return found;
}

// The objects tagged "Weapon" below `t`, in hierarchy order.
void collectWeapons(engine::Transform& t, std::vector<engine::Ref<engine::SceneObject>>& out) {
    for (engine::Transform* child : t.children()) {
        // A parent is added before what lies below it, and a weapon nested in another weapon is
        // listed too.
        if (child->object().compareTag("Weapon")) out.push_back(&child->object());
        collectWeapons(*child, out);
    }
}
// Matches by name, not by object: two weapons sharing a name count as one. Emptied handles are
// skipped.
bool contains(const std::vector<engine::Ref<engine::SceneObject>>& list, const std::string& name) {
    for (auto& w : list)
        if (w && w->name() == name) return true;
    return false;
}
} // namespace

InGameController* InGameController::Instance() {
    if (InGameController* c = g_instance.get()) return c;
    engine::World* world = engine::World::current();
    InGameController* found = world ? world->findFirst<InGameController>() : nullptr;
    if (found) g_instance = found;
    return found;
}

// levelNo counts from 0 and the resource names from 1, padded to two digits: 0 gives "Level01", 8
// gives "Level09" and 9 gives "Level10".
std::string InGameController::LevelResourcePath(int levelNo) {
    int n = levelNo + 1;
    return (n <= 9 ? "Level0" : "Level") + std::to_string(n);
}

// Minutes and seconds with the fraction dropped: 125.7 gives "02:05" and 6000 gives "100:00". A
// NaN or infinite time is shown as 0, because converting it to an integer would be undefined.
std::string InGameController::TimeFormat(float time) {
    if (!std::isfinite(time)) time = 0;
    long long minutes = (long long)std::floor(double(time) / 60.0);
    long long seconds = (long long)std::trunc(double(time)) % 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, seconds);
    return buf;
}

// ---------------------------------------------------------------- lifecycle

void InGameController::onCreate() {
    engine::Time& clock = world().time();
    if (clock.timeScale() == 0) {
        clock.setTimeScale(1);
        engine::Log::warning("TimeScaleShouldNotBeZero", object().path());
    }
    // Registered before anything is spawned, so objects created during the set-up below get this
    // controller from Instance().
    g_instance = this;
    timeCheck = false;
    time = 0;
    if (!MissionManager::Instance()) bringUpServices();
    if (!ref_InGameUIController) ref_InGameUIController = findLoaded<InGameUIController>(world());
    findUnconfiguredParts();
    if (MissionManager* missions = MissionManager::Instance()) {
        levelNo = missions->SelectedLevel;
        SelectedMission = missions->GetSelectedMission();
        if (engine::Text* t = ObjectiveText.get())
            t->setText(missions->GetCurrentObjective(SelectedMission, levelNo));
    }
    // The panel is the parent of the timer text. It stays hidden until StartGame shows it for a
    // level with a timer.
    if (engine::Text* t = timerVal.get())
        if (engine::Transform* parent = t->object().transform().parent()) timeValuePanel = &parent->object();
    setActive(timeValuePanel, false);
}

void InGameController::bringUpServices() {
    engine::SceneObject* services = persistentServices.get();
    if (!services) return;
    world().spawn(*services); // created inside the call: the selection below can use them
    MissionManager* missions = MissionManager::Instance();
    if (!missions) return;
    // The selection is worked out from the scene itself: the first mission that lists this scene
    // is selected, and the place in its list is the level, so a match at the third entry gives
    // SelectedLevel 2. With no match the selection stays as the services made it.
    const std::string& scene = object().scene().name();
    for (const Mission& m : missions->TotalMissions)
        for (size_t i = 0; i < m.SceneName.size(); ++i)
            if (m.SceneName[i] == scene) {
                missions->SetSelectedMission(m.MissionName);
                missions->SelectedLevel = int(i);
                return;
            }
}

// The interface and the player come as templates, which the scene cannot refer into: what is not
// configured is taken from the interface's links and from the object tagged "Player".
void InGameController::findUnconfiguredParts() {
    if (LevelInterface* links = findLoaded<LevelInterface>(world())) links->fill(*this);
    // The tag may sit on a nested object, so the top of its hierarchy is taken as the player. The
    // camera, weapons and health below are then searched for under it, each only where nothing is
    // set yet.
    if (!Player)
        if (engine::SceneObject* tagged = findLoadedWithTag(world(), "Player"))
            Player = &tagged->transform().root();
    engine::SceneObject* player = Player ? &Player->object() : nullptr;
    if (!player) return;
    if (!playerCamera)
        if (auto* cam = player->getComponentInChildren<engine::Camera>(true))
            playerCamera = &cam->transform();
    if (AllWeapons.empty()) collectWeapons(player->transform(), AllWeapons);
    if (!_health) _health = player->getComponentInChildren<IHealth>(true);
    // The player's death fails the level; a scene binds the event itself, a template cannot.
    if (auto* health = player->getComponent<PlayerHealth>(); health && health->onDeadEvent.bound.empty()) {
        // The listener keeps a handle, not this, because the player may outlive the controller.
        // Death goes through the level manager's LevelFail when there is one and straight to
        // LevelFailed otherwise.
        engine::Ref<InGameController> self(this);
        health->onDeadEvent.addListener([self] {
            if (InGameController* c = self.get()) {
                if (_LevelManager* manager = c->_levelManager.get())
                    manager->LevelFail();
                else
                    c->LevelFailed();
            }
        });
    }
}

void InGameController::onEnable() {
    if (SquadController* squad = SquadController::Instance(); squad && !squad->InitCovers(levelNo))
        engine::Log::warning("LevelCoversNotFound", object().path());
    if (SoundController* sound = SoundController::Instance()) sound->PlayInGameMusic();
    // Built once: re-enabling the controller must not spawn a second copy of the level.
    if (!m_contentBuilt) {
        m_contentBuilt = true;
        buildLevelContent();
    }
}

// Spawns this level's template and puts the player at its start point. A configured folder
// prefixes the path: levelNo 4 with the folder "Desert" loads "Desert/Level05". If no template
// loads, the controller goes on without content or a manager.
void InGameController::buildLevelContent() {
    PlayerHealth::holdFall = true; // no fall damage while the player is put in place
    std::string path = LevelResourcePath(levelNo);
    if (!levelResourceFolder.empty()) path = levelResourceFolder + "/" + path;
    if (auto* resources = world().findSystem<engine::Resources>())
        if (engine::SceneObject* t = resources->loadTemplate(path)) currentLevelObj = &world().spawn(*t);
    engine::SceneObject* content = currentLevelObj.get();
    if (!content) return;
    _LevelManager* manager = content->getComponent<_LevelManager>();
    if (!manager) manager = content->getComponentInChildren<_LevelManager>(true);
    _levelManager = manager;
    if (manager) {
        engine::Transform* player = Player.get();
        // A level that begins in a vehicle makes the player's body kinematic, so that physics does
        // not push it while the vehicle carries it. The condition matches the one vehicleBoarding
        // tests.
        if (player && manager->getInVehicle && manager->vehicleObject)
            if (auto* body = player->object().getComponent<engine::Rigidbody>()) body->isKinematic = true;
        if (engine::Transform* start = manager->GetPlayerPos(); start && player)
            player->setPositionAndRotation(start->position(), start->rotation());
    }
    // The content is switched off once the player is placed, while _levelManager still refers to
    // its manager for the calls made from onStart and StartGame.
    content->setActive(false);
}

void InGameController::onStart() {
    setUpWeaponsAndLevel();
    sendStartAnalytics();
    // Level 0 opens with the intro cinematic; a level 0 without one opens the objective panel.
    if (levelNo != 0 || !cinematicScene) {
        OnObjectiveShowPanel();
    } else {
        setActive(cinematicScene, true);
        // The intro plays without the player and the main canvas; ActivatePlayerStuff brings them
        // back.
        EnablePlayerAndUI(false);
    }
}

void InGameController::onUpdate() {
    // Only the registered controller runs the clock, so a second one in the loaded scenes does not
    // count down as well.
    if (!timeCheck || Instance() != this) return;
    // The level fails at 1 second rather than 0, about where the display leaves "00:01", so a
    // limit of 60 fails after about 59 seconds of scaled time. timeCheck is cleared first so that
    // the failure is asked for once.
    if (time <= 1) {
        timeCheck = false;
        LevelFailed();
        return;
    }
    time -= world().time().deltaTime();
    if (engine::Text* t = timerVal.get()) t->setText(TimeFormat(time));
}

void InGameController::onDestroy() {
    // Cleared only while it still refers to this controller: another one may have registered
    // itself before this one is destroyed.
    if (g_instance.get() == this) g_instance.reset();
}

// ---------------------------------------------------------------- weapons

void InGameController::readAutoFire() {
    // Reads the player's saved choice again, which also undoes the forced off state when
    // NextWeapon moves on from the sniper rifle. The interface is refreshed after isAutoFire is
    // set.
    isAutoFire = engine::prefs().getInt(keys::isAutoFireOn) == 1;
    showAutoFireUI(true);
    if (InGameUIController* ui = ref_InGameUIController.get()) ui->SetAutoFireOnStart();
}

void InGameController::showAutoFireUI(bool on) {
    if (InGameUIController* ui = ref_InGameUIController.get()) ui->ShowAutoFireUI(on);
}

void InGameController::setAimAssist(bool on) {
    if (AimAssistUi* aim = AimAssistUi::instance.get()) aim->EnableAimAssistAndUI(on);
}

void InGameController::setUpWeaponsAndLevel() {
    for (auto& w : AllWeapons)
        setActive(w, false);
    if (WeaponsStoreController* store = WeaponsStoreController::Instance()) {
        // Builds the cycle that NextWeapon walks: the equipped weapon first and active, then the
        // others whose status is "Purchase", in the order of AllWeapons. With pistol, rifle and
        // shotgun, the rifle equipped and pistol and rifle purchased, the list is rifle, pistol.
        // The name test keeps the rifle from entering twice.
        std::string equipped = store->GetEquipedWeapon();
        for (auto& w : AllWeapons)
            if (w && w->name() == equipped) {
                UnlockedWeapons.push_back(w);
                w->setActive(true);
            }
        for (auto& w : AllWeapons)
            if (w && store->GetWeaponStatus(w->name()) == "Purchase" && !contains(UnlockedWeapons, w->name()))
                UnlockedWeapons.push_back(w);
    }
    readAutoFire();
    _LevelManager* manager = _levelManager.get();
    if (!manager) return;
    // The level's required gun is applied after the store's choice and the saved auto fire
    // setting, so it overrides both.
    if (manager->isRequiredSpeceficGun) {
        OverridePlayerWeapon(manager->requiredGunName);
        if (manager->isOnlyRequiredWeapon) {
            setActive(weaponSwichter, false);
            if (manager->requiredGunName == kMachineGun) SetPlayerToIdle();
        }
    }
    // The routine ends at once unless the level puts the player in a vehicle.
    startRoutine(vehicleBoarding(), "vehicleBoarding");
}

// Shows the first weapon of that name alone and adds it to the cycle if it is not there, whatever
// its store status. A name that matches nothing leaves every weapon hidden.
void InGameController::OverridePlayerWeapon(std::string weaponName) {
    for (auto& w : AllWeapons)
        setActive(w, false);
    engine::SceneObject* weapon = nullptr;
    for (auto& w : AllWeapons)
        if (w && w->name() == weaponName) {
            weapon = w.get();
            break;
        }
    if (!weapon) return;
    // The sniper rifle is used without auto fire and aim assist. This changes the running state
    // and the interface; the saved preference is not written here.
    if (weaponName == kSniper) {
        isAutoFire = false;
        showAutoFireUI(false);
        setAimAssist(false);
    }
    weapon->setActive(true);
    if (!contains(UnlockedWeapons, weaponName)) UnlockedWeapons.push_back(weapon);
}

void InGameController::NextWeapon() {
    // Destroyed weapons are dropped first, because the entries are dereferenced below without a
    // further test.
    std::erase_if(UnlockedWeapons, [](const engine::Ref<engine::SceneObject>& w) { return !w; });
    if (UnlockedWeapons.empty()) return;
    const int count = int(UnlockedWeapons.size());
    if (!isCurrentWeaponSet) {
        // No active weapon: the cycle starts from none, so the first press shows the first weapon.
        currentWeaponIndex = -1;
        // The first press continues from the weapon that is active at that moment; later presses
        // rely on the stored index.
        for (int i = 0; i < count; ++i)
            if (UnlockedWeapons[size_t(i)]->activeSelf()) currentWeaponIndex = i;
        isCurrentWeaponSet = true;
    }
    currentWeaponIndex = currentWeaponIndex + 1;
    // Wraps around: with three weapons, index 2 becomes 3 and then 0. It also catches an index
    // left too high after destroyed weapons shortened the list.
    if (currentWeaponIndex >= count || currentWeaponIndex < 0) currentWeaponIndex = 0;
    for (auto& w : AllWeapons)
        setActive(w, false);
    engine::SceneObject& weapon = *UnlockedWeapons[size_t(currentWeaponIndex)];
    weapon.setActive(true);
    if (weapon.name() == kSniper) {
        isAutoFire = false;
        showAutoFireUI(false);
        setAimAssist(false);
    } else {
        setAimAssist(true);
        readAutoFire();
    }
}

engine::Routine InGameController::vehicleBoarding() {
    _LevelManager* manager = _levelManager.get();
    if (!manager || !manager->getInVehicle || !manager->vehicleObject) co_return;
    // The vehicle is kept by handle and the player is fetched anew after each wait, since either
    // may be destroyed while the routine is suspended.
    engine::Ref<engine::SceneObject> vehicle = manager->vehicleObject;
    if (engine::Transform* p = Player.get()) p->setLocalRotation(engine::Quaternion::identity());
    co_await engine::wait(0.1f);
    engine::Transform* p = Player.get();
    if (p && vehicle) p->setParent(&vehicle->transform(), true);
    co_await engine::wait(0.5f);
    // Once the player is a child of the vehicle, local rotation is measured from the vehicle, so
    // it is reset again to line up with it.
    if (engine::Transform* q = Player.get()) q->setLocalRotation(engine::Quaternion::identity());
}

// ---------------------------------------------------------------- objective panel and start

void InGameController::OnObjectiveShowPanel() {
    // Prepares the level but leaves the clock stopped: the time limit is loaded here and StartGame
    // sets timeCheck. Until onUpdate first counts down, the text shows the limit as a plain
    // number, not as minutes and seconds.
    if (_LevelManager* manager = _levelManager.get()) {
        manager->CallSetInitialReference();
        if (manager->hasTimer) time = manager->timeToCompleteTheMission;
    }
    if (engine::Text* t = timerVal.get()) t->setText(engine::floatToString(time));
    timeCheck = false;
    setActive(cinematicScene, false);
    if (engine::Image* panel = Objective.get()) panel->object().setActive(true);
}

void InGameController::ActivatePlayerStuff() {
    // Both the intro's end and a stray second call may ask; the panel opens once.
    if (m_activated) return;
    m_activated = true;
    engine::Log::info("ActivatePlayerStuff", object().path());
    // This switches the cinematic off before the player and canvas come on, so the intro and the
    // playable view do not overlap.
    OnObjectiveShowPanel();
    EnablePlayerAndUI(true);
}

void InGameController::StartGame() {
    // Play starts once, and not at all after an ending has been recorded.
    if (m_started || levelIsOver()) return;
    m_started = true;
    if (_LevelManager* manager = _levelManager.get()) {
        manager->StartLevel();
        if (manager->hasTimer) {
            // Relies on OnObjectiveShowPanel having loaded the limit into time: if it were still
            // 0, the next onUpdate would fail the level.
            timeCheck = true;
            setActive(timeValuePanel, true);
        }
    }
    // Releases the hold that buildLevelContent put on fall damage while the player was being
    // placed.
    PlayerHealth::holdFall = false;
    if (engine::Image* panel = Objective.get()) panel->object().setActive(false);
}

// ---------------------------------------------------------------- the end

void InGameController::MissionComplete() {
    endLevel(true);
}

void InGameController::LevelFailed() {
    endLevel(false);
}

void InGameController::endLevel(bool completed) {
    // The first ending wins: a player who dies after completing the mission does not turn it into
    // a failure, nor are the statistics and analytics sent twice.
    if (levelIsOver()) return;
    (completed ? isMissionComplete : isGameOver) = true;
    timeCheck = false;
    InitGameStats(completed);
    // Must come before startRoutine, or the closing routine would be stopped with the rest. That
    // routine runs on this controller, so stopping the interface's own routines does not touch it.
    stopAllRoutines();
    if (InGameUIController* ui = ref_InGameUIController.get()) ui->stopAllRoutines();
    engine::Ref<InGameController> self(this);
    startRoutine(completed ? InGameUIController::missionCompletedRoutine(self)
                           : InGameUIController::levelFailedRoutine(self),
                 completed ? "MissionCompleted" : "LevelFailed");
    sendEndAnalytics(completed);
}

void InGameController::InitGameStats(bool completed) {
    // Nothing of the previous level may show through.
    GameStatsManager::reset();
    BaseUI::rewardDue = true;
    GameStatsManager::isCompleted = completed;
    GameStatsManager::lastMissionName = SelectedMission;
    GameStatsManager::lastLevelNo = levelNo;
    if (_LevelManager* manager = _levelManager.get())
        GameStatsManager::totalEnemyKilled = manager->GetTotalEnemiesKilled();
    if (IHealth* health = _health.get()) GameStatsManager::lastPlayerHealth = health->Health();
}

void InGameController::levelEnd() {
    setActive(currentLevelObj, false);
}

// ---------------------------------------------------------------- analytics

void InGameController::sendStartAnalytics() {
    if (EventAnalytics* events = EventAnalytics::Instance()) events->LogEventlevelStart(levelNo);
    GAManager* ga = GAManager::Instance();
    if (!ga) return;
    MissionManager* missions = MissionManager::Instance();
    std::string m = missions ? missions->GetSelectedMissionGA() : std::string();
    // The event name counts levels from 1, while the progression event carries levelNo itself:
    // levelNo 0 is logged as "Level1" and as "0". Unlike in LevelResourcePath, no zero is padded
    // in.
    std::string l = "Level" + std::to_string(levelNo + 1);
    ga->LogEvent("Gameplay:Loaded");
    ga->LogEvent("Gameplay:" + m + ":Start");
    ga->LogEvent("Gameplay:" + m + ":Start:" + l);
    engine::AnalyticsSink::shared().progressionEvent(engine::ProgressionStatus::Start, m,
                                                     std::to_string(levelNo));
}

void InGameController::sendEndAnalytics(bool completed) {
    GAManager* ga = GAManager::Instance();
    if (!ga) return;
    MissionManager* missions = MissionManager::Instance();
    std::string m = missions ? missions->GetSelectedMissionGA() : std::string();
    std::string l = "Level" + std::to_string(levelNo + 1);
    ga->LogEvent("Gameplay:" + m + (completed ? ":Complete:" : ":Fail:") + l);
    engine::AnalyticsSink::shared().progressionEvent(completed ? engine::ProgressionStatus::Complete
                                                               : engine::ProgressionStatus::Fail,
                                                     m, std::to_string(levelNo));
}

// ---------------------------------------------------------------- player, cameras, controls

void InGameController::EnablePlayerAndUI(bool isOn) {
    if (engine::Transform* p = Player.get()) p->object().setActive(isOn);
    setActive(mainCanvasRig, isOn);
}

void InGameController::DisablePlayerCameras() {
    // The record is rebuilt on each call, and EnablePlayerCameras works from it. A camera that was
    // already off is recorded too, so it comes on with the others.
    childCameras.clear();
    playerCam.reset();
    if (engine::Transform* rig = playerCamera.get()) {
        playerCam = rig->object().getComponent<engine::Camera>();
        for (engine::Camera* c : rig->object().getComponentsInChildren<engine::Camera>(true)) {
            childCameras.push_back(c);
            c->setEnabled(false);
        }
    }
    if (engine::Camera* c = playerCam.get()) c->setEnabled(false);
    BasicControlsUI(false);
}

void InGameController::EnablePlayerCameras() {
    if (engine::Camera* c = playerCam.get()) c->setEnabled(true);
    for (auto& c : childCameras)
        if (c) c->setEnabled(true);
    BasicControlsUI(true);
}

void InGameController::BasicControlsUI(bool isOn) {
    engine::SceneObject* controls = basicControlsUI.get();
    if (!controls) return;
    // With a canvas group the controls become invisible and stop taking input while their object
    // stays active; without one the whole object is switched off.
    if (auto* group = controls->getComponent<engine::CanvasGroup>()) {
        group->alpha = isOn ? 1.0f : 0.0f;
        group->interactable = isOn;
        group->blocksRaycasts = isOn;
        engine::Log::info(std::string("canvasGroupIs ") + (isOn ? "true" : "false"), object().path());
    } else {
        controls->setActive(isOn);
    }
}

void InGameController::PlayerCameraLook(engine::Transform* target) {
    engine::Transform* player = Player.get();
    engine::Transform* rig = playerCamera.get();
    FPController* fp = player ? player->object().getComponent<FPController>() : nullptr;
    if (!rig || !target || !fp) {
        engine::Log::warning("PlayerNotFound", object().path());
        return;
    }
    engine::Vector3 to = target->position() - transform().position();
    // A target within about 1e-6 units (1e-12 when squared) gives no usable direction to build a
    // rotation from, so the look stays as it was.
    if (to.sqrMagnitude() < 1e-12f) return;
    fp->LookAtPlayerTarget(engine::Quaternion::lookRotation(to));
}

void InGameController::SetPlayerToIdle() {
    for (auto& o : uiCtrlDisableVehPlayer)
        setActive(o, false);
}

void InGameController::SkipOrLoadLevelAfterCutScene() {
    if (SoundController* sound = SoundController::Instance()) sound->PlayInGameMusic();
}

engine::Camera* InGameController::GetMainCamera() {
    // Searched for again whenever the handle is empty, for instance after the camera was
    // destroyed. The result can still be null.
    if (!mainCamera) mainCamera = engine::Camera::main(world());
    return mainCamera.get();
}

void InGameController::KillAllEnemiesOnScreen() {
    // Receivers are found by type name and reached by message name, so this code needs none of
    // their classes.
    auto damage = [](std::string_view type, float amount) {
        for (engine::Component* c : findAllNamed(type))
            c->object().sendMessage("ApplyDamage", amount);
    };
    damage("HeliController", 20000);
    damage("DroneControllerAI", 20000);
    damage("HealthScript", 2000);
}

void InGameController::UpdateTotalEnemyText(int targets) {
    // A negative count is shown as 0, so -1 reads "TARGET:0".
    if (engine::Text* t = EnemyLeftText.get()) t->setText("TARGET:" + std::to_string(std::max(targets, 0)));
}

void InGameController::describe(engine::Describe<InGameController>& d) {
    using C = InGameController;
    d.field("mainCamera", &C::mainCamera)
        .field("uiCtrlDisableVehPlayer", &C::uiCtrlDisableVehPlayer)
        .field("mainCanvasRig", &C::mainCanvasRig)
        .field("basicControlsUI", &C::basicControlsUI)
        .field("cinematicScene", &C::cinematicScene)
        .field("AllWeapons", &C::AllWeapons)
        .field("UnlockedWeapons", &C::UnlockedWeapons)
        .field("Player", &C::Player)
        .field("playerCamera", &C::playerCamera)
        .field("currentLevelObj", &C::currentLevelObj)
        .field("ref_InGameUIController", &C::ref_InGameUIController)
        .field("_levelManager", &C::_levelManager)
        .field("_health", &C::_health)
        .field("EnemyLeftText", &C::EnemyLeftText)
        .field("Objective", &C::Objective)
        .field("ObjectiveText", &C::ObjectiveText)
        .field("timeValuePanel", &C::timeValuePanel)
        .field("timerVal", &C::timerVal)
        .field("weaponSwichter", &C::weaponSwichter)
        .field("levelNo", &C::levelNo)
        .field("SelectedMission", &C::SelectedMission)
        .field("isMissionComplete", &C::isMissionComplete)
        .field("isGameOver", &C::isGameOver)
        .field("isAutoFire", &C::isAutoFire)
        .field("wpLayerMask", &C::wpLayerMask)
        .field("playerCam", &C::playerCam)
        .field("childCameras", &C::childCameras)
        .field("currentWeaponIndex", &C::currentWeaponIndex)
        .field("isCurrentWeaponSet", &C::isCurrentWeaponSet)
        .field("levelResourceFolder", &C::levelResourceFolder)
        .field("persistentServices", &C::persistentServices)
        .op("MissionComplete", &C::MissionComplete)
        .op("LevelFailed", &C::LevelFailed)
        .op("levelEnd", &C::levelEnd)
        .op("EnablePlayerAndUI", &C::EnablePlayerAndUI)
        .op("DisablePlayerCameras", &C::DisablePlayerCameras)
        .op("EnablePlayerCameras", &C::EnablePlayerCameras)
        .op("BasicControlsUI", &C::BasicControlsUI)
        .opFn<engine::SceneObject*>("PlayerCameraLook",
                                    [](C& c, engine::SceneObject* target) {
                                        // The registered call takes an object and passes on its
                                        // transform. A null target is passed through and ends in
                                        // PlayerCameraLook's warning.
                                        c.PlayerCameraLook(target ? &target->transform() : nullptr);
                                    })
        .op("ActivatePlayerStuff", &C::ActivatePlayerStuff)
        .op("StartGame", &C::StartGame)
        .op("NextWeapon", &C::NextWeapon)
        .op("SetPlayerToIdle", &C::SetPlayerToIdle)
        .op("SkipOrLoadLevelAfterCutScene", &C::SkipOrLoadLevelAfterCutScene)
        .op("KillAllEnemiesOnScreen", &C::KillAllEnemiesOnScreen)
        .op("UpdateTotalEnemyText", &C::UpdateTotalEnemyText)
        .op("UpdateTimerText", &C::UpdateTimerText)
        .op("DisableWhileLoad", &C::DisableWhileLoad)
        .op("OverridePlayerWeapon", &C::OverridePlayerWeapon)
        .op("OnObjectiveShowPanel", &C::OnObjectiveShowPanel);
}

FIELDOPS_COMPONENT(InGameController);

} // namespace game
