/*
 * Drives the menu from string commands: OpenMenu maps a name to a screen, the quit panel, the
 * store page or a level start, and showScreen does the visible part for both OpenMenu and
 * BackButtonPressed. LastVisitScreens is the trail that going back walks down, while LastMenu only
 * makes a repeated request for the current screen do nothing. Starting a level raises isInLoading,
 * which blocks the back key and further starts until abandonLoading lowers it. The mission and
 * store managers are looked up at each use and may be absent.
 */
#include "game/frontend/MainUIController.h"

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "game/ads/GAManager.h"
#include "game/ads/ServiceSettings.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/frontend/GenericPopUp.h"
#include "game/frontend/MenuEffects.h"
#include "game/frontend/MissionSelectionUI.h"
#include "game/frontend/SoundController.h"
#include "game/frontend/SoundManager.h"
#include "game/progression/MissionManager.h"
#include "game/progression/StoreManager.h"

namespace game {

namespace {
// These values index both MenuScreens and MenuScreenText, so the two lists must be filled in this
// order.
enum Screen : size_t { kMainMenu = 0, kMissionSelection = 1, kWeaponSelection = 2 };

// Unassigned references are skipped, which lets callers pass optional parts of the menu without
// testing them first.
template <class T>
void setActive(engine::Ref<T>& ref, bool active) {
    if (auto* o = ref.get()) o->setActive(active);
}

void setSprite(engine::Ref<engine::Image>& image, const std::vector<engine::SpriteRef>& sprites,
               size_t index) {
    // A sprite list that is too short leaves the image with the sprite it already has.
    if (auto* img = image.get(); img && index < sprites.size()) img->sprite = sprites[index];
}
} // namespace

// ------------------------------------------------------------------ screens

void MainUIController::DisablAllScreens() {
    // Callers run this before showScreen, which only turns things on; without it the previous
    // screen would stay visible underneath.
    for (auto& s : MenuScreens)
        setActive(s, false);
    for (auto& t : MenuScreenText)
        setActive(t, false);
}

void MainUIController::showScreen(size_t index) {
    // The level buttons are brought up to date before the screen becomes visible, so the player
    // does not see the state of an earlier visit.
    if (index == kMissionSelection)
        if (auto* sel = ref_SelectionUI.get()) {
            if (MissionManager* m = MissionManager::Instance())
                sel->UpdateCurrentMissionUI(m->GetSelectedMission());
        }
    // An index outside the list shows nothing, and the title below is checked separately because
    // its list may be shorter.
    if (index < MenuScreens.size())
        if (auto* s = MenuScreens[index].get()) {
            s->setActive(true);
            fadeInScreen(*s);
        }
    if (index < MenuScreenText.size()) setActive(MenuScreenText[index], true);
}

void MainUIController::AddScreensVisitToList(std::string Menu) {
    // A name is held once at most and keeps its first position, so opening a screen that is
    // already in the trail does not lengthen it.
    for (const std::string& s : LastVisitScreens)
        if (s == Menu) return;
    LastVisitScreens.push_back(std::move(Menu));
}

void MainUIController::OpenMenu(std::string Menu) {
    // Ignores a second press for the screen already open. Only the three real screens are stored
    // in LastMenu, so starting a game, quitting and rating can be requested repeatedly.
    if (Menu == LastMenu) return;
    ButtonClickMusic();
    if (Menu == "MainMenu") {
        DisablAllScreens();
        LastMenu = "MainMenu";
        // The main menu is the root of the trail. Starting over with this single entry makes the
        // next back press open the quit panel.
        LastVisitScreens.clear();
        AddScreensVisitToList("MainMenu");
        showScreen(kMainMenu);
    } else if (Menu == "MissionSelection") {
        DisablAllScreens();
        // When the menu opens straight on mission selection the trail is empty; adding the main
        // menu first gives the back button somewhere to go.
        if (LastVisitScreens.empty()) AddScreensVisitToList("MainMenu");
        AddScreensVisitToList("MissionSelection");
        LastMenu = "MissionSelection";
        showScreen(kMissionSelection);
    } else if (Menu == "WeaponSelection") {
        DisablAllScreens();
        LastMenu = "WeaponSelection";
        AddScreensVisitToList("WeaponSelection");
        showScreen(kWeaponSelection);
    } else if (Menu == "StartGame") {
        // A second press during loading must not start a second loading routine.
        if (isInLoading) return;
        startLevel();
    } else if (Menu == "QuitGamePanel") {
        if (UltimatePluginManager* hub = UltimatePluginManager::Instance()) hub->ShowPauseMenuAd();
        // The panel lies over the current screen and changes neither the trail nor LastMenu, so
        // NoBtnPressed only has to hide it.
        if (auto* panel = ExitPanel.get()) {
            panel->setActive(true);
            fadeInScreen(*panel);
        }
    } else if (Menu == "RateUs") {
        engine::AppServices::openUrl(ServiceSettings::get().storePage());
    }
}

void MainUIController::BackButtonPressed() {
    // With one entry or none there is no earlier screen, so going back means offering to quit.
    if (LastVisitScreens.size() <= 1) {
        OpenMenu("QuitGamePanel");
        return;
    }
    // The last entry is the current screen and the one before it is the destination. From
    // MainMenu, MissionSelection, WeaponSelection the target is MissionSelection, and two entries
    // remain. It is copied before the pop.
    std::string target = LastVisitScreens[LastVisitScreens.size() - 2];
    LastVisitScreens.pop_back();
    // Left as it was, it would still name the screen just closed, and OpenMenu would ignore a
    // request to open that screen again.
    LastMenu.clear();
    DisablAllScreens();
    ButtonClickMusic();
    // Calls showScreen directly rather than OpenMenu, which would play a second click and edit the
    // trail again.
    if (target == "MainMenu")
        showScreen(kMainMenu);
    else if (target == "MissionSelection")
        showScreen(kMissionSelection);
    else if (target == "WeaponSelection")
        showScreen(kWeaponSelection);
}

// ------------------------------------------------------------------ level loading

void MainUIController::startLevel() {
    // Raised before the routine starts, so input is already blocked during its opening delay.
    isInLoading = true;
    // The loading routine uses engine::wait rather than waitRealtime, so a time scale of 0 left
    // over from a pause is put back to 1 first.
    if (world().time().timeScale() == 0) {
        world().time().setTimeScale(1);
        engine::Log::warning("TimeScaleShouldNotBeZero", object().path());
    }
    if (UltimatePluginManager* hub = UltimatePluginManager::Instance()) hub->LevelLoadingAd();
    startRoutine(levelLoading(), "levelLoading");
}

// A level that cannot load must never leave the player on an endless loading screen.
void MainUIController::abandonLoading(const std::string& why) {
    engine::Log::error(why, object().path());
    setActive(LoadingPanle, false);
    // Lets the back key and StartGame work again, so the player can retry or choose another level.
    isInLoading = false;
    m_load.reset();
}

// Shows the loading panel, waits, then checks the scene name before handing it to the loader. Each
// failed check goes through abandonLoading, which takes the panel away again.
engine::Routine MainUIController::levelLoading() {
    if (auto* panel = LoadingPanle.get()) {
        panel->setActive(true);
        fadeInScreen(*panel);
    }
    if (auto* bar = LoadingBar.get()) bar->setValue(0);
    // Together the two waits keep the panel up for 1.5 seconds before any loading begins.
    co_await engine::wait(0.5f);
    co_await engine::wait(1.0f);
    MissionManager* missions = MissionManager::Instance();
    // A missing manager gives an empty name and so ends in the same branch as a level without a
    // scene.
    std::string scene = missions ? missions->GetSceneName() : std::string();
    if (scene.empty()) {
        abandonLoading("the selected level has no scene; nothing is loaded");
        co_return;
    }
    if (!world().sceneExists(scene)) {
        abandonLoading("the level scene \"" + scene + "\" does not exist; nothing is loaded");
        co_return;
    }
    if (auto* resources = world().findSystem<engine::Resources>()) {
        m_load = resources->loadSceneAsync(scene);
        // Polls every 0.01 seconds to move the bar. A null handle skips the loop and the failure
        // test after it.
        while (m_load && !m_load->isDone()) {
            if (auto* bar = LoadingBar.get()) bar->setValue(m_load->progress());
            co_await engine::wait(0.01f);
        }
        // On success isInLoading stays raised, so the menu accepts no back key or new start while
        // the scene takes over.
        if (m_load && m_load->failed()) abandonLoading("the level scene \"" + scene + "\" did not load");
    } else {
        // Without the resource system the scene is loaded directly, and the bar stays at 0.
        world().loadScene(scene);
    }
}

// ------------------------------------------------------------------ cash, pop-ups, switches

void MainUIController::updateTotalCoinsText() {
    // Without the label or the store the text is left alone, so it never shows a made-up total.
    if (auto* label = TotalCoins.get())
        if (StoreManager* store = StoreManager::Instance())
            label->text = std::to_string(store->GetTotalCoins());
}

GenericPopUp* MainUIController::spawnPopUp(engine::SceneObject* prefab) {
    if (!prefab) return nullptr;
    engine::SceneObject& copy = world().spawn(*prefab, &transform());
    // The result is null when the template holds no GenericPopUp, so callers must test it.
    return copy.getComponentInChildren<GenericPopUp>(true);
}

void MainUIController::ShowRewardVideos() {
    ButtonClickMusic();
    // "WatchVideo" has to match the name tested in GenericPopUp::PopUpAction, or the button would
    // do nothing.
    if (GenericPopUp* p = spawnPopUp(PopUp.get()))
        p->SetPopUp("Free Cash", "WATCH VIDEO AD TO GET 200 FREE CASH", "WATCH ADS", "WatchVideo", true);
}

void MainUIController::OpenCongstPopUp(std::string msg) {
    // The exit button is hidden, so the OK action is the way to close this pop-up.
    if (GenericPopUp* p = spawnPopUp(PopUp2.get())) p->SetPopUp("CONGRATULATIONS", msg, "OK", "OK", false);
}

void MainUIController::refreshSwitchIcons() {
    setSprite(Music, onOffSprite, SoundManager::isMusicOn() ? 0 : 1);
    setSprite(Sound, onOffSprite, SoundManager::isSoundOn() ? 2 : 3);
}

void MainUIController::MusicClicked() {
    SoundController* sound = SoundController::Instance();
    if (SoundManager::isMusicOn()) {
        // The stored switch is inverted: 1 means off and 0 means on. The same holds for the sound
        // switch below.
        SoundManager::setMusic(1);
        if (sound) sound->StopMusic();
    } else {
        SoundManager::setMusic(0);
        if (sound) sound->PlayMainMenuMusic();
    }
    refreshSwitchIcons();
}

void MainUIController::SoundClicked() {
    SoundManager::setSound(SoundManager::isSoundOn() ? 1 : 0);
    refreshSwitchIcons();
}

void MainUIController::YesBtnPressed() {
    ButtonClickMusic();
    engine::AppServices::requestQuit();
}

void MainUIController::NoBtnPressed() {
    ButtonClickMusic();
    setActive(ExitPanel, false);
}

void MainUIController::PrivacyPolicyURL() {
    engine::AppServices::openUrl(ServiceSettings::get().privacyPolicyUrl);
}

void MainUIController::ButtonClickMusic() {
    playButtonClick();
}

// ------------------------------------------------------------------ lifecycle

void MainUIController::onCreate() {
    if (!ref_SelectionUI) ref_SelectionUI = world().findFirst<MissionSelectionUI>();
    // The second search, through the children of each screen, runs only when the world search
    // found nothing, and it stops replacing the reference after the first match.
    if (!ref_SelectionUI)
        for (auto& s : MenuScreens)
            if (auto* o = s.get(); o && !ref_SelectionUI)
                ref_SelectionUI = o->getComponentInChildren<MissionSelectionUI>(true);
}

void MainUIController::onStart() {
    // A saved mission that left the catalogue falls back to the first one.
    if (MissionManager* m = MissionManager::Instance();
        m && !m->TotalMissions.empty() && m->GetMissionType().empty()) {
        engine::Log::warning("the saved mission \"" + m->GetSelectedMission() +
                                 "\" is not in the catalogue; the first mission is selected",
                             object().path());
        // Done before OpenMenu below, which may open mission selection and would otherwise show a
        // mission that does not exist.
        m->SetSelectedMission(m->TotalMissions.front().MissionName);
    }
    if (SoundManager::isSoundOn())
        if (SoundController* s = SoundController::Instance()) s->PlayMainMenuMusic();
    refreshSwitchIcons();
    MissionManager* m = MissionManager::Instance();
    // MissionManager chooses the first screen, so the menu can open on one other than the main
    // menu.
    OpenMenu(m ? m->CurrentMenu : std::string("MainMenu"));
    updateTotalCoinsText();
    if (GAManager* ga = GAManager::Instance()) ga->LogEvent("MainMenu:Loaded");
}

// The platform's back key (Escape on a keyboard) goes back like the on-screen back buttons.
void MainUIController::onUpdate() {
    if (isInLoading) return;
    auto* input = world().findSystem<engine::InputSystem>();
    if (input && input->device().getKeyDown(engine::KeyCode::Escape)) {
        // An open quit panel takes the key first: Escape closes it and leaves the screen behind it
        // unchanged.
        if (auto* panel = ExitPanel.get(); panel && panel->activeInHierarchy())
            NoBtnPressed();
        else
            BackButtonPressed();
    }
}

void MainUIController::describe(engine::Describe<MainUIController>& d) {
    using M = MainUIController;
    d.field("PopUp", &M::PopUp)
        .field("PopUp2", &M::PopUp2)
        .field("ExitPanel", &M::ExitPanel)
        .field("Music", &M::Music)
        .field("Sound", &M::Sound)
        .field("onOffSprite", &M::onOffSprite)
        .field("TotalCoins", &M::TotalCoins)
        .field("MenuScreens", &M::MenuScreens)
        .field("MenuScreenText", &M::MenuScreenText)
        .field("LoadingPanle", &M::LoadingPanle)
        .field("LoadingBar", &M::LoadingBar)
        .field("ref_SelectionUI", &M::ref_SelectionUI)
        .field("LastVisitScreens", &M::LastVisitScreens)
        .field("LastMenu", &M::LastMenu)
        .field("isInLoading", &M::isInLoading)
        .op("OpenMenu", &M::OpenMenu)
        .op("BackButtonPressed", &M::BackButtonPressed)
        .op("updateTotalCoinsText", &M::updateTotalCoinsText)
        .op("DisablAllScreens", &M::DisablAllScreens)
        .op("AddScreensVisitToList", &M::AddScreensVisitToList)
        .op("ShowRewardVideos", &M::ShowRewardVideos)
        .op("OpenCongstPopUp", &M::OpenCongstPopUp)
        .op("MusicClicked", &M::MusicClicked)
        .op("SoundClicked", &M::SoundClicked)
        .op("YesBtnPressed", &M::YesBtnPressed)
        .op("NoBtnPressed", &M::NoBtnPressed)
        .op("PrivacyPolicyURL", &M::PrivacyPolicyURL)
        .op("ButtonClickMusic", &M::ButtonClickMusic);
}

FIELDOPS_COMPONENT(MainUIController);

} // namespace game
