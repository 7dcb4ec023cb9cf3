/*
 * Tracks campaign progress by joining a catalogue held in memory with indices kept in the
 * preference store. Each mission's furthest unlocked level is stored under the mission's own name,
 * the selected mission under CurSelectedMission, while SelectedLevel lives only in the component.
 * Queries resolve a name through find and then read a per-level list through at, so an unknown
 * name or index ends in a neutral value. onCreate registers the service, seeds missing keys and
 * only then derives SelectedLevel; from there SetSelectedMission and SetNextLevel move the
 * selection.
 */
#include "game/progression/MissionManager.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/progression/PersistentService.h"
#include "game/progression/PrefKeys.h"

namespace game {

namespace {
engine::Ref<MissionManager> g_instance;

// Per-level arrays are read with a bounds check: an index outside gives the neutral value.
template <class T>
bool at(const std::vector<T>& list, int index, T& out) {
    // On failure out is left untouched, so the value the caller initialised it with is the neutral
    // one.
    if (index < 0 || size_t(index) >= list.size()) return false;
    out = list[size_t(index)];
    return true;
}
} // namespace

// Set by the first instance to register and cleared when that one is destroyed; while it is set,
// another instance destroys its own object.
bool MissionManager::ObjCreated = false;

MissionManager* MissionManager::Instance() {
    // May return nullptr when no world or no instance exists. A call made before onCreate can
    // already register the instance it finds, and registerService then keeps that registration.
    return findService(g_instance);
}

// A name that is a fixed key is never a mission: its key holds something else.
const Mission* MissionManager::find(const std::string& name) const {
    return keys::isFixed(name) ? nullptr : lastNamed(TotalMissions, &Mission::MissionName, name);
}

// With 3 levels a stored 5 becomes 2. An unknown mission or an empty reward list gives 0.
int MissionManager::levelInCatalogue(const std::string& mission, int level) const {
    // A stored index may run past a catalogue that shrank since it was written; the stored
    // progress stays, the selection stays on a level that exists.
    const Mission* m = find(mission);
    const int n = m ? int(m->reward.size()) : 0;
    // The inner max keeps the upper bound at 0 when there are no levels, because std::clamp needs
    // a lower bound that does not exceed the upper one.
    return std::clamp(level, 0, std::max(n - 1, 0));
}

std::string MissionManager::GetSelectedMission() {
    return engine::prefs().getString(keys::CurSelectedMission);
}

void MissionManager::SetSelectedMission(std::string MissionName) {
    // Refusing an unknown name here leaves both the stored selection and SelectedLevel as they
    // were.
    if (!find(MissionName)) {
        engine::Log::warning("SetSelectedMission: '" + MissionName + "' is not a mission of the catalogue",
                             object().path());
        return;
    }
    engine::prefs().setString(keys::CurSelectedMission, MissionName);
    // Selecting a mission jumps to its furthest unlocked level, not to its first.
    SelectedLevel = levelInCatalogue(MissionName, GetunLockedLevels(MissionName));
}

int MissionManager::GetunLockedLevels(std::string MissionName) {
    // The stored number is a zero-based index, not a count: 0 means only the first level is open.
    // It is returned unclamped, so it can exceed the current catalogue.
    return find(MissionName) ? engine::prefs().getInt(MissionName) : 0;
}

int MissionManager::GetTotalLevel(std::string MissionName) {
    const Mission* m = find(MissionName);
    return m ? int(m->reward.size()) : 0;
}

std::string MissionManager::GetCurrentObjective(std::string MissionName, int levelNo) {
    std::string out;
    if (const Mission* m = find(MissionName)) at(m->MSG, levelNo, out);
    return out;
}

std::string MissionManager::GetSceneName() {
    return GetSceneName(GetSelectedMission(), SelectedLevel);
}

std::string MissionManager::GetSceneName(std::string MissionName, int levelNo) {
    std::string out;
    if (const Mission* m = find(MissionName)) at(m->SceneName, levelNo, out);
    return out;
}

int MissionManager::GetReward(std::string MissionName, int levelNo) {
    int out = 0;
    if (const Mission* m = find(MissionName)) at(m->reward, levelNo, out);
    return out;
}

int MissionManager::GetXP(std::string, int) {
    return 0;
}

float MissionManager::Timer(std::string MissionName, int levelNo) {
    int out = 0;
    if (const Mission* m = find(MissionName)) at(m->Timer, levelNo, out);
    return float(out);
}

std::string MissionManager::GetMissionType() {
    const Mission* m = find(GetSelectedMission());
    // Unlike GetSelectedMission, this gives an empty string when the stored name is no longer in
    // the catalogue.
    return m ? m->MissionName : std::string();
}

std::string MissionManager::GetSelectedMissionGA() {
    // Any selection other than "MissionN1", an unset one included, maps to "Mission2".
    return GetSelectedMission() == "MissionN1" ? "Mission1" : "Mission2";
}

// An index above 0 is enough, since SetNextLevel raises it from 0 only when the first level is the
// selected one.
bool MissionManager::CheckToSeeIfAnyLevelOneCleared() {
    for (const Mission& m : TotalMissions)
        if (GetunLockedLevels(m.MissionName) > 0) return true;
    return false;
}

// Progress is stored only when the selected level is the furthest unlocked one. With 5 levels and
// index 2 unlocked, selecting 2 moves both to 3; replaying 0 moves only the selection, to 1; at 4
// nothing changes. An unknown mission has no levels, so nothing is written under its name.
void MissionManager::SetNextLevel() {
    std::string m = GetSelectedMission();
    int u = GetunLockedLevels(m);
    int n = GetTotalLevel(m);
    int s = SelectedLevel;
    if (u == s && u < n - 1) {
        SelectedLevel = u + 1;
        engine::prefs().setInt(m, u + 1);
    } else if (s < u) {
        SelectedLevel = levelInCatalogue(m, s + 1);
    }
}

void MissionManager::SetInitialReference() {
    auto& p = engine::prefs();
    engine::PrefsTransaction seeding(p); // one commit for the whole catalogue
    // Only absent keys are written, so existing progress survives and a mission added to the
    // catalogue later starts at 0.
    for (const Mission& m : TotalMissions)
        if (find(m.MissionName) && !p.hasKey(m.MissionName)) p.setInt(m.MissionName, 0);
    if (!p.hasKey(keys::CurSelectedMission) && !TotalMissions.empty())
        SetSelectedMission(TotalMissions.front().MissionName);
}

void MissionManager::onCreate() {
    // These checks come before registration, so a copy that is about to be destroyed still has its
    // catalogue errors logged.
    for (const Mission& m : TotalMissions) {
        // A mission whose name is a fixed key would overwrite that key's value.
        if (keys::isFixed(m.MissionName))
            engine::Log::error("mission name '" + m.MissionName + "' is a reserved preference key",
                               object().path());
        // The reward list defines the level count, so the other lists are measured against it; a
        // shorter one yields neutral values for its absent levels.
        size_t n = m.reward.size();
        if (m.SceneName.size() != n || m.MSG.size() != n || m.Timer.size() != n)
            engine::Log::error("mission '" + m.MissionName + "' has per-level lists of different lengths",
                               object().path());
    }
    // A later copy goes without touching the store: its catalogue is not the game's.
    if (!registerService(*this, ObjCreated, m_first, g_instance)) return;
    // Must come before the next step: on a fresh store there is no selected mission to read until
    // this has seeded one.
    SetInitialReference();
    SelectedLevel = levelInCatalogue(GetSelectedMission(), GetunLockedLevels(GetSelectedMission()));
}

void MissionManager::onDestroy() {
    // m_first is false in a later copy, so its destruction does not clear the flag held by the
    // real service.
    unregisterService(*this, ObjCreated, m_first, g_instance);
}

void MissionManager::describe(engine::Describe<MissionManager>& d) {
    using M = MissionManager;
    // GetSceneName is overloaded, so each cast picks one signature; both are registered under the
    // same name.
    d.field("SelectedLevel", &M::SelectedLevel)
        .field("TotalMissions", &M::TotalMissions)
        .field("CurrentMenu", &M::CurrentMenu)
        .op("GetSelectedMission", &M::GetSelectedMission)
        .op("SetSelectedMission", &M::SetSelectedMission)
        .op("GetunLockedLevels", &M::GetunLockedLevels)
        .op("GetTotalLevel", &M::GetTotalLevel)
        .op("GetSceneName", static_cast<std::string (M::*)()>(&M::GetSceneName))
        .op("GetSceneName", static_cast<std::string (M::*)(std::string, int)>(&M::GetSceneName))
        .op("GetCurrentObjective", &M::GetCurrentObjective)
        .op("GetReward", &M::GetReward)
        .op("GetXP", &M::GetXP)
        .op("Timer", &M::Timer)
        .op("GetMissionType", &M::GetMissionType)
        .op("GetSelectedMissionGA", &M::GetSelectedMissionGA)
        .op("CheckToSeeIfAnyLevelOneCleared", &M::CheckToSeeIfAnyLevelOneCleared)
        .op("SetNextLevel", &M::SetNextLevel);
}

FIELDOPS_COMPONENT(MissionManager);

} // namespace game
