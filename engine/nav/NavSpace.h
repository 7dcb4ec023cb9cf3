#pragma once
// Navigation: a walkable mesh built from level triangles in tiles, agents that walk it towards
// destinations while avoiding each other, and box obstacles that either carve holes into the mesh
// (the tiles they touch are rebuilt once they stand still) or are steered around. The crowd grows
// with the agents of the scene. Nothing here names the library underneath.
#include "engine/physics/PhysicsTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct NavBuildSettings {
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45.0f; // degrees
    float cellSize = 0.2f;
    float cellHeight = 0.1f;
};

struct NavAgentParams {
    float radius = 0.5f;
    float height = 2.0f;
    float speed = 3.5f;
    float acceleration = 8.0f;
    float stoppingDistance = 0.0f;
};

struct NavAgentId {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool valid() const { return generation != 0; }
    friend bool operator==(NavAgentId, NavAgentId) = default;
};

struct NavObstacleId {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool valid() const { return generation != 0; }
    friend bool operator==(NavObstacleId, NavObstacleId) = default;
};

struct NavObstacleShape {
    Vector3 center;
    Vector3 halfExtents{0.5f, 0.5f, 0.5f};
    Quaternion rotation;
};

class NavSpace {
public:
    NavSpace();
    ~NavSpace();
    NavSpace(const NavSpace&) = delete;
    NavSpace& operator=(const NavSpace&) = delete;

    // Builds from triangles (the up side of a triangle a, b, c is (b - a) x (c - a)). The geometry is
    // kept for rebuilds when carving obstacles change. False (and the reason) on bad input or when
    // nothing walkable remains; the previous mesh is then kept.
    bool build(const TriangleMesh& geometry, const NavBuildSettings& settings, std::string* error = nullptr);
    bool hasMesh() const;
    int polygonCount() const;
    // Whole builds; carving rebuilds only the tiles an obstacle touches, counted apart.
    int buildCount() const;
    int tileCount() const;
    int tileRebuildCount() const;
    // Every carving change so far is in the mesh (tiles are rebuilt a few per update).
    bool carvingUpToDate() const;

    // Nearest point on the mesh within maxDistance of p.
    bool samplePosition(Vector3 p, float maxDistance, Vector3& out) const;
    // Corner points from the nearest mesh point of from to that of to; false when there is no path.
    bool calculatePath(Vector3 from, Vector3 to, std::vector<Vector3>& corners) const;

    // Agents exist whether or not there is mesh under them; they join it when there is.
    NavAgentId addAgent(Vector3 position, const NavAgentParams& params);
    void removeAgent(NavAgentId id);
    void setAgentParams(NavAgentId id, const NavAgentParams& params);
    // False when the point is not near the mesh (or the agent is not on it).
    bool setDestination(NavAgentId id, Vector3 target);
    void resetPath(NavAgentId id);
    void setStopped(NavAgentId id, bool stopped);
    bool isStopped(NavAgentId id) const;
    bool warp(NavAgentId id, Vector3 position);
    Vector3 position(NavAgentId id) const;
    Vector3 velocity(NavAgentId id) const;
    Vector3 destination(NavAgentId id) const;
    bool hasDestination(NavAgentId id) const;
    // Along the path; infinity while it is not known.
    float remainingDistance(NavAgentId id) const;
    bool pathPending(NavAgentId id) const;
    bool hasPath(NavAgentId id) const;
    bool isOnNavMesh(NavAgentId id) const;

    NavObstacleId addObstacle(const NavObstacleShape& shape, bool carve);
    void removeObstacle(NavObstacleId id);
    void setObstacle(NavObstacleId id, const NavObstacleShape& shape, bool carve);

    // Carving: an obstacle carves once it has moved less than moveThreshold for timeToStationary.
    float carveMoveThreshold = 0.1f;
    float carveTimeToStationary = 0.5f;

    // Advances the agents by dt seconds, rebuilding first when carving has changed.
    void update(float dt);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
