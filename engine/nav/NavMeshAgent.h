#pragma once
// Navigation components and the world system that runs them. The mesh is built from the static
// colliders of the loaded scenes the first frame after a scene load that has agents or obstacles in
// it (or when asked); agents then move on the frame loop, before the frame's updates.
#include "engine/nav/NavSpace.h"
#include "engine/scene/Describe.h"
#include "engine/scene/World.h"

#include <string>

namespace engine {

class NavMeshAgent : public Component {
public:
    float speed = 3.5f;
    float angularSpeed = 120.0f; // degrees per second
    float acceleration = 8.0f;
    float stoppingDistance = 0.0f;
    float radius = 0.5f;
    float height = 2.0f;
    float baseOffset = 0.0f;
    bool updatePosition = true;
    bool updateRotation = true;

    // False when the target is not near the mesh or the agent is not on it.
    bool SetDestination(Vector3 target);
    Vector3 destination() const;
    void ResetPath();
    float remainingDistance() const;
    bool pathPending() const;
    bool hasPath() const;
    bool isStopped() const;
    void setIsStopped(bool stopped);
    Vector3 velocity() const;
    // Where the simulation has the agent, whether or not the transform follows.
    Vector3 nextPosition() const;
    bool Warp(Vector3 position);
    bool isOnNavMesh() const;

    void onEnable() override;
    void onDisable() override;

    static void describe(Describe<NavMeshAgent>& d) {
        d.field("speed", &NavMeshAgent::speed)
            .field("angularSpeed", &NavMeshAgent::angularSpeed)
            .field("acceleration", &NavMeshAgent::acceleration)
            .field("stoppingDistance", &NavMeshAgent::stoppingDistance)
            .field("radius", &NavMeshAgent::radius)
            .field("height", &NavMeshAgent::height)
            .field("baseOffset", &NavMeshAgent::baseOffset)
            .field("updatePosition", &NavMeshAgent::updatePosition)
            .field("updateRotation", &NavMeshAgent::updateRotation)
            .op("ResetPath", &NavMeshAgent::ResetPath);
    }

private:
    friend class NavigationWorld;
    NavAgentParams params() const;
    NavAgentId m_id;
    NavAgentParams m_synced;
    Vector3 m_written;
};

class NavMeshObstacle : public Component {
public:
    Vector3 size{1, 1, 1}; // box, in the object's frame
    Vector3 center;
    bool carving = false;

    void onEnable() override;
    void onDisable() override;

    static void describe(Describe<NavMeshObstacle>& d) {
        d.field("size", &NavMeshObstacle::size)
            .field("center", &NavMeshObstacle::center)
            .field("carving", &NavMeshObstacle::carving);
    }

private:
    friend class NavigationWorld;
    NavObstacleShape shape() const;
    NavObstacleId m_id;
};

class NavigationWorld : public WorldSystem {
public:
    static NavigationWorld* current();

    NavSpace& space() { return m_space; }
    NavBuildSettings settings;
    uint32_t geometryLayers = kDefaultRaycastLayers;

    // Builds from the static colliders of the loaded scenes now.
    bool buildFromScene();
    // Builds from given triangles instead (level data), and stops building from the scene.
    bool buildFrom(const TriangleMesh& geometry);

    int order() const override { return 100; }
    void onFrameBegin() override;

private:
    friend class NavMeshAgent;
    friend class NavMeshObstacle;
    NavSpace m_space;
    std::vector<Ref<NavMeshAgent>> m_agents;
    std::vector<Ref<NavMeshObstacle>> m_obstacles;
    const Scene* m_builtFor = nullptr;
    std::string m_builtForName;
    bool m_fromData = false;
    bool m_tried = false;
};

} // namespace engine
