/*
 * Lets the player pick a mission and a level, and redraws the level buttons to match.
 * MissionManager owns the selection; this component writes to it first and then calls
 * UpdateCurrentMissionUI, which copies the counts and runs TotalActiveLevels for the buttons. A
 * valid level press ends in the main menu's OpenMenu, which does the loading. While that loading
 * runs, both selection methods ignore input.
 */
#include "game/frontend/MissionSelectionUI.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/frontend/GenericPopUp.h"
#include "game/frontend/MainUIController.h"
#include "game/frontend/MenuEffects.h"
#include "game/progression/MissionManager.h"

namespace game {

namespace {
// Positions among a level button's children. The button layout must keep this order, since parts
// are found by index and not by name.
constexpr int kFrameChild = 1, kObjectiveChild = 4, kLockChild = 5;

engine::SceneObject* childAt(engine::SceneObject& parent, int index) {
    engine::Transform* t = parent.transform().child(index);
    // A missing child gives null, so callers can skip parts that a button does not have.
    return t ? &t->object() : nullptr;
}
} // namespace

bool MissionSelectionUI::loading() const {
    const MainUIController* menu = ref_MainUIController.get();
    // Without a main menu nothing can be loading, so selection stays allowed.
    return menu && menu->isInLoading;
}

void MissionSelectionUI::SelectedMission(std::string MissionName) {
    if (loading()) return;
    playButtonClick();
    MissionManager* missions = MissionManager::Instance();
    if (!missions) return;
    // A name outside the catalogue would be saved as the selection and strand the player.
    if (missions->GetTotalLevel(MissionName) == 0) {
        engine::Log::warning("no mission \"" + MissionName + "\" in the catalogue; the selection stays",
                             object().path());
        return;
    }
    // Must precede the refresh: TotalActiveLevels asks the manager for the selected mission and
    // does not use the name passed to UpdateCurrentMissionUI.
    missions->SetSelectedMission(MissionName);
    UpdateCurrentMissionUI(MissionName);
}

void MissionSelectionUI::LevelSelectionPressed(int level) {
    if (loading()) return;
    MissionManager* missions = MissionManager::Instance();
    if (!missions) return;
    std::string m = missions->GetSelectedMission();
    int total = missions->GetTotalLevel(m), unlocked = missions->GetunLockedLevels(m);
    // Levels count from 0 and the unlocked number is itself playable. With 5 levels and unlocked
    // at 2, levels 0 to 2 pass, 3 and 4 are locked, and 5 does not exist.
    if (level < 0 || level >= total || level > unlocked) {
        engine::Log::warning("level " + std::to_string(level) + " of \"" + m +
                                 "\" is locked or does not exist",
                             object().path());
        return;
    }
    playButtonClick();
    // Stored before StartGame is requested, because that request carries no level number.
    missions->SelectedLevel = level;
    UpdateCurrentMissionUI(m);
    // Looks again in case the menu did not exist yet when onCreate searched for it.
    if (!ref_MainUIController) ref_MainUIController = world().findFirst<MainUIController>();
    if (MainUIController* menu = ref_MainUIController.get()) menu->OpenMenu("StartGame");
}

void MissionSelectionUI::UpdateCurrentMissionUI(std::string MissionName) {
    MissionManager* missions = MissionManager::Instance();
    if (!missions) return;
    // These fields are copies of the manager's data, so call this method again whenever the
    // selection or the progress changes.
    Mission = MissionName;
    TotalLevels = missions->GetTotalLevel(MissionName);
    UnLockedLevels = missions->GetunLockedLevels(MissionName);
    TotalActiveLevels();
    ObjectiveString = missions->GetCurrentObjective(MissionName, missions->SelectedLevel);
}

// Redraws each level button of the selected mission and hides the groups of the others. It can run
// repeatedly, because every visible state is set both ways and not just switched on.
void MissionSelectionUI::TotalActiveLevels() {
    MissionManager* missions = MissionManager::Instance();
    if (!missions) return;
    const std::string m = missions->GetSelectedMission();
    const int u = missions->GetunLockedLevels(m);
    engine::Log::info("TotalActiveLevels__curMission_" + m + " curLvl_" + std::to_string(u));
    for (MissionSelectionItems& item : missionSelectionItems) {
        if (item.MissionName != m) {
            if (auto* root = item.rootObject.get()) root->setActive(false);
            continue;
        }
        for (size_t i = 0; i < item.SelectionButtons.size(); ++i) {
            engine::Button* button = item.SelectionButtons[i].get();
            if (!button) continue;
            // The same limit as in LevelSelectionPressed, so a button that looks open is also
            // accepted when pressed.
            const bool locked = int(i) > u;
            engine::SceneObject& o = button->object();
            button->interactable = !locked;
            if (auto* group = o.getComponent<engine::CanvasGroup>())
                group->alpha = locked ? kLockedAlpha : 1.0f;
            engine::SceneObject* lock = childAt(o, kLockChild);
            engine::SceneObject* objective = childAt(o, kObjectiveChild);
            if (lock) lock->setActive(locked);
            if (objective) {
                // Objective and lock are opposites: a level shows its objective text or its lock,
                // not both.
                objective->setActive(!locked);
                if (auto* label = objective->getComponent<engine::Text>())
                    label->text = missions->GetCurrentObjective(m, int(i));
            }
            // All frames are reset first, so the level selected earlier loses its highlight before
            // the new one is marked below.
            if (engine::SceneObject* frame = childAt(o, kFrameChild))
                if (auto* img = frame->getComponent<engine::Image>()) img->sprite = unSelectedImage;
        }
        int selected = missions->SelectedLevel;
        // The sign is tested before the cast, since a negative number turned into size_t would
        // become huge. A selection outside the list leaves no button highlighted.
        if (selected >= 0 && size_t(selected) < item.SelectionButtons.size())
            if (engine::Button* button = item.SelectionButtons[size_t(selected)].get())
                if (engine::SceneObject* frame = childAt(button->object(), kFrameChild))
                    if (auto* img = frame->getComponent<engine::Image>()) img->sprite = selectedImage;
        // The group is shown last, once its buttons are up to date.
        if (auto* root = item.rootObject.get()) root->setActive(true);
    }
}

void MissionSelectionUI::RateUsPop() {
    MainUIController* menu = ref_MainUIController.get();
    // The pop-up is built from the main menu's template, so without either of them no rating
    // request appears.
    if (!menu || !menu->PopUp) return;
    // "RATEUS" is the action name that makes GenericPopUp open the store page.
    if (GenericPopUp* p = menu->spawnPopUp(menu->PopUp.get()))
        p->SetPopUp("RATE US", "IF YOU LIKE OUR GAME PLEASE RATE US 5 STAR THANKS...", "RATE US", "RATEUS",
                    true);
}

void MissionSelectionUI::onCreate() {
    if (!ref_MainUIController) ref_MainUIController = world().findFirst<MainUIController>();
}

void MissionSelectionUI::onEnable() {
    // Refreshes whenever the component is enabled, so progress made since the last visit shows up.
    if (MissionManager* missions = MissionManager::Instance())
        UpdateCurrentMissionUI(missions->GetSelectedMission());
}

void MissionSelectionUI::describe(engine::Describe<MissionSelectionUI>& d) {
    using M = MissionSelectionUI;
    d.field("TotalLevels", &M::TotalLevels)
        .field("UnLockedLevels", &M::UnLockedLevels)
        .field("selectedImage", &M::selectedImage)
        .field("unSelectedImage", &M::unSelectedImage)
        .field("Mission", &M::Mission)
        .field("ObjectiveString", &M::ObjectiveString)
        .field("missionSelectionItems", &M::missionSelectionItems)
        .field("ref_MainUIController", &M::ref_MainUIController)
        .op("SelectedMission", &M::SelectedMission)
        .op("LevelSelectionPressed", &M::LevelSelectionPressed)
        .op("UpdateCurrentMissionUI", &M::UpdateCurrentMissionUI)
        .op("RateUsPop", &M::RateUsPop)
        .op("ShowPopUpAfterLevelUp", &M::ShowPopUpAfterLevelUp);
}

FIELDOPS_COMPONENT(MissionSelectionUI);

} // namespace game
