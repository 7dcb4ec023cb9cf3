#pragma once
// The mission catalogue, unlock progress per mission and the current selection; a persistent
// service. Lookups by name keep the last match; names not in the catalogue give neutral values.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

struct Mission {
    std::string MissionName;
    std::vector<std::string> SceneName; // per level
    std::vector<int> reward;            // per level; its length is the level count
    std::vector<std::string> MSG;       // per level: objective text
    std::vector<int> Timer;             // per level

    template <class D>
    static void describe(D& d) {
        d.field("MissionName", &Mission::MissionName)
            .field("SceneName", &Mission::SceneName)
            .field("reward", &Mission::reward)
            .field("MSG", &Mission::MSG)
            .field("Timer", &Mission::Timer);
    }
};

class MissionManager final : public engine::Component {
public:
    int SelectedLevel = 0;
    std::vector<Mission> TotalMissions;
    std::string CurrentMenu = "MainMenu";

    static MissionManager* Instance();
    static bool ObjCreated;

    std::string GetSelectedMission();
    void SetSelectedMission(std::string MissionName);
    int GetunLockedLevels(std::string MissionName);
    int GetTotalLevel(std::string MissionName);
    std::string GetCurrentObjective(std::string MissionName, int levelNo);
    std::string GetSceneName();
    std::string GetSceneName(std::string MissionName, int levelNo);
    int GetReward(std::string MissionName, int levelNo);
    int GetXP(std::string MissionName, int levelNo);
    float Timer(std::string MissionName, int levelNo);
    std::string GetMissionType();
    std::string GetSelectedMissionGA();
    bool CheckToSeeIfAnyLevelOneCleared();
    void SetNextLevel();
    void SetInitialReference();

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<MissionManager>& d);

private:
    const Mission* find(const std::string& name) const;
    int levelInCatalogue(const std::string& mission, int level) const;
    bool m_first = false;
};

} // namespace game
