/*
 * Runs the waves of a level and decides when it is won by kills. Setup counts the children of the
 * wave roots and hides the roots, StartLevel shows the current wave, and from then on a reported
 * death lowers both the level's count and the count that opens the next wave.
 * CallSetInitialReference has to run first, because deaths and joiners are ignored until hasInit
 * is set. Winning goes through the extraction object when one is set, and otherwise straight to
 * InGameController.
 */
#include "game/level/_LevelManager.h"

#include "engine/core/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"
#include "game/level/InGameController.h"
#include "game/level/InGameUIController.h"
#include "game/level/NamedCalls.h"
#include "game/paths/splineMove.h"

namespace game {

namespace {
engine::Ref<_LevelManager> g_instance;

void updateTargetCounter(int left) {
    if (InGameUIController* ui = InGameUIController::_instance()) ui->UpdateTargetUI(left);
}
} // namespace

_LevelManager* _LevelManager::instance() {
    return g_instance.get();
}

void _LevelManager::onCreate() {
    g_instance = this;
    // Problems are logged and the level still runs; the bounds and null checks in the wave methods
    // cope with the mismatched data.
    for (const std::string& problem : dataProblems())
        engine::Log::error(problem, object().path());
}

void _LevelManager::onDestroy() {
    // A newer manager may already hold the slot when an older one is destroyed, so the slot is
    // cleared only by its current holder.
    if (g_instance.get() == this) g_instance.reset();
}

std::vector<std::string> _LevelManager::dataProblems() const {
    std::vector<std::string> out;
    const size_t waves = currentLevel.Enemies.size();
    if (currentLevel.nextWave.size() != waves)
        out.push_back("the level has " + std::to_string(waves) + " wave roots (Enemies) but " +
                      std::to_string(currentLevel.nextWave.size()) + " nextWave entries");
    for (size_t i = 0; i < waves; ++i)
        if (!currentLevel.Enemies[i])
            out.push_back("wave root " + std::to_string(i) + " (Enemies) is not set");
    return out;
}

int _LevelManager::nextWaveEntry(int wave, bool& present) const {
    // `present` tells a configured 0 from a missing entry: callers leave totalWaveEnemy alone when
    // there is no entry.
    present = wave >= 0 && size_t(wave) < currentLevel.nextWave.size();
    return present ? currentLevel.nextWave[size_t(wave)] : 0;
}

void _LevelManager::setWaveActive(int wave, bool active) {
    // An index outside the list or an unset root is ignored, so callers may pass currentWave
    // unchecked.
    if (wave < 0 || size_t(wave) >= currentLevel.Enemies.size()) return;
    if (engine::SceneObject* root = currentLevel.Enemies[size_t(wave)].get()) root->setActive(active);
}

void _LevelManager::CallSetInitialReference() {
    // Runs once: a second call would set the counts back to zero and hide waves that are already
    // being fought.
    if (hasInit) return;
    hasInit = true;
    SetIntialReference();
}

// Direct children of the roots are counted as enemies: roots with 4 and 6 children give
// totalEnemies 10 and totalWaves 2. An unset root adds no enemies but still counts as a wave,
// which keeps wave numbers in step with the Enemies list.
void _LevelManager::SetIntialReference() {
    totalEnemies = totalEnemiesLeft = totalWaves = currentWave = totalWaveEnemy = 0;
    for (auto& root : currentLevel.Enemies)
        if (engine::SceneObject* r = root.get()) {
            totalEnemies += int(r->transform().children().size());
            r->setActive(false);
        }
    // Done after the roots are hidden, so that activating this object does not bring up a wave
    // standing beneath it.
    if (!object().activeSelf()) object().setActive(true);
    totalEnemiesLeft = totalEnemies;
    totalWaves = int(currentLevel.Enemies.size());
    bool present = false;
    int first = nextWaveEntry(0, present);
    // Without an entry the count stays 0, so the first death takes it to -1 and opens the next
    // wave if enemies are left.
    if (present) totalWaveEnemy = first;
    if (engine::SceneObject* target = currentLevel.ShowTargetOnStart.get()) {
        if (InGameController* c = InGameController::Instance()) c->EnablePlayerAndUI(false);
        target->setActive(true);
    }
    updateTargetCounter(totalEnemiesLeft);
}

void _LevelManager::StartLevel() {
    setWaveActive(currentWave, true);
    if (getInVehicle)
        if (engine::SceneObject* vehicle = vehicleObject.get()) {
            // Detached before it starts moving, so its former parent no longer carries it along.
            vehicle->transform().setParent(nullptr, true);
            if (auto* mover = vehicle->getComponent<splineMove>()) mover->StartMove();
        }
    if (setPlayerToStanding)
        if (InGameController* c = InGameController::Instance()) c->SetPlayerToIdle();
}

void _LevelManager::EnemyDead(bool isSpecialTask) {
    // A target that falls before the level is set up (a stray shot during the intro) is not a kill
    // of this play: the counts are only meaningful once they have been laid out.
    if (!hasInit) return;
    --totalEnemiesLeft;
    updateTargetCounter(totalEnemiesLeft);
    --totalWaveEnemy;
    ++totalEnemeisKilled;
    InGameController* controller = InGameController::Instance();
    // Both the enemy and the level must be marked as special task. When the count runs out the
    // mission is complete even with enemies still standing, and the return keeps a further wave
    // from opening.
    if (isSpecialTask && currentLevel.isSpecialTask) {
        --currentLevel.totalSpecialTask;
        if (currentLevel.totalSpecialTask <= 0 && !isToDefuseBomb) {
            if (controller) controller->MissionComplete();
            return;
        }
    }
    // The level count is tested before the wave count, so a last death that empties both does not
    // open another wave. Special task and bomb levels do not end here, because clearing the
    // enemies is not their goal.
    if (totalEnemiesLeft <= 0) {
        if (!currentLevel.isSpecialTask && !isToDefuseBomb) {
            if (engine::SceneObject* extraction = currentLevel.GoToExractionPoint.get())
                extraction->setActive(true);
            else if (controller)
                controller->MissionComplete();
        }
    } else if (totalWaveEnemy <= 0) {
        StartNextWave();
    }
}

bool _LevelManager::EnemyJoined() {
    if (!hasInit) return false;
    ++totalEnemies;
    ++totalEnemiesLeft;
    // Every death counts towards the wave that is on, whichever wave the enemy came with, so the
    // newcomer's kill must not open the next wave early.
    ++totalWaveEnemy;
    updateTargetCounter(totalEnemiesLeft);
    return true;
}

int _LevelManager::WaveOf(const engine::Transform& t) const {
    // Climbs from `t` to the top of its hierarchy, so a part nested deep inside an enemy still
    // finds its wave: a child three levels below Enemies[1] gives 1. The nearest wave root wins.
    for (const engine::Transform* at = &t; at; at = at->parent())
        for (size_t w = 0; w < currentLevel.Enemies.size(); ++w)
            if (currentLevel.Enemies[w].get() == &at->object()) return int(w);
    return -1;
}

void _LevelManager::StartNextWave() {
    // Past the last wave the index stays put, so a second call past the end cannot walk further.
    if (currentWave >= totalWaves) return;
    ++currentWave;
    if (currentWave >= totalWaves) return;
    bool present = false;
    int entry = nextWaveEntry(currentWave, present);
    // Kills still owed are carried over: with 2 outstanding and an entry of 5, the following wave
    // opens after 7 deaths. At 0 or below the count starts afresh at 5, so an overshoot does not
    // shorten the new wave.
    if (present) totalWaveEnemy = totalWaveEnemy <= 0 ? entry : totalWaveEnemy + entry;
    setWaveActive(currentWave, true);
}

void _LevelManager::LevelFail() {
    if (InGameController* c = InGameController::Instance()) c->LevelFailed();
}

void _LevelManager::DisableAllEnemies() {
    // Reached by name, so this does nothing while no such component is on an active object.
    callNamed("SquadController", "DisableAllEnemies");
}

engine::Routine _LevelManager::FreezPlayerTransPosRotation() {
    co_await engine::wait(2.0f);
    // Fetched after the wait, since the controller or its player may have changed during those two
    // seconds.
    InGameController* c = InGameController::Instance();
    engine::Transform* player = c ? c->Player.get() : nullptr;
    if (!player) co_return;
    if (auto* body = player->object().getComponent<engine::Rigidbody>())
        body->constraints = int(engine::FreezeAll);
}

void _LevelManager::describe(engine::Describe<_LevelManager>& d) {
    using L = _LevelManager;
    // Operation names are matched as text together with their argument count, so renaming one here
    // makes callOp return false for callers that use the old name.
    d.field("waveHasItemsToo", &L::waveHasItemsToo)
        .field("totalWaveItems", &L::totalWaveItems)
        .field("setPlayerToStanding", &L::setPlayerToStanding)
        .field("getInVehicle", &L::getInVehicle)
        .field("vehicleObject", &L::vehicleObject)
        .field("hasTimer", &L::hasTimer)
        .field("timeToCompleteTheMission", &L::timeToCompleteTheMission)
        .field("isToDefuseBomb", &L::isToDefuseBomb)
        .field("currentLevel", &L::currentLevel)
        .field("isRequiredSpeceficGun", &L::isRequiredSpeceficGun)
        .field("requiredGunName", &L::requiredGunName)
        .field("isOnlyRequiredWeapon", &L::isOnlyRequiredWeapon)
        .field("totalWaves", &L::totalWaves)
        .field("currentWave", &L::currentWave)
        .field("totalEnemies", &L::totalEnemies)
        .field("totalEnemiesLeft", &L::totalEnemiesLeft)
        .field("totalWaveEnemy", &L::totalWaveEnemy)
        .field("hasInit", &L::hasInit)
        .field("totalEnemeisKilled", &L::totalEnemeisKilled)
        .check(&L::dataProblems)
        .op("CallSetInitialReference", &L::CallSetInitialReference)
        .op("StartLevel", &L::StartLevel)
        .op("EnemyDead", &L::EnemyDead)
        .op("StartNextWave", &L::StartNextWave)
        .op("LevelFail", &L::LevelFail)
        .op("DisableAllEnemies", &L::DisableAllEnemies)
        .op("GetTotalEnemyLeft", &L::GetTotalEnemyLeft)
        .op("GetTotalEnemyLeftMinusItems", &L::GetTotalEnemyLeftMinusItems)
        .op("GetTotalEnemiesKilled", &L::GetTotalEnemiesKilled)
        .op("GetTotalEnemies", &L::GetTotalEnemies)
        .op("FreezPlayerTransPosRotation", &L::FreezPlayerTransPosRotation);
}

FIELDOPS_COMPONENT(_LevelManager);

} // namespace game
