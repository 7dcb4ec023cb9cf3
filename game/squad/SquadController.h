#pragma once
// The squad AI of one level scene: the level's cover points (one list per level number), the
// agents of the scene, alerting them all (the player's first shot, alert triggers) and dropping
// all their targets when the level ends.
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class SquadAgent;

struct LevelCovers {
    int levelNo = 0;
    std::vector<engine::Ref<engine::Transform>> covers;
    template <class D>
    static void describe(D& d) {
        d.field("levelNo", &LevelCovers::levelNo).field("covers", &LevelCovers::covers);
    }
};

class SquadController final : public engine::Component {
public:
    std::vector<LevelCovers> levelCovers;
    // The covers in use: configured directly, or those of the level chosen by InitCovers.
    std::vector<engine::Ref<engine::Transform>> coverPoints;
    float alertDelayPerMetre = 0.01f; // the shot is heard a little later far away

    static SquadController* Instance();

    // False when there are no covers for that level (the level controller logs it).
    bool InitCovers(int levelNo);
    void AlertAllEnemies();
    void DisableAllEnemies();

    void add(SquadAgent& agent);
    void remove(SquadAgent& agent);
    const std::vector<engine::Ref<SquadAgent>>& agents() const { return m_agents; }
    // Claims a cover for the agent (the previous one is freed); false when another holds it.
    bool claim(engine::Transform& cover, SquadAgent& agent);
    void release(SquadAgent& agent);
    bool takenByOther(const engine::Transform& cover, const SquadAgent& agent) const;

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<SquadController>& d);

private:
    std::vector<engine::Ref<SquadAgent>> m_agents;
    std::vector<engine::Ref<SquadAgent>> m_occupant; // by cover index
};

} // namespace game
