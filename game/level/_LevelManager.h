#pragma once
// The manager on a level's content object: the player start, the waves, the kill counts, the
// countdown and weapon rules of the level, and when the level is won by elimination.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

struct _Level {
    engine::Ref<engine::Transform> playerPos;
    std::vector<engine::Ref<engine::SceneObject>> Enemies; // one root per wave, in wave order
    std::vector<int> nextWave;                             // per wave: deaths that open the next
    bool isSpecialTask = false;
    int totalSpecialTask = 0;
    engine::Ref<engine::SceneObject> ShowTargetOnStart;
    engine::Ref<engine::SceneObject> GoToExractionPoint;

    template <class D>
    static void describe(D& d) {
        d.field("playerPos", &_Level::playerPos)
            .field("Enemies", &_Level::Enemies)
            .field("nextWave", &_Level::nextWave)
            .field("isSpecialTask", &_Level::isSpecialTask)
            .field("totalSpecialTask", &_Level::totalSpecialTask)
            .field("ShowTargetOnStart", &_Level::ShowTargetOnStart)
            .field("GoToExractionPoint", &_Level::GoToExractionPoint);
    }
};

class _LevelManager final : public engine::Component {
public:
    // The most recently created manager; absent once it is destroyed.
    static _LevelManager* instance();

    bool waveHasItemsToo = false;
    int totalWaveItems = 0;
    bool setPlayerToStanding = false;
    bool getInVehicle = false;
    engine::Ref<engine::SceneObject> vehicleObject;
    bool hasTimer = false;
    float timeToCompleteTheMission = 0;
    bool isToDefuseBomb = false;
    _Level currentLevel;
    bool isRequiredSpeceficGun = false;
    std::string requiredGunName;
    bool isOnlyRequiredWeapon = false;

    // Runtime.
    int totalWaves = 0;
    int currentWave = 0;
    int totalEnemies = 0;
    int totalEnemiesLeft = 0;
    int totalWaveEnemy = 0;
    bool hasInit = false;
    int totalEnemeisKilled = 0;

    void CallSetInitialReference();
    void StartLevel();
    void EnemyDead(bool isSpecialTask);
    // An enemy called up while the level is on (a radio's soldier): one more to kill, in the total,
    // the enemies left and the kills that open the next wave. False (nothing counted) before the
    // level is set up; an enemy counted here reports its death like any other.
    bool EnemyJoined();
    // The wave whose root holds `t` (or is `t`), or -1.
    int WaveOf(const engine::Transform& t) const;
    void StartNextWave();
    void LevelFail();
    void DisableAllEnemies();
    engine::Transform* GetPlayerPos() const { return currentLevel.playerPos.get(); }
    int GetTotalEnemyLeft() const { return totalEnemiesLeft; }
    int GetTotalEnemyLeftMinusItems() const {
        return waveHasItemsToo ? totalEnemiesLeft - totalWaveItems : totalEnemiesLeft;
    }
    int GetTotalEnemiesKilled() const { return totalEnemeisKilled; }
    int GetTotalEnemies() const { return totalEnemies; }
    engine::Routine FreezPlayerTransPosRotation();

    // Level data whose per-wave lists disagree; one line per problem (the data checker reports them).
    std::vector<std::string> dataProblems() const;

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<_LevelManager>& d);

private:
    void SetIntialReference();
    void setWaveActive(int wave, bool active);
    int nextWaveEntry(int wave, bool& present) const;
};

} // namespace game
