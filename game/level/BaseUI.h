#pragma once
// The component of the pause panel and the two results panels: pays the level's reward, reveals
// the tallies, and offers replay, next level, home and resume, each behind a loading bar.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Text;
class Slider;
} // namespace engine

namespace game {

class BaseUI final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Go_MainPrefab;
    engine::Ref<engine::SceneObject> GO_Title, GO_TotalKill, GO_Performance, Go_TotalReward;
    std::vector<engine::Ref<engine::SceneObject>> PanelButtons;
    engine::Ref<engine::Text> TotalKillText, PerformanceText, TotalRewardText;
    engine::Ref<engine::SceneObject> PanelRoot;
    engine::Ref<engine::Slider> SensitivityBar;
    engine::Ref<engine::SceneObject> LoadingPanle;
    float totalKill = 0, totalReward = 0, totalXp = 0, tempNum = 0;
    engine::Ref<engine::Slider> loadingBar;
    bool isLoading = false;

    // Set when a level ends and taken by the first results sequence that pays: a results panel
    // shown again for the same end (a second call, a reloaded finish scene) pays nothing.
    static inline bool rewardDue = false;

    // The results sequence; "Complete" or "Failed".
    engine::Routine GameStatusUI(std::string MissionStatus);
    void Replay();
    void LoadNextLevel();
    void Home();
    void Resume();
    void onVaulueChange();
    void PlayHitSound();
    void PlaytypeSound();

    // Marks this panel as the pause panel: removing it lets time run again.
    void opensAsPause() { m_pause = true; }

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<BaseUI>& d);

private:
    static engine::Routine resultsSequence(engine::Ref<BaseUI> self, std::string status);
    engine::Routine LoadScene(std::string sceneName);
    void popIn(engine::SceneObject* element);
    void navigate(const std::string& sceneName, const char* menu);
    bool m_pause = false;
};

} // namespace game
