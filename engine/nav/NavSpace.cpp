#include "engine/nav/NavSpace.h"

#include "engine/core/Log.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

constexpr int kMaxAgents = 256;
constexpr float kMaxAgentRadius = 2.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr unsigned short kWalkFlag = 1;

bool finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    else
        Log::error(text, "nav");
}

struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
    void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
};
template <class T>
using Owned = std::unique_ptr<T, HeightfieldDeleter>;

struct AgentRec {
    uint32_t generation = 0;
    bool alive = false;
    NavAgentParams params;
    int crowd = -1; // index in the crowd; -1 while off the mesh
    Vector3 position;
    Vector3 destination;
    bool hasDestination = false;
    bool stopped = false;
    bool arrived = false;
};

struct ObstacleRec {
    uint32_t generation = 0;
    bool alive = false;
    NavObstacleShape shape;
    bool carve = false;
    // Carving state: the shape last carved into the mesh, and how long it has stood still.
    bool carved = false;
    NavObstacleShape carvedShape;
    Vector3 lastPosition;
    float still = 0;
    int crowd = -1; // steered-around obstacles stand in the crowd as agents that never move
};

dtCrowdAgentParams crowdParams(const NavAgentParams& p) {
    dtCrowdAgentParams ap{};
    ap.radius = std::clamp(p.radius, 0.01f, kMaxAgentRadius);
    ap.height = std::max(p.height, 0.01f);
    ap.maxAcceleration = std::max(p.acceleration, 0.0f);
    ap.maxSpeed = std::max(p.speed, 0.0f);
    ap.collisionQueryRange = ap.radius * 12.0f;
    ap.pathOptimizationRange = ap.radius * 30.0f;
    ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                     DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    ap.obstacleAvoidanceType = 3;
    ap.separationWeight = 2.0f;
    return ap;
}

bool sameShape(const NavObstacleShape& a, const NavObstacleShape& b) {
    return a.center == b.center && a.halfExtents == b.halfExtents && a.rotation == b.rotation;
}

// Footprint corners of an obstacle grown by the agent radius, counter-clockwise seen from above.
void footprint(const NavObstacleShape& s, float grow, float out[12]) {
    Vector3 h(std::fabs(s.halfExtents.x) + grow, 0, std::fabs(s.halfExtents.z) + grow);
    const Vector3 corners[4] = {{-h.x, 0, -h.z}, {h.x, 0, -h.z}, {h.x, 0, h.z}, {-h.x, 0, h.z}};
    for (int i = 0; i < 4; ++i) {
        Vector3 w = s.center + s.rotation * corners[i];
        out[i * 3] = w.x;
        out[i * 3 + 1] = w.y;
        out[i * 3 + 2] = w.z;
    }
}

} // namespace

struct NavSpace::Impl {
    rcContext ctx{false};
    NavBuildSettings settings;
    std::vector<float> verts;
    std::vector<int> tris;
    Owned<dtNavMesh> nav;
    Owned<dtNavMeshQuery> query;
    Owned<dtCrowd> crowd;
    dtQueryFilter filter;
    int polys = 0;
    int builds = 0;
    std::vector<AgentRec> agents;
    std::vector<uint32_t> freeAgents;
    std::vector<ObstacleRec> obstacles;
    std::vector<uint32_t> freeObstacles;
    bool dirty = false;

    Impl() {
        filter.setIncludeFlags(kWalkFlag);
        filter.setExcludeFlags(0);
    }

    AgentRec* agent(NavAgentId id) {
        if (!id.valid() || id.index >= agents.size()) return nullptr;
        AgentRec& a = agents[id.index];
        return a.alive && a.generation == id.generation ? &a : nullptr;
    }
    const AgentRec* agent(NavAgentId id) const { return const_cast<Impl*>(this)->agent(id); }
    ObstacleRec* obstacle(NavObstacleId id) {
        if (!id.valid() || id.index >= obstacles.size()) return nullptr;
        ObstacleRec& o = obstacles[id.index];
        return o.alive && o.generation == id.generation ? &o : nullptr;
    }
    const dtCrowdAgent* crowdAgent(const AgentRec& a) const {
        if (!crowd || a.crowd < 0) return nullptr;
        const dtCrowdAgent* ag = crowd->getAgent(a.crowd);
        return ag && ag->active ? ag : nullptr;
    }

    bool nearest(Vector3 p, const float* extents, dtPolyRef& ref, float out[3]) const {
        if (!query || !finite(p)) return false;
        float pos[3] = {p.x, p.y, p.z};
        ref = 0;
        if (dtStatusFailed(query->findNearestPoly(pos, extents, &filter, &ref, out)) || !ref) return false;
        return true;
    }

    void place(AgentRec& a) {
        if (!crowd || a.crowd >= 0) return;
        float pos[3] = {a.position.x, a.position.y, a.position.z};
        dtCrowdAgentParams ap = crowdParams(a.params);
        int idx = crowd->addAgent(pos, &ap);
        if (idx < 0) return;
        if (crowd->getAgent(idx)->state == DT_CROWDAGENT_STATE_INVALID) {
            crowd->removeAgent(idx); // not near the mesh: stays off it
            return;
        }
        a.crowd = idx;
        const dtCrowdAgent* ag = crowd->getAgent(idx);
        a.position = {ag->npos[0], ag->npos[1], ag->npos[2]};
        if (a.hasDestination && !a.stopped && !a.arrived) request(a);
    }

    bool request(AgentRec& a) {
        if (!crowd || a.crowd < 0) return false;
        dtPolyRef ref;
        float at[3];
        if (!nearest(a.destination, crowd->getQueryHalfExtents(), ref, at)) return false;
        return crowd->requestMoveTarget(a.crowd, ref, at);
    }

    void placeObstacle(ObstacleRec& o) {
        if (!crowd || o.carve || o.crowd >= 0) return;
        NavAgentParams p;
        p.radius = std::min(std::hypot(o.shape.halfExtents.x, o.shape.halfExtents.z), kMaxAgentRadius);
        p.height = std::max(o.shape.halfExtents.y * 2, 0.1f);
        p.speed = 0;
        p.acceleration = 0;
        dtCrowdAgentParams ap = crowdParams(p);
        ap.updateFlags = 0;
        float pos[3] = {o.shape.center.x, o.shape.center.y - o.shape.halfExtents.y, o.shape.center.z};
        int idx = crowd->addAgent(pos, &ap);
        if (idx >= 0 && crowd->getAgent(idx)->state == DT_CROWDAGENT_STATE_INVALID) {
            crowd->removeAgent(idx);
            idx = -1;
        }
        o.crowd = idx;
    }

    bool rebuild(std::string* error);
    float remaining(const AgentRec& a) const;
};

bool NavSpace::Impl::rebuild(std::string* error) {
    const NavBuildSettings& s = settings;
    const int nv = static_cast<int>(verts.size() / 3);
    const int nt = static_cast<int>(tris.size() / 3);
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6.0f;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0 ||
        static_cast<long long>(cfg.width) * cfg.height > 64ll * 1024 * 1024) {
        fail(error, "navigation mesh refused: the level is empty or too large for the cell size");
        return false;
    }

    Owned<rcHeightfield> solid(rcAllocHeightfield());
    if (!solid ||
        !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        fail(error, "navigation mesh: out of memory for the height field");
        return false;
    }
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *solid,
                              cfg.walkableClimb)) {
        fail(error, "navigation mesh: rasterising the level failed");
        return false;
    }
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    Owned<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) {
        fail(error, "navigation mesh: building the compact height field failed");
        return false;
    }
    // Carved obstacles are cut after erosion, so they are grown by the agent radius here.
    for (ObstacleRec& o : obstacles) {
        o.carved = false;
        if (!o.alive || !o.carve) continue;
        float poly[12];
        footprint(o.shape, s.agentRadius, poly);
        float hmin = o.shape.center.y - std::fabs(o.shape.halfExtents.y) - s.agentHeight;
        float hmax = o.shape.center.y + std::fabs(o.shape.halfExtents.y);
        rcMarkConvexPolyArea(&ctx, poly, 4, hmin, hmax, RC_NULL_AREA, *chf);
        o.carved = true;
        o.carvedShape = o.shape;
    }
    if (!rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        fail(error, "navigation mesh: building regions failed");
        return false;
    }
    Owned<rcContourSet> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        fail(error, "navigation mesh: building contours failed");
        return false;
    }
    Owned<rcPolyMesh> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        fail(error, "navigation mesh: building polygons failed");
        return false;
    }
    Owned<rcPolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
        fail(error, "navigation mesh: building the detail mesh failed");
        return false;
    }
    if (pmesh->npolys == 0) {
        fail(error, "navigation mesh: nothing walkable in the level");
        return false;
    }
    for (int i = 0; i < pmesh->npolys; ++i)
        pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        fail(error, "navigation mesh: the mesh is too large (too many vertices for one tile)");
        return false;
    }
    Owned<dtNavMesh> newNav(dtAllocNavMesh());
    if (!newNav || dtStatusFailed(newNav->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        fail(error, "navigation mesh: could not be set up");
        return false;
    }
    Owned<dtNavMeshQuery> newQuery(dtAllocNavMeshQuery());
    Owned<dtCrowd> newCrowd(dtAllocCrowd());
    if (!newQuery || dtStatusFailed(newQuery->init(newNav.get(), 2048)) || !newCrowd ||
        !newCrowd->init(kMaxAgents, kMaxAgentRadius, newNav.get())) {
        fail(error, "navigation mesh: could not set up queries");
        return false;
    }
    dtQueryFilter* cf = newCrowd->getEditableFilter(0);
    cf->setIncludeFlags(kWalkFlag);
    cf->setExcludeFlags(0);

    // Agents carry over: off the old crowd, onto the new one where they stand.
    for (AgentRec& a : agents) {
        if (!a.alive) continue;
        if (const dtCrowdAgent* ag = crowdAgent(a)) a.position = {ag->npos[0], ag->npos[1], ag->npos[2]};
        a.crowd = -1;
    }
    for (ObstacleRec& o : obstacles)
        o.crowd = -1;
    crowd = std::move(newCrowd);
    query = std::move(newQuery);
    nav = std::move(newNav);
    polys = pmesh->npolys;
    ++builds;
    for (AgentRec& a : agents)
        if (a.alive) place(a);
    for (ObstacleRec& o : obstacles)
        if (o.alive) placeObstacle(o);
    return true;
}

float NavSpace::Impl::remaining(const AgentRec& a) const {
    const dtCrowdAgent* ag = crowdAgent(a);
    if (!ag || !a.hasDestination) return 0;
    if (a.arrived) return Vector3::distance(a.position, a.destination);
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return kInf;
    Vector3 at(ag->npos[0], ag->npos[1], ag->npos[2]);
    float d = 0;
    Vector3 prev = at;
    bool reachesEnd = false;
    for (int i = 0; i < ag->ncorners; ++i) {
        Vector3 c(ag->cornerVerts[i * 3], ag->cornerVerts[i * 3 + 1], ag->cornerVerts[i * 3 + 2]);
        d += Vector3::distance(prev, c);
        prev = c;
        reachesEnd = (ag->cornerFlags[i] & DT_STRAIGHTPATH_END) != 0;
    }
    if (!reachesEnd) {
        Vector3 target(ag->targetPos[0], ag->targetPos[1], ag->targetPos[2]);
        d += Vector3::distance(prev, target); // beyond the corners in view: a straight estimate
    }
    return d;
}

NavSpace::NavSpace() : m_impl(std::make_unique<Impl>()) {}
NavSpace::~NavSpace() = default;

bool NavSpace::build(const TriangleMesh& geometry, const NavBuildSettings& settings, std::string* error) {
    Impl& s = *m_impl;
    auto positive = [](float v) { return std::isfinite(v) && v > 0 && v < 1e4f; };
    if (!positive(settings.agentRadius) || !positive(settings.agentHeight) ||
        !std::isfinite(settings.agentMaxClimb) || settings.agentMaxClimb < 0 ||
        !std::isfinite(settings.agentMaxSlope) || settings.agentMaxSlope < 0 || settings.agentMaxSlope > 90 ||
        !positive(settings.cellSize) || !positive(settings.cellHeight)) {
        fail(error, "navigation mesh refused: agent sizes and cell sizes must be positive");
        return false;
    }
    if (geometry.indices.empty() || geometry.indices.size() % 3 != 0) {
        fail(error, "navigation mesh refused: no triangles");
        return false;
    }
    std::vector<float> verts;
    verts.reserve(geometry.vertices.size() * 3);
    for (const Vector3& v : geometry.vertices) {
        if (!finite(v)) {
            fail(error, "navigation mesh refused: a vertex is not a number");
            return false;
        }
        verts.insert(verts.end(), {v.x, v.y, v.z});
    }
    std::vector<int> tris;
    tris.reserve(geometry.indices.size());
    for (uint32_t i : geometry.indices) {
        if (i >= geometry.vertices.size()) {
            fail(error, "navigation mesh refused: a triangle indexes past the vertices");
            return false;
        }
        tris.push_back(static_cast<int>(i));
    }
    NavBuildSettings oldSettings = s.settings;
    std::vector<float> oldVerts = std::move(s.verts);
    std::vector<int> oldTris = std::move(s.tris);
    s.settings = settings;
    s.verts = std::move(verts);
    s.tris = std::move(tris);
    if (!s.rebuild(error)) {
        s.settings = oldSettings;
        s.verts = std::move(oldVerts);
        s.tris = std::move(oldTris);
        return false;
    }
    s.dirty = false;
    return true;
}

bool NavSpace::hasMesh() const {
    return m_impl->nav != nullptr;
}
int NavSpace::polygonCount() const {
    return m_impl->polys;
}
int NavSpace::buildCount() const {
    return m_impl->builds;
}

bool NavSpace::samplePosition(Vector3 p, float maxDistance, Vector3& out) const {
    if (!std::isfinite(maxDistance) || !(maxDistance > 0)) return false;
    float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref;
    float at[3];
    if (!m_impl->nearest(p, ext, ref, at)) return false;
    out = {at[0], at[1], at[2]};
    return Vector3::distance(out, p) <= maxDistance;
}

bool NavSpace::calculatePath(Vector3 from, Vector3 to, std::vector<Vector3>& corners) const {
    corners.clear();
    const Impl& s = *m_impl;
    float ext[3] = {2, 4, 2};
    dtPolyRef a, b;
    float pa[3], pb[3];
    if (!s.nearest(from, ext, a, pa) || !s.nearest(to, ext, b, pb)) return false;
    constexpr int kMax = 256;
    dtPolyRef path[kMax];
    int n = 0;
    if (dtStatusFailed(s.query->findPath(a, b, pa, pb, &s.filter, path, &n, kMax)) || n == 0) return false;
    if (path[n - 1] != b) return false; // only part of the way
    float straight[kMax * 3];
    int ns = 0;
    if (dtStatusFailed(s.query->findStraightPath(pa, pb, path, n, straight, nullptr, nullptr, &ns, kMax)))
        return false;
    for (int i = 0; i < ns; ++i)
        corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
    return ns > 0;
}

NavAgentId NavSpace::addAgent(Vector3 position, const NavAgentParams& params) {
    Impl& s = *m_impl;
    if (!finite(position)) {
        Log::error("navigation agent refused: position is not a number", "nav");
        return {};
    }
    uint32_t index;
    if (!s.freeAgents.empty()) {
        index = s.freeAgents.back();
        s.freeAgents.pop_back();
    } else {
        index = static_cast<uint32_t>(s.agents.size());
        s.agents.emplace_back();
    }
    AgentRec& a = s.agents[index];
    uint32_t gen = a.generation + 1;
    a = AgentRec{};
    a.generation = gen;
    a.alive = true;
    a.params = params;
    a.position = position;
    s.place(a);
    return {index, gen};
}

void NavSpace::removeAgent(NavAgentId id) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a) return;
    if (s.crowd && a->crowd >= 0) s.crowd->removeAgent(a->crowd);
    a->alive = false;
    a->crowd = -1;
    s.freeAgents.push_back(id.index);
}

void NavSpace::setAgentParams(NavAgentId id, const NavAgentParams& params) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a) return;
    a->params = params;
    if (s.crowd && a->crowd >= 0) {
        dtCrowdAgentParams ap = crowdParams(params);
        s.crowd->updateAgentParameters(a->crowd, &ap);
    }
}

bool NavSpace::setDestination(NavAgentId id, Vector3 target) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a || !finite(target)) return false;
    a->destination = target;
    a->hasDestination = true;
    a->arrived = false;
    if (a->stopped) return s.crowdAgent(*a) != nullptr;
    return s.request(*a);
}

void NavSpace::resetPath(NavAgentId id) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a) return;
    a->hasDestination = false;
    a->arrived = false;
    if (s.crowdAgent(*a)) s.crowd->resetMoveTarget(a->crowd);
}

void NavSpace::setStopped(NavAgentId id, bool stopped) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a || a->stopped == stopped) return;
    a->stopped = stopped;
    if (!s.crowdAgent(*a)) return;
    if (stopped)
        s.crowd->resetMoveTarget(a->crowd);
    else if (a->hasDestination && !a->arrived)
        s.request(*a);
}
bool NavSpace::isStopped(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    return a && a->stopped;
}

bool NavSpace::warp(NavAgentId id, Vector3 position) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a || !finite(position)) return false;
    if (s.crowdAgent(*a)) s.crowd->removeAgent(a->crowd);
    a->crowd = -1;
    a->position = position;
    s.place(*a);
    return a->crowd >= 0;
}

Vector3 NavSpace::position(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    if (!a) return {};
    if (const dtCrowdAgent* ag = m_impl->crowdAgent(*a)) return {ag->npos[0], ag->npos[1], ag->npos[2]};
    return a->position;
}
Vector3 NavSpace::velocity(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    if (!a) return {};
    if (const dtCrowdAgent* ag = m_impl->crowdAgent(*a)) return {ag->vel[0], ag->vel[1], ag->vel[2]};
    return {};
}
Vector3 NavSpace::destination(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    return a ? a->destination : Vector3{};
}
bool NavSpace::hasDestination(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    return a && a->hasDestination;
}
float NavSpace::remainingDistance(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    return a ? m_impl->remaining(*a) : 0;
}
bool NavSpace::pathPending(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    if (!a) return false;
    const dtCrowdAgent* ag = m_impl->crowdAgent(*a);
    return ag && (ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
                  ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
                  ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH);
}
bool NavSpace::hasPath(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    if (!a) return false;
    const dtCrowdAgent* ag = m_impl->crowdAgent(*a);
    return ag && ag->targetState == DT_CROWDAGENT_TARGET_VALID;
}
bool NavSpace::isOnNavMesh(NavAgentId id) const {
    const AgentRec* a = m_impl->agent(id);
    if (!a) return false;
    const dtCrowdAgent* ag = m_impl->crowdAgent(*a);
    return ag && ag->state == DT_CROWDAGENT_STATE_WALKING;
}

NavObstacleId NavSpace::addObstacle(const NavObstacleShape& shape, bool carve) {
    Impl& s = *m_impl;
    if (!finite(shape.center) || !finite(shape.halfExtents)) {
        Log::error("navigation obstacle refused: not a number", "nav");
        return {};
    }
    uint32_t index;
    if (!s.freeObstacles.empty()) {
        index = s.freeObstacles.back();
        s.freeObstacles.pop_back();
    } else {
        index = static_cast<uint32_t>(s.obstacles.size());
        s.obstacles.emplace_back();
    }
    ObstacleRec& o = s.obstacles[index];
    uint32_t gen = o.generation + 1;
    o = ObstacleRec{};
    o.generation = gen;
    o.alive = true;
    o.shape = shape;
    o.shape.rotation = shape.rotation.normalized();
    o.carve = carve;
    o.lastPosition = shape.center;
    s.placeObstacle(o);
    return {index, gen};
}

void NavSpace::removeObstacle(NavObstacleId id) {
    Impl& s = *m_impl;
    ObstacleRec* o = s.obstacle(id);
    if (!o) return;
    if (s.crowd && o->crowd >= 0) s.crowd->removeAgent(o->crowd);
    if (o->carved) s.dirty = true;
    o->alive = false;
    o->crowd = -1;
    s.freeObstacles.push_back(id.index);
}

void NavSpace::setObstacle(NavObstacleId id, const NavObstacleShape& shape, bool carve) {
    Impl& s = *m_impl;
    ObstacleRec* o = s.obstacle(id);
    if (!o || !finite(shape.center) || !finite(shape.halfExtents)) return;
    if (carve != o->carve) {
        if (s.crowd && o->crowd >= 0) s.crowd->removeAgent(o->crowd);
        o->crowd = -1;
        if (o->carved) s.dirty = true;
        o->carve = carve;
    }
    o->shape = shape;
    o->shape.rotation = shape.rotation.normalized();
    if (!carve) {
        if (o->crowd < 0) s.placeObstacle(*o);
    }
}

void NavSpace::update(float dt) {
    Impl& s = *m_impl;
    if (!std::isfinite(dt) || dt < 0) return;
    // Carving obstacles cut the mesh once they stand still; moving ones leave it alone.
    for (ObstacleRec& o : s.obstacles) {
        if (!o.alive || !o.carve) continue;
        if (Vector3::distance(o.shape.center, o.lastPosition) > carveMoveThreshold) {
            o.lastPosition = o.shape.center;
            o.still = 0;
            continue;
        }
        o.still += dt;
        bool wantCarved = o.still >= carveTimeToStationary;
        if (wantCarved && (!o.carved || !sameShape(o.carvedShape, o.shape))) s.dirty = true;
    }
    if (s.dirty && !s.verts.empty()) {
        std::string error;
        if (!s.rebuild(&error)) Log::error(error, "nav");
        s.dirty = false;
    }
    if (!s.crowd || dt == 0) return;
    // Steered-around obstacles hold their place whatever the crowd did to them.
    for (ObstacleRec& o : s.obstacles) {
        if (!o.alive || o.carve || o.crowd < 0) continue;
        dtCrowdAgent* ag = s.crowd->getEditableAgent(o.crowd);
        ag->npos[0] = o.shape.center.x;
        ag->npos[2] = o.shape.center.z;
        dtVset(ag->vel, 0, 0, 0);
        dtVset(ag->dvel, 0, 0, 0);
    }
    // Brake so as to come to rest at the stopping distance rather than run past it.
    for (AgentRec& a : s.agents) {
        if (!a.alive) continue;
        const dtCrowdAgent* ag = s.crowdAgent(a);
        if (!ag || !a.hasDestination || a.arrived || ag->targetState != DT_CROWDAGENT_TARGET_VALID) continue;
        float left = std::max(0.0f, s.remaining(a) - a.params.stoppingDistance);
        float cap = std::min(std::max(a.params.speed, 0.0f),
                             std::sqrt(2 * std::max(a.params.acceleration, 0.0f) * left));
        cap = std::max(cap, 0.1f);
        if (std::fabs(cap - ag->params.maxSpeed) > 0.01f * std::max(cap, 1.0f)) {
            dtCrowdAgentParams ap = crowdParams(a.params);
            ap.maxSpeed = cap;
            s.crowd->updateAgentParameters(a.crowd, &ap);
        }
    }
    s.crowd->update(dt, nullptr);
    for (ObstacleRec& o : s.obstacles) {
        if (!o.alive || o.carve || o.crowd < 0) continue;
        dtCrowdAgent* ag = s.crowd->getEditableAgent(o.crowd);
        ag->npos[0] = o.shape.center.x;
        ag->npos[2] = o.shape.center.z;
    }
    for (AgentRec& a : s.agents) {
        if (!a.alive) continue;
        const dtCrowdAgent* ag = s.crowdAgent(a);
        if (!ag) continue;
        a.position = {ag->npos[0], ag->npos[1], ag->npos[2]};
        if (!a.hasDestination || a.stopped || a.arrived || ag->targetState != DT_CROWDAGENT_TARGET_VALID)
            continue;
        float left = s.remaining(a);
        if (left <= std::max(a.params.stoppingDistance, 0.05f)) {
            a.arrived = true;
            s.crowd->resetMoveTarget(a.crowd);
            dtCrowdAgentParams ap = crowdParams(a.params);
            s.crowd->updateAgentParameters(a.crowd, &ap);
        }
    }
}

} // namespace engine
