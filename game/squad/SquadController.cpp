/*
 * Keeps a scene's squad agents in m_agents and records who holds each cover in m_occupant, which
 * runs parallel to coverPoints by index, so the two lists must be resized together. Agents join
 * through add(), either one by one or by the scan at creation, and claim() and release() then keep
 * each agent on one cover at most. Alerts and target drops go to whichever listed agents still
 * exist.
 */
#include "game/squad/SquadController.h"

#include <algorithm>

#include "engine/scene/World.h"
#include "game/squad/SquadAgent.h"

namespace game {

using namespace engine;

namespace {
Ref<SquadController> g_current;
}

SquadController* SquadController::Instance() {
    return g_current.get();
}

void SquadController::onCreate() {
    g_current = Ref<SquadController>(this);
    // Agents created before the controller (same load) join it.
    for (SquadAgent* a : world().findAll<SquadAgent>())
        add(*a);
}

void SquadController::onDestroy() {
    // A newer controller may have registered itself already; clearing only its own entry leaves
    // that one reachable.
    if (g_current.get() == this) g_current = {};
}

bool SquadController::InitCovers(int levelNo) {
    for (const LevelCovers& l : levelCovers)
        if (l.levelNo == levelNo) {
            coverPoints = l.covers;
            m_occupant.assign(coverPoints.size(), {});
            return !coverPoints.empty();
        }
    // No list matches this level: covers set directly stay in use with their claims wiped, but
    // count as success only when no per-level lists exist.
    m_occupant.assign(coverPoints.size(), {});
    return levelCovers.empty() && !coverPoints.empty();
}

void SquadController::AlertAllEnemies() {
    Transform* player = nullptr;
    if (SceneObject* p = world().findWithTag("Player")) player = &p->transform().root();
    // Indexing with the size read afresh each turn stays valid even if an agent's reaction changes
    // the list.
    for (size_t i = 0; i < m_agents.size(); ++i)
        if (SquadAgent* a = m_agents[i].get())
            a->AlertFromShot(player ? player->position() : a->transform().position());
}

void SquadController::DisableAllEnemies() {
    for (size_t i = 0; i < m_agents.size(); ++i)
        if (SquadAgent* a = m_agents[i].get()) a->DropTarget();
}

void SquadController::add(SquadAgent& agent) {
    for (auto& r : m_agents)
        if (r.get() == &agent) return;
    std::erase_if(m_agents, [](const Ref<SquadAgent>& r) { return !r; });
    m_agents.push_back(Ref<SquadAgent>(&agent));
}

void SquadController::remove(SquadAgent& agent) {
    release(agent);
    std::erase_if(m_agents, [&](const Ref<SquadAgent>& r) { return !r || r.get() == &agent; });
}

bool SquadController::claim(Transform& cover, SquadAgent& agent) {
    if (m_occupant.size() != coverPoints.size()) m_occupant.resize(coverPoints.size());
    for (size_t i = 0; i < coverPoints.size(); ++i) {
        if (coverPoints[i].get() != &cover) continue;
        SquadAgent* holder = m_occupant[i].get();
        // Refusal comes before the release below, so an agent that is turned down keeps the cover
        // it had.
        if (holder && holder != &agent) return false;
        release(agent);
        m_occupant[i] = Ref<SquadAgent>(&agent);
        return true;
    }
    return false;
}

void SquadController::release(SquadAgent& agent) {
    for (auto& o : m_occupant)
        if (o.get() == &agent) o = {};
}

bool SquadController::takenByOther(const Transform& cover, const SquadAgent& agent) const {
    for (size_t i = 0; i < coverPoints.size() && i < m_occupant.size(); ++i)
        if (coverPoints[i].get() == &cover) {
            const SquadAgent* holder = m_occupant[i].get();
            return holder && holder != &agent;
        }
    // A cover outside the list counts as free here, yet claim() still refuses it.
    return false;
}

void SquadController::describe(Describe<SquadController>& d) {
    using S = SquadController;
    d.field("levelCovers", &S::levelCovers)
        .field("coverPoints", &S::coverPoints)
        .field("alertDelayPerMetre", &S::alertDelayPerMetre)
        .op("InitCovers", &S::InitCovers)
        .op("AlertAllEnemies", &S::AlertAllEnemies)
        .op("DisableAllEnemies", &S::DisableAllEnemies);
}

FIELDOPS_COMPONENT(SquadController);

} // namespace game
