/*
 * Connects the navigation components of a scene to the simulation held by the world's
 * NavigationWorld. Enabling a component adds it to that simulation and to a list, and its later
 * queries and orders go through under the id it got back. At the start of a frame the mesh is
 * built if the scene calls for it, settings and outside moves are pushed in, the simulation steps,
 * and positions and headings are copied out to the transforms. The baseOffset is taken off
 * positions going in and added coming out.
 */
#include "engine/nav/NavMeshAgent.h"

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace engine {

FIELDOPS_COMPONENT(NavMeshAgent);
FIELDOPS_COMPONENT(NavMeshObstacle);

namespace {
template <class T>
void eraseRef(std::vector<Ref<T>>& list, T* item) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Ref<T>& r) { return r.get() == item; });
    if (it != list.end()) list.erase(it);
}
// Exact float comparison is enough, since m_synced is a plain copy of earlier params() values and
// not a computed result.
bool sameParams(const NavAgentParams& a, const NavAgentParams& b) {
    return a.radius == b.radius && a.height == b.height && a.speed == b.speed &&
           a.acceleration == b.acceleration && a.stoppingDistance == b.stoppingDistance;
}
} // namespace

// --- NavMeshAgent

NavAgentParams NavMeshAgent::params() const {
    NavAgentParams p;
    p.radius = radius;
    p.height = height;
    p.speed = speed;
    p.acceleration = acceleration;
    p.stoppingDistance = stoppingDistance;
    return p;
}

void NavMeshAgent::onEnable() {
    NavigationWorld& nw = world().system<NavigationWorld>();
    // With a baseOffset of 1 and the transform at y = 3, the simulation gets y = 2.
    Vector3 at = transform().position() - Vector3(0, baseOffset, 0);
    m_synced = params();
    m_id = nw.m_space.addAgent(at, m_synced);
    // Recorded so that the next onFrameBegin() does not take the starting position for a move by
    // game code and warp the agent.
    m_written = transform().position();
    nw.m_agents.push_back(Ref<NavMeshAgent>(this));
}

void NavMeshAgent::onDisable() {
    if (auto* nw = world().findSystem<NavigationWorld>()) {
        nw->m_space.removeAgent(m_id);
        eraseRef(nw->m_agents, this);
    }
    m_id = {};
}

bool NavMeshAgent::SetDestination(Vector3 target) {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw && nw->m_space.setDestination(m_id, target);
}
Vector3 NavMeshAgent::destination() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw ? nw->m_space.destination(m_id) : transform().position();
}
void NavMeshAgent::ResetPath() {
    if (auto* nw = world().findSystem<NavigationWorld>()) nw->m_space.resetPath(m_id);
}
float NavMeshAgent::remainingDistance() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw ? nw->m_space.remainingDistance(m_id) : 0;
}
bool NavMeshAgent::pathPending() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw && nw->m_space.pathPending(m_id);
}
bool NavMeshAgent::hasPath() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw && nw->m_space.hasPath(m_id);
}
bool NavMeshAgent::isStopped() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw && nw->m_space.isStopped(m_id);
}
void NavMeshAgent::setIsStopped(bool stopped) {
    if (auto* nw = world().findSystem<NavigationWorld>()) nw->m_space.setStopped(m_id, stopped);
}
Vector3 NavMeshAgent::velocity() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw ? nw->m_space.velocity(m_id) : Vector3{};
}
Vector3 NavMeshAgent::nextPosition() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw ? nw->m_space.position(m_id) + Vector3(0, baseOffset, 0) : transform().position();
}
bool NavMeshAgent::Warp(Vector3 p) {
    auto* nw = world().findSystem<NavigationWorld>();
    if (!nw || !nw->m_space.warp(m_id, p - Vector3(0, baseOffset, 0))) return false;
    // A refused warp leaves the transform where it is. A good one takes the simulated position,
    // which may have been snapped to the mesh and differ from p.
    if (updatePosition) {
        transform().setPosition(nw->m_space.position(m_id) + Vector3(0, baseOffset, 0));
        m_written = transform().position();
    }
    return true;
}
bool NavMeshAgent::isOnNavMesh() const {
    auto* nw = world().findSystem<NavigationWorld>();
    return nw && nw->m_space.isOnNavMesh(m_id);
}

// --- NavMeshObstacle

NavObstacleShape NavMeshObstacle::shape() const {
    const Transform& t = transform();
    Vector3 s = t.lossyScale();
    NavObstacleShape out;
    out.center = t.transformPoint(center);
    // A size of 2 under a scale of -3 gives a half extent of 3; fabs keeps mirrored objects from
    // producing negative extents.
    out.halfExtents = {std::fabs(size.x * s.x) * 0.5f, std::fabs(size.y * s.y) * 0.5f,
                       std::fabs(size.z * s.z) * 0.5f};
    out.rotation = t.rotation();
    return out;
}

void NavMeshObstacle::onEnable() {
    NavigationWorld& nw = world().system<NavigationWorld>();
    m_id = nw.m_space.addObstacle(shape(), carving);
    nw.m_obstacles.push_back(Ref<NavMeshObstacle>(this));
}

void NavMeshObstacle::onDisable() {
    if (auto* nw = world().findSystem<NavigationWorld>()) {
        nw->m_space.removeObstacle(m_id);
        eraseRef(nw->m_obstacles, this);
    }
    m_id = {};
}

// --- NavigationWorld

NavigationWorld* NavigationWorld::current() {
    World* w = World::current();
    return w ? &w->system<NavigationWorld>() : nullptr;
}

bool NavigationWorld::buildFromScene() {
    TriangleMesh geometry;
    if (PhysicsWorld* pw = world().findSystem<PhysicsWorld>()) {
        // Collider poses must be current before their triangles are gathered. With no physics
        // world the geometry stays empty and the build refuses it.
        pw->syncTransforms();
        pw->space().staticGeometry(geometry, geometryLayers);
    }
    // Noted before the build, so that a scene that fails to build is reported once and not tried
    // again every frame.
    m_builtFor = &world().activeScene();
    m_builtForName = world().activeScene().name();
    m_tried = true;
    std::string error;
    if (!m_space.build(geometry, settings, &error)) {
        Log::error(error, m_builtForName);
        return false;
    }
    return true;
}

bool NavigationWorld::buildFrom(const TriangleMesh& geometry) {
    // Set even if the build below fails: from here on the frame loop no longer builds from the
    // scene by itself.
    m_fromData = true;
    std::string error;
    if (!m_space.build(geometry, settings, &error)) {
        Log::error(error, world().activeScene().name());
        return false;
    }
    return true;
}

void NavigationWorld::onFrameBegin() {
    // Scenes without navigation never pay for a build.
    if (m_agents.empty() && m_obstacles.empty() && !m_space.hasMesh()) return;
    const Scene* scene = &world().activeScene();
    // The name is compared as well as the address, because a newly loaded scene can be allocated
    // where the old one was.
    bool sceneChanged = !m_tried || scene != m_builtFor || scene->name() != m_builtForName;
    if (!m_fromData && sceneChanged && !(m_agents.empty() && m_obstacles.empty())) buildFromScene();

    for (size_t i = 0; i < m_agents.size(); ++i) {
        NavMeshAgent* a = m_agents[i].get();
        if (!a) continue;
        NavAgentParams p = a->params();
        // Only real changes go through. If speed goes from 3.5 to 5, this frame pushes it and the
        // next finds the sets equal again.
        if (!sameParams(p, a->m_synced)) m_space.setAgentParams(a->m_id, p), a->m_synced = p;
        Vector3 at = a->transform().position();
        // A position other than the last one written here came from outside. It has to reach the
        // simulation before the step, or the copy after the step would overwrite it.
        if (a->updatePosition && at != a->m_written) {
            m_space.warp(a->m_id, at - Vector3(0, a->baseOffset, 0)); // moved by game code
            a->m_written = at;
        }
    }
    for (size_t i = 0; i < m_obstacles.size(); ++i)
        if (NavMeshObstacle* o = m_obstacles[i].get()) m_space.setObstacle(o->m_id, o->shape(), o->carving);

    float dt = world().time().deltaTime();
    m_space.update(dt);

    for (size_t i = 0; i < m_agents.size(); ++i) {
        NavMeshAgent* a = m_agents[i].get();
        if (!a || !m_space.isOnNavMesh(a->m_id)) continue;
        Transform& t = a->transform();
        if (a->updatePosition) {
            t.setPosition(m_space.position(a->m_id) + Vector3(0, a->baseOffset, 0));
            // Read back from the transform, not taken from the value passed in, so that rounding
            // inside the transform cannot look like a move next frame.
            a->m_written = t.position();
        }
        Vector3 v = m_space.velocity(a->m_id);
        // Dropping the vertical part keeps the agent upright on slopes.
        v.y = 0;
        // The limit is on the squared speed, so 0.01 means 0.1 units per second; below that the
        // heading is too unsteady to follow. At an angularSpeed of 120 and a dt of 1/60 the turn
        // is at most 2 degrees.
        if (a->updateRotation && v.sqrMagnitude() > 0.01f && dt > 0)
            t.setRotation(
                Quaternion::rotateTowards(t.rotation(), Quaternion::lookRotation(v), a->angularSpeed * dt));
    }
}

} // namespace engine
