#pragma once
// The mission-selection screen: one panel per mission with a button per level. The selected
// mission's panel shows; its unlocked levels are clickable and show their objective, locked ones
// are dimmed behind a lock, and the selected level is highlighted.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Assets.h"

namespace engine {
class Button;
}

namespace game {

class MainUIController;

// A mission's panel. Each level button has at least six children, used by position: 1 the frame
// image, 4 the objective label, 5 the lock mark; the button also carries a canvas group.
struct MissionSelectionItems {
    std::string MissionName;
    engine::Ref<engine::SceneObject> rootObject;
    std::vector<engine::Ref<engine::Button>> SelectionButtons;

    template <class D>
    static void describe(D& d) {
        d.field("MissionName", &MissionSelectionItems::MissionName)
            .field("rootObject", &MissionSelectionItems::rootObject)
            .field("SelectionButtons", &MissionSelectionItems::SelectionButtons);
    }
};

class MissionSelectionUI final : public engine::Component {
public:
    int TotalLevels = 1;
    int UnLockedLevels = 0;
    engine::SpriteRef selectedImage, unSelectedImage;
    std::string Mission;
    std::string ObjectiveString;
    std::vector<MissionSelectionItems> missionSelectionItems;
    engine::Ref<MainUIController> ref_MainUIController;

    static constexpr float kLockedAlpha = 0.7f;

    void SelectedMission(std::string MissionName);
    void LevelSelectionPressed(int level);
    void UpdateCurrentMissionUI(std::string MissionName);
    void RateUsPop();
    void ShowPopUpAfterLevelUp(int) {}

    void onCreate() override;
    void onEnable() override;

    static void describe(engine::Describe<MissionSelectionUI>& d);

private:
    void TotalActiveLevels();
    bool loading() const;
};

} // namespace game
