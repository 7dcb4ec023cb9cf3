#pragma once
// The main menu: three screens (main menu, mission selection, weapon selection) shown one at a
// time with a back stack, the cash label, the music and sound switches, the quit confirmation,
// the web links, the free-cash offer and the loading of the selected level.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Assets.h"

namespace engine {
class Image;
class Text;
class Slider;
class SceneLoad;
} // namespace engine

namespace game {

class MissionSelectionUI;

class MainUIController final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> PopUp;  // template: a pop-up with a close button
    engine::Ref<engine::SceneObject> PopUp2; // template: a pop-up without one
    engine::Ref<engine::SceneObject> ExitPanel;
    engine::Ref<engine::Image> Music, Sound;
    // Music on, music off, sound on, sound off.
    std::vector<engine::SpriteRef> onOffSprite;
    engine::Ref<engine::Text> TotalCoins;
    std::vector<engine::Ref<engine::SceneObject>> MenuScreens;    // main, missions, weapons
    std::vector<engine::Ref<engine::SceneObject>> MenuScreenText; // their titles
    engine::Ref<engine::SceneObject> LoadingPanle;
    engine::Ref<engine::Slider> LoadingBar;
    engine::Ref<MissionSelectionUI> ref_SelectionUI;
    std::vector<std::string> LastVisitScreens;
    std::string LastMenu;
    bool isInLoading = false;

    void OpenMenu(std::string Menu);
    void BackButtonPressed();
    void updateTotalCoinsText();
    void DisablAllScreens();
    void AddScreensVisitToList(std::string Menu);
    void ShowRewardVideos();
    void OpenCongstPopUp(std::string msg);
    void MusicClicked();
    void SoundClicked();
    void YesBtnPressed();
    void NoBtnPressed();
    void PrivacyPolicyURL();
    void ButtonClickMusic();

    // A pop-up from a template, parented under the menu; nullptr without the template.
    class GenericPopUp* spawnPopUp(engine::SceneObject* prefab);

    void onCreate() override;
    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<MainUIController>& d);

private:
    void showScreen(size_t index);
    void startLevel();
    void refreshSwitchIcons();
    void abandonLoading(const std::string& why);
    engine::Routine levelLoading();
    std::shared_ptr<engine::SceneLoad> m_load;
};

} // namespace game
