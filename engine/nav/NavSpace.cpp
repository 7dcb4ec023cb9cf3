/*
 * Turns level triangles into a walkable mesh with Recast and Detour, answers point and path
 * queries on it, and moves agents over it with a Detour crowd. A build checks its input, cuts the
 * level into tiles, stores their layers in a tile cache and swaps the finished mesh in near the
 * end. Agents and obstacles live in slot lists addressed by index and generation, so they can
 * exist before a mesh does and survive a rebuild. An update recarves tiles, pins obstacles, caps
 * speeds, steps the crowd, then reads positions and arrivals back.
 */
#include "engine/nav/NavSpace.h"

#include "engine/core/Log.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine {

namespace {

constexpr int kMinCrowd = 32; // the crowd starts this large and doubles as the scene asks for more
// The crowd is initialised with this as its largest radius, so crowdParams() and placeObstacle()
// clamp to it.
constexpr float kMaxAgentRadius = 2.0f;
constexpr int kTileCells = 48;    // tile side in cells
constexpr int kLayersPerTile = 4; // expected floors over one another, for sizing
constexpr int kMaxCarvers = 1024; // carving obstacles at once
constexpr int kTilesPerUpdate =
    2; // tile rebuilds per update at most (oldest first), so a change never stalls a frame
// Upper limit for the working memory of one tile rebuild; past it Scratch::alloc() returns null
// and the tile fails to build.
constexpr size_t kScratchBytes = 1u << 20;
constexpr float kInf = std::numeric_limits<float>::infinity();
// MarkWalkable puts this flag on polygons, and both the query filter and the crowd's own filter
// require it. The three must agree or nothing is found.
constexpr unsigned short kWalkFlag = 1;

bool finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The message goes to one place only: to the caller if it passed a string, otherwise to the log.
void fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    else
        Log::error(text, "nav");
}

// Recast and Detour objects come from the libraries' own allocators and must go back through the
// matching free function, so a plain delete would be wrong. The overloads let one deleter serve
// every Owned type.
struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
    void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
    void operator()(dtTileCache* p) const { dtFreeTileCache(p); }
    void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};
template <class T>
using Owned = std::unique_ptr<T, HeightfieldDeleter>;

// A slot that outlives its agent: removal clears alive but keeps the generation, which the next
// user of the slot raises by one. While the agent is in the crowd, position is the copy from the
// last update; off the mesh it is the place that was asked for. The arrived flag means that the
// destination is kept although the crowd's target has been dropped.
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

// An obstacle works in one of two ways: with carve set it cuts the mesh through the tile cache and
// has no crowd index, otherwise it stands in the crowd and has no carveRef.
struct ObstacleRec {
    uint32_t generation = 0;
    bool alive = false;
    NavObstacleShape shape;
    bool carve = false;
    // Carving state: the shape last carved into the mesh, and how long it has stood still.
    bool carved = false;
    // The tile cache's handle of the cut; 0 means that there is none to remove.
    dtObstacleRef carveRef = 0;
    NavObstacleShape carvedShape;
    Vector3 lastPosition;
    float still = 0;
    int crowd = -1; // steered-around obstacles stand in the crowd as agents that never move
};

dtCrowdAgentParams crowdParams(const NavAgentParams& p) {
    dtCrowdAgentParams ap{};
    // Out-of-range settings are pulled in, not refused: a radius of 5 becomes 2, and a negative
    // speed becomes 0.
    ap.radius = std::clamp(p.radius, 0.01f, kMaxAgentRadius);
    ap.height = std::max(p.height, 0.01f);
    ap.maxAcceleration = std::max(p.acceleration, 0.0f);
    ap.maxSpeed = std::max(p.speed, 0.0f);
    // Both ranges grow with the agent: a radius of 0.5 looks for neighbours within 6 units and for
    // path shortcuts within 15.
    ap.collisionQueryRange = ap.radius * 12.0f;
    ap.pathOptimizationRange = ap.radius * 30.0f;
    ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                     DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    ap.obstacleAvoidanceType = 3;
    ap.separationWeight = 2.0f;
    return ap;
}

// Compares exactly, so the slightest change to a resting obstacle's shape or rotation leads to a
// fresh cut.
bool sameShape(const NavObstacleShape& a, const NavObstacleShape& b) {
    return a.center == b.center && a.halfExtents == b.halfExtents && a.rotation == b.rotation;
}

// The tile cache keeps each tile's layers to rebuild from; they are kept as they are.
struct StoreAsIs : dtTileCacheCompressor {
    // A plain copy never grows, so a buffer of the input's size is enough.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override {
        if (bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override {
        if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// Scratch memory for tile rebuilds, reused: a rebuild allocates nothing.
struct Scratch : dtTileCacheAlloc {
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kScratchBytes);
    size_t top = 0;
    void reset() override { top = 0; }
    void* alloc(const size_t size) override {
        // Rounds up to a multiple of 16 so that the next block starts aligned: 20 becomes 35 & ~15
        // = 32.
        size_t rounded = (size + 15) & ~size_t(15);
        if (top + rounded > buffer.size()) return nullptr;
        void* p = buffer.data() + top;
        top += rounded;
        return p;
    }
    void free(void*) override {}
};

// Walkable polygons get the flag queries and the crowd look for; counts the tiles built.
struct MarkWalkable : dtTileCacheMeshProcess {
    int tilesBuilt = 0;
    void process(dtNavMeshCreateParams* params, unsigned char* areas, unsigned short* flags) override {
        for (int i = 0; i < params->polyCount; ++i)
            flags[i] = areas[i] == DT_TILECACHE_WALKABLE_AREA ? kWalkFlag : 0;
        ++tilesBuilt;
    }
};

// The smallest number of bits whose power of two reaches v: 400 gives 9, since 256 is too small
// and 512 is enough, and 1 gives 0. The value must not exceed 2^31, or the shift would run past
// the type; the grid limit in rebuild() keeps it far below.
int bitsFor(unsigned v) {
    int bits = 0;
    while ((1u << bits) < v)
        ++bits;
    return bits;
}

} // namespace

struct NavSpace::Impl {
    rcContext ctx{false};
    NavBuildSettings settings;
    std::vector<float> verts;
    std::vector<int> tris;
    // Query and crowd hold raw pointers to this mesh. Members are destroyed in reverse order, so
    // it must stay declared ahead of them.
    Owned<dtNavMesh> nav;
    Owned<dtNavMeshQuery> query;
    Owned<dtCrowd> crowd;
    Owned<dtTileCache> tiles;
    StoreAsIs store;
    Scratch scratch;
    MarkWalkable marker;
    dtQueryFilter filter;
    int builds = 0;
    int tileCount = 0;
    int tilesAtBuildTotal = 0;  // tile meshes made up to the end of the last full build
    bool carvingSettled = true; // every carving change is in the tiles
    std::vector<AgentRec> agents;
    std::vector<uint32_t> freeAgents;
    std::vector<ObstacleRec> obstacles;
    std::vector<uint32_t> freeObstacles;

    Impl() {
        filter.setIncludeFlags(kWalkFlag);
        filter.setExcludeFlags(0);
    }

    // Turns an id into its record, or null when it is out of range, removed or stale. If slot 3 is
    // freed at generation 1 and used again at generation 2, an old id {3, 1} no longer matches.
    // The pointer holds only until the next addAgent(), which may move the vector.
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
    // Null covers every way of not being simulated: no mesh yet, not placed on it, or an inactive
    // crowd slot. Callers then fall back on the record.
    const dtCrowdAgent* crowdAgent(const AgentRec& a) const {
        if (!crowd || a.crowd < 0) return nullptr;
        const dtCrowdAgent* ag = crowd->getAgent(a.crowd);
        return ag && ag->active ? ag : nullptr;
    }

    bool nearest(Vector3 p, const float* extents, dtPolyRef& ref, float out[3]) const {
        if (!query || !finite(p)) return false;
        float pos[3] = {p.x, p.y, p.z};
        ref = 0;
        // A search that finds nothing still counts as a success in Detour and leaves ref at 0, so
        // both have to be tested.
        if (dtStatusFailed(query->findNearestPoly(pos, extents, &filter, &ref, out)) || !ref) return false;
        return true;
    }

    // Agents and steered-around obstacles both stand in the crowd.
    int crowdNeeded() const {
        int n = 0;
        for (const AgentRec& a : agents)
            n += a.alive;
        for (const ObstacleRec& o : obstacles)
            n += o.alive && !o.carve;
        return n;
    }
    // Makes a new crowd on the current mesh and moves everyone into it, for growth as well as for
    // a rebuild. The mesh and query must be in place beforehand, since placing agents searches
    // them. A failed init returns before any record is touched, so the old crowd goes on working.
    bool makeCrowd(int capacity) {
        Owned<dtCrowd> c(dtAllocCrowd());
        if (!c || !c->init(capacity, kMaxAgentRadius, nav.get())) return false;
        dtQueryFilter* cf = c->getEditableFilter(0);
        cf->setIncludeFlags(kWalkFlag);
        cf->setExcludeFlags(0);
        // Everyone moves over to the new crowd where they stand.
        for (AgentRec& a : agents) {
            if (!a.alive) continue;
            // The old crowd has the latest position, so it is read before that crowd is replaced.
            // The indices are then cleared, because they mean nothing in the new one and place()
            // skips records that still have one.
            if (const dtCrowdAgent* ag = crowdAgent(a)) a.position = {ag->npos[0], ag->npos[1], ag->npos[2]};
            a.crowd = -1;
        }
        for (ObstacleRec& o : obstacles)
            o.crowd = -1;
        crowd = std::move(c);
        for (AgentRec& a : agents)
            if (a.alive) place(a);
        for (ObstacleRec& o : obstacles)
            if (o.alive) placeObstacle(o);
        return true;
    }
    // A full crowd doubles when one more joins.
    void ensureCrowd() {
        // Before the first mesh there is no crowd to grow; records wait until rebuild() makes one
        // and places them.
        if (!crowd) return;
        int need = crowdNeeded();
        // getAgentCount() is the crowd's capacity, not the number in use. The newcomer is already
        // marked alive and counted: the 33rd in a crowd of 32 makes it max(33, 64) = 64.
        if (need <= crowd->getAgentCount()) return;
        if (!makeCrowd(std::max(need, crowd->getAgentCount() * 2)))
            Log::error("navigation: no memory for a larger crowd", "nav");
    }

    // Puts an agent on the mesh near its recorded position, and does nothing if it is there
    // already, as after ensureCrowd() has moved everyone. An agent that finds no mesh keeps a
    // crowd index of -1 and is tried again by warp() or when a new crowd is made.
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
        // The crowd moves the agent onto the nearest polygon, so the record takes over the snapped
        // position.
        a.position = {ag->npos[0], ag->npos[1], ag->npos[2]};
        // A new crowd entry knows no target. Asking again here lets agents keep walking after a
        // warp, a larger crowd or a new mesh.
        if (a.hasDestination && !a.stopped && !a.arrived) request(a);
    }

    bool request(AgentRec& a) {
        if (!crowd || a.crowd < 0) return false;
        dtPolyRef ref;
        float at[3];
        // The crowd wants a polygon and a point on it, so the raw destination is snapped first.
        // False means that no mesh lies near the destination; the record still holds it for a
        // later try.
        if (!nearest(a.destination, crowd->getQueryHalfExtents(), ref, at)) return false;
        return crowd->requestMoveTarget(a.crowd, ref, at);
    }

    void placeObstacle(ObstacleRec& o) {
        if (!crowd || o.carve || o.crowd >= 0) return;
        NavAgentParams p;
        // The circle reaches the box's corners: half extents of 0.5 by 0.5 give a radius of about
        // 0.71. It stops at kMaxAgentRadius, however large the box is.
        p.radius = std::min(emath::hypot(o.shape.halfExtents.x, o.shape.halfExtents.z), kMaxAgentRadius);
        p.height = std::max(o.shape.halfExtents.y * 2, 0.1f);
        p.speed = 0;
        p.acceleration = 0;
        dtCrowdAgentParams ap = crowdParams(p);
        // With no update flags the obstacle does no steering of its own, while the agents around
        // it still see it as a neighbour.
        ap.updateFlags = 0;
        // Crowd positions are at foot level, so the underside of the box is used and not its
        // centre.
        float pos[3] = {o.shape.center.x, o.shape.center.y - o.shape.halfExtents.y, o.shape.center.z};
        int idx = crowd->addAgent(pos, &ap);
        if (idx >= 0 && crowd->getAgent(idx)->state == DT_CROWDAGENT_STATE_INVALID) {
            crowd->removeAgent(idx);
            idx = -1;
        }
        o.crowd = idx;
    }

    // Carving goes through the tile cache, which rebuilds only the tiles an obstacle touches.
    // The box is grown by the agent radius (the level was eroded by it) and reaches an agent's
    // height below, so that nothing stands under it either.
    bool carve(ObstacleRec& o) {
        if (!tiles) return false;
        // An earlier cut is taken out before the new one goes in. If the request is refused, the
        // old reference and shape stay, and the next update tries again.
        if (o.carveRef && dtStatusFailed(tiles->removeObstacle(o.carveRef))) return false;
        o.carveRef = 0;
        o.carved = false;
        const NavObstacleShape& sh = o.shape;
        Vector3 h(std::fabs(sh.halfExtents.x), std::fabs(sh.halfExtents.y), std::fabs(sh.halfExtents.z));
        // Lowering the centre by half the agent height and adding the same to the half extent
        // moves only the bottom. A box from y = 0 to 2 with an agent height of 2 gets centre 0 and
        // half extent 2, so it spans -2 to 2.
        float c[3] = {sh.center.x, sh.center.y - settings.agentHeight * 0.5f, sh.center.z};
        float e[3] = {h.x + settings.agentRadius, h.y + settings.agentHeight * 0.5f,
                      h.z + settings.agentRadius};
        // The cache takes boxes turned about the vertical axis only, so the heading is found by
        // turning the forward axis: (0, 0, 1) gives 0 and (1, 0, 0) gives a quarter turn. Pitch
        // and roll do not enter.
        Vector3 f = sh.rotation * Vector3(0, 0, 1);
        float yaw = emath::atan2(f.x, f.z);
        dtObstacleRef ref = 0;
        if (dtStatusFailed(tiles->addBoxObstacle(c, e, yaw, &ref)))
            return false; // full: tried again next update
        o.carveRef = ref;
        o.carved = true;
        o.carvedShape = o.shape;
        return true;
    }
    void uncarve(ObstacleRec& o) {
        if (tiles && o.carveRef) tiles->removeObstacle(o.carveRef);
        o.carveRef = 0;
        o.carved = false;
    }

    bool rebuild(std::string* error);
    float remaining(const AgentRec& a) const;
};

// The level is cut into square tiles; each tile's height layers go into the tile cache, which
// makes the tile's polygons from them, and again (that tile only) whenever a carving obstacle that
// touches it comes or goes.
bool NavSpace::Impl::rebuild(std::string* error) {
    const NavBuildSettings& s = settings;
    const int nv = static_cast<int>(verts.size() / 3);
    const int nt = static_cast<int>(tris.size() / 3);
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Each size is rounded to the cautious side. With cells of 0.25, a height of 1.9 needs 8
    // cells, a climb of 0.4 allows only 1, and a radius of 0.6 clears 3.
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
    cfg.tileSize = kTileCells;
    // Each tile is built with a rim of its neighbours' cells, so that erosion and the ledge filter
    // see what lies across the seam. Without it every tile edge would look like the end of the
    // floor. A walkableRadius of 2 gives a border of 5 and a width of 58.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.width;
    float bmin[3], bmax[3];
    rcCalcBounds(verts.data(), nv, bmin, bmax);
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
    // The product is taken in 64 bits because gw * gh can overflow an int. The 255 limits belong
    // to data that Recast and the tile cache keep in bytes.
    if (gw <= 0 || gh <= 0 || static_cast<long long>(gw) * gh > 64ll * 1024 * 1024 || cfg.width > 255 ||
        cfg.walkableHeight > 255 || cfg.walkableClimb > 255) {
        fail(error, "navigation mesh refused: the level is empty or too large for the cell size");
        return false;
    }
    // Rounded up so that a partial tile at the far edge is covered: 100 cells make 3 tiles of 48.
    const int tw = (gw + kTileCells - 1) / kTileCells, th = (gh + kTileCells - 1) / kTileCells;
    const float tileWorld = kTileCells * cfg.cs;
    const int tileBits = bitsFor(static_cast<unsigned>(tw * th * kLayersPerTile));
    if (tileBits > 14) {
        fail(error, "navigation mesh refused: the level has too many tiles for the cell size");
        return false;
    }

    dtTileCacheParams tcp{};
    rcVcopy(tcp.orig, bmin);
    tcp.cs = cfg.cs;
    tcp.ch = cfg.ch;
    tcp.width = kTileCells;
    tcp.height = kTileCells;
    // The tile cache takes these three in world units, whereas rcConfig above holds them in cells.
    tcp.walkableHeight = s.agentHeight;
    tcp.walkableRadius = s.agentRadius;
    tcp.walkableClimb = s.agentMaxClimb;
    tcp.maxSimplificationError = cfg.maxSimplificationError;
    tcp.maxTiles = tw * th * kLayersPerTile;
    tcp.maxObstacles = kMaxCarvers;
    Owned<dtTileCache> newTiles(dtAllocTileCache());
    // The cache keeps pointers to scratch, store and marker, which are members of Impl and
    // therefore also serve the cache being replaced.
    if (!newTiles || dtStatusFailed(newTiles->init(&tcp, &scratch, &store, &marker))) {
        fail(error, "navigation mesh: could not set up the tile cache");
        return false;
    }
    dtNavMeshParams nmp{};
    rcVcopy(nmp.orig, bmin);
    nmp.tileWidth = tileWorld;
    nmp.tileHeight = tileWorld;
    // Tile and polygon numbers share 22 bits of a 32-bit polygon reference, which leaves Detour
    // the 10 bits it demands for its salt. With 10 by 10 tiles there are 400 layers, so 9 tile
    // bits for 512 tiles and 13 bits for 8192 polygons in each. The limit of 14 above still leaves
    // 256 polygons.
    nmp.maxTiles = 1 << tileBits;
    nmp.maxPolys = 1 << (22 - tileBits);
    Owned<dtNavMesh> newNav(dtAllocNavMesh());
    if (!newNav || dtStatusFailed(newNav->init(&nmp))) {
        fail(error, "navigation mesh: could not be set up");
        return false;
    }

    // Triangles sorted into the tiles their bounds touch (with the border around each tile).
    std::vector<std::vector<int>> bins(static_cast<size_t>(tw * th));
    const float border = cfg.borderSize * cfg.cs;
    for (int t = 0; t < nt; ++t) {
        // Bounds on the ground plane only: index 0 is x and index 1 is z, which the tile rows call
        // y.
        float lo[2] = {kInf, kInf}, hi[2] = {-kInf, -kInf};
        for (int k = 0; k < 3; ++k) {
            const float* v = &verts[static_cast<size_t>(tris[static_cast<size_t>(t * 3 + k)]) * 3];
            lo[0] = std::min(lo[0], v[0]), hi[0] = std::max(hi[0], v[0]);
            lo[1] = std::min(lo[1], v[2]), hi[1] = std::max(hi[1], v[2]);
        }
        // A triangle goes to every tile whose bordered area it may touch. With tiles of 12 units
        // and a border of 1.25, one from x = 11 to 11.5 reaches 9.75 to 12.75 and lands in tiles 0
        // and 1. The clamp keeps the border's overhang at the level's edge inside the grid.
        int x0 = std::clamp(static_cast<int>(std::floor((lo[0] - border - bmin[0]) / tileWorld)), 0, tw - 1);
        int x1 = std::clamp(static_cast<int>(std::floor((hi[0] + border - bmin[0]) / tileWorld)), 0, tw - 1);
        int y0 = std::clamp(static_cast<int>(std::floor((lo[1] - border - bmin[2]) / tileWorld)), 0, th - 1);
        int y1 = std::clamp(static_cast<int>(std::floor((hi[1] + border - bmin[2]) / tileWorld)), 0, th - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                bins[static_cast<size_t>(y * tw + x)].push_back(t);
    }

    std::vector<int> tileTris;
    std::vector<unsigned char> areas;
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            const std::vector<int>& bin = bins[static_cast<size_t>(ty * tw + tx)];
            // An empty tile stores no layers, and the polygon pass further down then finds nothing
            // to build there.
            if (bin.empty()) continue;
            rcConfig tc = cfg;
            rcVcopy(tc.bmin, bmin);
            rcVcopy(tc.bmax, bmax);
            // Only x and z are narrowed to the tile and its border; the height range stays that of
            // the whole level.
            tc.bmin[0] = bmin[0] + tx * tileWorld - border;
            tc.bmin[2] = bmin[2] + ty * tileWorld - border;
            tc.bmax[0] = bmin[0] + (tx + 1) * tileWorld + border;
            tc.bmax[2] = bmin[2] + (ty + 1) * tileWorld + border;
            Owned<rcHeightfield> solid(rcAllocHeightfield());
            if (!solid ||
                !rcCreateHeightfield(&ctx, *solid, tc.width, tc.height, tc.bmin, tc.bmax, tc.cs, tc.ch)) {
                fail(error, "navigation mesh: out of memory for the height field");
                return false;
            }
            tileTris.clear();
            for (int t : bin)
                tileTris.insert(tileTris.end(), &tris[static_cast<size_t>(t) * 3],
                                &tris[static_cast<size_t>(t) * 3] + 3);
            const int n = static_cast<int>(bin.size());
            // Must start at zero, because the next call marks the triangles that are gentle enough
            // and leaves the others as they are.
            areas.assign(static_cast<size_t>(n), 0);
            rcMarkWalkableTriangles(&ctx, tc.walkableSlopeAngle, verts.data(), nv, tileTris.data(), n,
                                    areas.data());
            if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tileTris.data(), areas.data(), n, *solid,
                                      tc.walkableClimb)) {
                fail(error, "navigation mesh: rasterising the level failed");
                return false;
            }
            // The order matters: this filter makes low steps such as kerbs walkable again, so it
            // has to run before the ledge and headroom filters, or it would undo part of their
            // work.
            rcFilterLowHangingWalkableObstacles(&ctx, tc.walkableClimb, *solid);
            rcFilterLedgeSpans(&ctx, tc.walkableHeight, tc.walkableClimb, *solid);
            rcFilterWalkableLowHeightSpans(&ctx, tc.walkableHeight, *solid);
            Owned<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
            // Erosion pulls the walkable area back from walls and edges by the agent radius, so an
            // agent's centre may go right up to the mesh border. carve() has to add the same
            // margin by hand.
            if (!chf || !rcBuildCompactHeightfield(&ctx, tc.walkableHeight, tc.walkableClimb, *solid, *chf) ||
                !rcErodeWalkableArea(&ctx, tc.walkableRadius, *chf)) {
                fail(error, "navigation mesh: building the compact height field failed");
                return false;
            }
            Owned<rcHeightfieldLayerSet> lset(rcAllocHeightfieldLayerSet());
            if (!lset || !rcBuildHeightfieldLayers(&ctx, *chf, tc.borderSize, tc.walkableHeight, *lset)) {
                fail(error, "navigation mesh: building height layers failed");
                return false;
            }
            // Layers beyond the fourth are left out, since the tile limits of cache and mesh were
            // sized for kLayersPerTile.
            for (int i = 0; i < std::min(lset->nlayers, kLayersPerTile); ++i) {
                const rcHeightfieldLayer& layer = lset->layers[i];
                dtTileCacheLayerHeader header{};
                header.magic = DT_TILECACHE_MAGIC;
                header.version = DT_TILECACHE_VERSION;
                header.tx = tx;
                header.ty = ty;
                header.tlayer = i;
                rcVcopy(header.bmin, layer.bmin);
                rcVcopy(header.bmax, layer.bmax);
                // Layer sizes exclude the border, so they are at most kTileCells and fit into a
                // byte.
                header.width = static_cast<unsigned char>(layer.width);
                header.height = static_cast<unsigned char>(layer.height);
                header.minx = static_cast<unsigned char>(layer.minx);
                header.maxx = static_cast<unsigned char>(layer.maxx);
                header.miny = static_cast<unsigned char>(layer.miny);
                header.maxy = static_cast<unsigned char>(layer.maxy);
                header.hmin = static_cast<unsigned short>(layer.hmin);
                header.hmax = static_cast<unsigned short>(layer.hmax);
                unsigned char* data = nullptr;
                int size = 0;
                // DT_COMPRESSEDTILE_FREE_DATA hands the buffer to the cache, but only if addTile()
                // succeeds. On failure it is still ours to free, and dtFree() accepts null if it
                // was never made.
                if (dtStatusFailed(dtBuildTileCacheLayer(&store, &header, layer.heights, layer.areas,
                                                         layer.cons, &data, &size)) ||
                    dtStatusFailed(newTiles->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
                    dtFree(data);
                    fail(error, "navigation mesh: storing a tile failed");
                    return false;
                }
            }
        }
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx)
            if (dtStatusFailed(newTiles->buildNavMeshTilesAt(tx, ty, newNav.get()))) {
                fail(error, "navigation mesh: building a tile's polygons failed");
                return false;
            }
    int polys = 0;
    const dtNavMesh& built = *newNav;
    // Most slots of a mesh can be unused; those have no header and are passed over.
    for (int i = 0; i < built.getMaxTiles(); ++i)
        if (const dtMeshTile* t = built.getTile(i); t && t->header) polys += t->header->polyCount;
    if (polys == 0) {
        fail(error, "navigation mesh: nothing walkable in the level");
        return false;
    }
    Owned<dtNavMeshQuery> newQuery(dtAllocNavMeshQuery());
    if (!newQuery || dtStatusFailed(newQuery->init(newNav.get(), 2048))) {
        fail(error, "navigation mesh: could not set up queries");
        return false;
    }

    // The old mesh is kept alive to the end of the function. The old crowd still points at it
    // until makeCrowd() replaces that crowd, and it is needed again if that fails.
    Owned<dtNavMesh> oldNav = std::move(nav);
    Owned<dtNavMeshQuery> oldQuery = std::move(query);
    nav = std::move(newNav);
    query = std::move(newQuery);
    // Runs after the swap because it reads nav and query. On failure the old crowd is untouched,
    // so putting the two back restores the working state.
    if (!makeCrowd(std::max(kMinCrowd, crowdNeeded()))) {
        nav = std::move(oldNav);
        query = std::move(oldQuery);
        fail(error, "navigation mesh: could not set up the crowd");
        return false;
    }
    if (tiles) // the old cache's obstacles go with it
        for (ObstacleRec& o : obstacles)
            o.carveRef = 0;
    tiles = std::move(newTiles);
    tileCount = tw * th;
    // Remembered so that tileRebuildCount() leaves out the tiles made by the full build.
    tilesAtBuildTotal = marker.tilesBuilt;
    carvingSettled = true;
    ++builds;
    // Carving obstacles go into the new cache; they are cut at the next update.
    for (ObstacleRec& o : obstacles) {
        o.carved = false;
        o.carveRef = 0;
    }
    return true;
}

// Walking distance left, from the agent through the corners the crowd has worked out. It is 0 off
// the mesh or without a destination, and infinite while no valid path is held, so that a pending
// path is not mistaken for an arrival.
float NavSpace::Impl::remaining(const AgentRec& a) const {
    const dtCrowdAgent* ag = crowdAgent(a);
    if (!ag || !a.hasDestination) return 0;
    // On arrival the crowd's target was dropped and there are no corners to follow, so the
    // straight distance is used.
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
        // Overwritten on each pass, so the last corner decides. With corners 3 and 4 units apart
        // and no end flag, and the target 5 units past the second, the result is 3 + 4 + 5 = 12.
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
    // The finite test also turns away NaN. These sizes are used as divisors and converted to cell
    // counts, so zero or huge values must not get through.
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
        // Recast reads the vertices by these indices without checking them, so a bad one has to be
        // caught here.
        if (i >= geometry.vertices.size()) {
            fail(error, "navigation mesh refused: a triangle indexes past the vertices");
            return false;
        }
        tris.push_back(static_cast<int>(i));
    }
    // rebuild() reads its input from the members. The old input is set aside and put back on
    // failure, because the old mesh stays in use and carve() goes on reading its agent radius and
    // height from the settings.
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
    return true;
}

bool NavSpace::hasMesh() const {
    return m_impl->nav != nullptr;
}
int NavSpace::polygonCount() const {
    const dtNavMesh* nav = m_impl->nav.get();
    if (!nav) return 0;
    int n = 0;
    // Counts what is in the mesh now, so the number can change as obstacles are carved in and out.
    for (int i = 0; i < nav->getMaxTiles(); ++i)
        if (const dtMeshTile* t = nav->getTile(i); t && t->header) n += t->header->polyCount;
    return n;
}
int NavSpace::buildCount() const {
    return m_impl->builds;
}
int NavSpace::tileCount() const {
    return m_impl->tileCount;
}
int NavSpace::tileRebuildCount() const {
    return m_impl->marker.tilesBuilt - m_impl->tilesAtBuildTotal;
}
bool NavSpace::carvingUpToDate() const {
    return m_impl->carvingSettled;
}

bool NavSpace::samplePosition(Vector3 p, float maxDistance, Vector3& out) const {
    if (!std::isfinite(maxDistance) || !(maxDistance > 0)) return false;
    float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref;
    float at[3];
    if (!m_impl->nearest(p, ext, ref, at)) return false;
    out = {at[0], at[1], at[2]};
    // The search covers a box, so its corners are cut off here: a point 0.9 away in both x and z
    // is inside a box of 1 but about 1.27 away, and is refused. In that case out has already been
    // written.
    return Vector3::distance(out, p) <= maxDistance;
}

bool NavSpace::calculatePath(Vector3 from, Vector3 to, std::vector<Vector3>& corners) const {
    // Cleared first, so a failed call never leaves an earlier path behind.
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
    // Detour reports success for a path that ends at the closest polygon it could reach. The same
    // test catches a route cut off at kMax polygons.
    if (path[n - 1] != b) return false; // only part of the way
    float straight[kMax * 3];
    int ns = 0;
    if (dtStatusFailed(s.query->findStraightPath(pa, pb, path, n, straight, nullptr, nullptr, &ns, kMax)))
        return false;
    // The list begins with the snapped start and ends with the snapped goal, not with the raw
    // points passed in.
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
    // Taken out before the record is reset, because the reset would put the generation back to 0
    // and make old ids valid again. The first user of a slot gets 1.
    uint32_t gen = a.generation + 1;
    a = AgentRec{};
    a.generation = gen;
    a.alive = true;
    a.params = params;
    a.position = position;
    // Has to follow the alive flag, which crowdNeeded() counts. If the crowd grew, the agent is
    // already placed and place() returns at once.
    s.ensureCrowd();
    s.place(s.agents[index]);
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
    // Kept even while the agent is off the mesh, where place() will read it later.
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
    // A stopped agent only remembers the target; setStopped(false) asks for the path. The result
    // then tells whether the agent is on the mesh, not whether the target can be reached.
    if (a->stopped) return s.crowdAgent(*a) != nullptr;
    return s.request(*a);
}

void NavSpace::resetPath(NavAgentId id) {
    Impl& s = *m_impl;
    AgentRec* a = s.agent(id);
    if (!a) return;
    // The stored point itself stays, so destination() goes on returning it.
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
    // Stopping drops the crowd's target but not the destination, so resuming can ask for the path
    // afresh from where the agent then stands.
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
    // Leaving the crowd and joining again makes it search for the polygon under the new place, and
    // it also clears the agent's velocity. place() renews the path to an open destination.
    if (s.crowdAgent(*a)) s.crowd->removeAgent(a->crowd);
    a->crowd = -1;
    a->position = position;
    s.place(*a);
    // False means that no mesh is near. The agent has then left the crowd and its record holds the
    // requested position.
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
    // Turns false on arrival, because the crowd's target is dropped then.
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
    // A carving obstacle takes no crowd slot; update() cuts it in once it has stood still long
    // enough.
    if (!carve) s.ensureCrowd();
    s.placeObstacle(s.obstacles[index]);
    return {index, gen};
}

void NavSpace::removeObstacle(NavObstacleId id) {
    Impl& s = *m_impl;
    ObstacleRec* o = s.obstacle(id);
    if (!o) return;
    if (s.crowd && o->crowd >= 0) s.crowd->removeAgent(o->crowd);
    s.uncarve(*o);
    o->alive = false;
    o->crowd = -1;
    s.freeObstacles.push_back(id.index);
}

void NavSpace::setObstacle(NavObstacleId id, const NavObstacleShape& shape, bool carve) {
    Impl& s = *m_impl;
    ObstacleRec* o = s.obstacle(id);
    if (!o || !finite(shape.center) || !finite(shape.halfExtents)) return;
    // Changing the mode undoes the old one entirely, so that an obstacle is never both a cut in
    // the mesh and a body in the crowd.
    if (carve != o->carve) {
        if (s.crowd && o->crowd >= 0) s.crowd->removeAgent(o->crowd);
        o->crowd = -1;
        s.uncarve(*o);
        o->carve = carve;
    }
    o->shape = shape;
    o->shape.rotation = shape.rotation.normalized();
    if (!carve) {
        // Covers the switch from carving, and tries again each call for an obstacle that found no
        // mesh to stand on.
        if (o->crowd < 0) {
            s.ensureCrowd();
            s.placeObstacle(*o);
        }
    }
}

void NavSpace::update(float dt) {
    Impl& s = *m_impl;
    if (!std::isfinite(dt) || dt < 0) return;
    // Carving obstacles cut the mesh once they stand still; moving ones leave it alone.
    for (ObstacleRec& o : s.obstacles) {
        if (!o.alive || !o.carve) continue;
        // lastPosition moves only when the threshold is passed, so slow drift adds up: with a
        // threshold of 0.1, steps of 0.03 trip it on the fourth. Until the obstacle rests again
        // its old cut stays where it was.
        if (Vector3::distance(o.shape.center, o.lastPosition) > carveMoveThreshold) {
            o.lastPosition = o.shape.center;
            o.still = 0;
            continue;
        }
        o.still += dt;
        bool wantCarved = o.still >= carveTimeToStationary;
        if (wantCarved && (!o.carved || !sameShape(o.carvedShape, o.shape))) s.carve(o);
    }
    // Only the tiles the changes touch are rebuilt, a few per update.
    if (s.tiles && s.nav) {
        bool upToDate = false;
        // Each call of the cache's update() rebuilds at most one tile, so the loop count is the
        // limit on tiles. It ends early when nothing is waiting.
        for (int i = 0; i < kTilesPerUpdate && !upToDate; ++i)
            if (dtStatusFailed(s.tiles->update(dt, s.nav.get(), &upToDate))) break;
        s.carvingSettled = upToDate;
    }
    // A step of zero still works through waiting tiles but leaves the crowd alone.
    if (!s.crowd || dt == 0) return;
    // Steered-around obstacles hold their place whatever the crowd did to them.
    for (ObstacleRec& o : s.obstacles) {
        if (!o.alive || o.carve || o.crowd < 0) continue;
        dtCrowdAgent* ag = s.crowd->getEditableAgent(o.crowd);
        ag->npos[0] = o.shape.center.x;
        ag->npos[2] = o.shape.center.z;
        // Zero velocity makes the agents' avoidance treat the obstacle as standing, even after it
        // was pushed in the last step.
        dtVset(ag->vel, 0, 0, 0);
        dtVset(ag->dvel, 0, 0, 0);
    }
    // Brake so as to come to rest at the stopping distance rather than run past it.
    for (AgentRec& a : s.agents) {
        if (!a.alive) continue;
        const dtCrowdAgent* ag = s.crowdAgent(a);
        if (!ag || !a.hasDestination || a.arrived || ag->targetState != DT_CROWDAGENT_TARGET_VALID) continue;
        // Braking from speed v takes v * v / (2 * a), so the highest speed that can still stop in
        // time is sqrt(2 * a * left). With an acceleration of 8 and a speed of 3.5, 1 unit left
        // allows 4 and the cap stays 3.5; 0.25 units left allows 2.
        float left = std::max(0.0f, s.remaining(a) - a.params.stoppingDistance);
        float cap = std::min(std::max(a.params.speed, 0.0f),
                             std::sqrt(2 * std::max(a.params.acceleration, 0.0f) * left));
        // The formula nears zero at the goal; this floor keeps the agent creeping on until the
        // arrival test below accepts it.
        cap = std::max(cap, 0.1f);
        // Differences under about one percent are not worth an update of the crowd's parameters.
        if (std::fabs(cap - ag->params.maxSpeed) > 0.01f * std::max(cap, 1.0f)) {
            dtCrowdAgentParams ap = crowdParams(a.params);
            ap.maxSpeed = cap;
            s.crowd->updateAgentParameters(a.crowd, &ap);
        }
    }
    s.crowd->update(dt, nullptr);
    // The crowd pushes overlapping bodies apart, obstacles included, so they are put back after
    // the step as well.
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
        // The lower limit of 0.05 lets agents with a stoppingDistance of 0 arrive, since they
        // seldom hit the exact point.
        if (left <= std::max(a.params.stoppingDistance, 0.05f)) {
            a.arrived = true;
            s.crowd->resetMoveTarget(a.crowd);
            // Lifts the braking cap, so that the next trip starts with the agent's full speed.
            dtCrowdAgentParams ap = crowdParams(a.params);
            s.crowd->updateAgentParameters(a.crowd, &ap);
        }
    }
}

} // namespace engine
