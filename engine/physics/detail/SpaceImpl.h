#pragma once
// Inside of PhysicsSpace, shared by the files of engine/physics only. Includes the simulation library;
// never include this from a public header.
#include "engine/physics/PhysicsSpace.h"
#include "engine/physics/detail/BlockPool.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

inline btVector3 toBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
inline Vector3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quaternion fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
inline btTransform toBt(const Pose& p) {
    return btTransform(toBt(p.rotation), toBt(p.position));
}
inline Pose fromBt(const btTransform& t) {
    return {fromBt(t.getOrigin()), fromBt(t.getRotation())};
}

inline bool finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool finite(Quaternion q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// Extents of shapes, poses and queries: past these the simulation loses its precision.
constexpr float kMinExtent = 1e-4f;
constexpr float kMaxExtent = 1e6f;

// With somewhere to put the reason the caller reports it (with its own context); else it is logged.
void fail(std::string* error, const std::string& text);

inline bool validLayer(int layer) {
    return layer >= 0 && layer < kLayerCount;
}

// A usable rotation: finite and not zero; normalised on the way in.
bool cleanRotation(Quaternion& q);
bool cleanPose(Pose& p);

// What a library object's user index 2 says it is. A body's user index 3 is its one solid collider
// (-1 for none or several), so that contacts name it without reading the body's record.
enum ObjectKind : int { kObjCollider = 1, kObjBody = 2 };

struct ColliderRec {
    uint32_t generation = 0;
    bool alive = false;
    ShapeDesc shape;
    Vector3 center;
    Vector3 scale{1, 1, 1};
    Pose pose; // world when body < 0, else relative to the body
    int32_t body = -1;
    int layer = 0;
    bool trigger = false;
    bool enabled = true;
    bool mover = false;
    PhysicsMaterial material;
    uint64_t userData = 0;

    PoolPtr<btCollisionShape> btShape;
    std::vector<float> meshVertices; // mesh colliders own their scaled copy
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    // Own object, unless the collider is a solid part of a body's shape.
    std::unique_ptr<btCollisionObject> object;
    bool inWorld = false;
    int32_t childIndex = -1; // in the body's compound, when merged
    float volume = 0;
    std::vector<uint32_t> ignoreWith; // collider indices; kept in step with the other side

    // Offset of the shape's centre in the collider's own frame, after scale.
    btVector3 scaledCenter() const {
        return btVector3(center.x * scale.x, center.y * scale.y, center.z * scale.z);
    }
    bool solidPartOfBody() const { return body >= 0 && !trigger && shape.kind != ShapeKind::Mesh; }
};

struct BodyRec {
    uint32_t generation = 0;
    bool alive = false;
    float mass = 1;
    bool kinematic = false;
    bool useGravity = true;
    float drag = 0;
    float angularDrag = 0.05f;
    uint32_t constraints = 0;
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
    uint64_t userData = 0;

    PoolPtr<btRigidBody> rb;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<uint32_t> members;   // every collider on the body, sorted
    std::vector<uint32_t> solids;    // colliders merged into the body's shape, compound child order
    std::vector<uint32_t> followers; // other colliders on the body: their own objects follow it
    btTransform comFrame = btTransform::getIdentity(); // body frame -> simulated frame
    btTransform comFrameInverse = btTransform::getIdentity();
    Pose prevPose;
    uint32_t layerUnion = 0;
    float appliedDampingDt = -1;
    // Place in the library's simulated-body list, -1 when not in it.
    int simulatedAt = -1;
};

struct JointRec {
    uint32_t generation = 0;
    bool alive = false;
    int32_t bodyA = -1, bodyB = -1; // bodyB -1: the world
    btTransform frameA, frameB;     // in the body frames (the world's for no bodyB)
    std::unique_ptr<btTypedConstraint> constraint;
    // Collider pairs of the two bodies this joint keeps from colliding, put back when it goes.
    std::vector<std::pair<ColliderId, ColliderId>> ignored;
};

struct QueryFilter {
    uint32_t mask = kAllLayers;
    bool hitTriggers = true;
    int32_t ignore = -1;     // this collider is never reported
    int32_t asCollider = -1; // report only what this collider would collide with
    bool skipStartInside = true;
};

struct PairKey {
    uint64_t a = 0, b = 0; // collider keys, a < b
    friend bool operator==(const PairKey&, const PairKey&) = default;
    friend bool operator<(const PairKey& x, const PairKey& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }
};

struct PairState {
    PairKey key;
    ColliderId a, b;
    bool trigger = false;
    // The library objects the pair was last seen between (see slotOf), so that a resting pair is
    // carried over from the dense stamps alone.
    int32_t slotA = -1, slotB = -1;
};

// Consecutive points of one manifold between the same two colliders, sorted as a unit: what the
// points share is kept once here, the points themselves in order in the raw list.
struct ContactRun {
    PairKey key;
    ColliderId a, b;
    uint32_t first, count;
    int32_t slotA, slotB;
    bool trigger;
    bool active;
    btVector3 relativeVelocity;
};

struct ContactGroup {
    uint32_t first, count;
    bool active;
    btVector3 impulse;
    btVector3 relativeVelocity;
};

// Tells the space when the library lets go of a contact manifold: the pairs of its objects may
// have ended even though both are asleep.
struct ContactDispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    PhysicsSpace::Impl* impl = nullptr;
    void releaseManifold(btPersistentManifold* manifold) override;
};

// A map from 64-bit keys to 32-bit values in one flat array (open addressing, linear probing,
// erasing by shifting back): pairs come and go every step as bodies move, and a map of nodes
// would ask the heap for one each time. It allocates only when it grows past its peak.
class FlatIndex {
public:
    const uint32_t* find(uint64_t key) const;
    void set(uint64_t key, uint32_t value);
    bool erase(uint64_t key);

private:
    struct Entry {
        uint64_t key = 0;
        uint32_t value = 0;
        bool used = false;
    };
    std::vector<Entry> m_entries; // a power of two long, at most half used
    size_t m_count = 0;
    size_t home(uint64_t key) const;
    void grow();
};

// The library's pair cache with each object's partners kept, so that taking an object out costs its
// own pairs rather than a walk over every pair of the world (which made removing n objects n²).
struct PairCache : btHashedOverlappingPairCache {
    // Each proxy's partners in the order they came (so that removals go in an order that does not
    // depend on addresses), and where each partner stands in that list (a ground under a
    // hundred thousand bodies must not search its list for each one that leaves). A proxy keeps
    // its (maybe empty) list until it leaves the broadphase; a list that is let go keeps its room
    // for the next proxy, so new pairs and new bodies reuse it.
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override;
    void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b,
                                btDispatcher* dispatcher) override;
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    // The proxy's partners; null when it has none listed.
    const std::vector<btBroadphaseProxy*>* partnersOf(const btBroadphaseProxy* proxy) const;

private:
    static uint64_t placeKey(const btBroadphaseProxy* a, const btBroadphaseProxy* b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a->m_uniqueId)) << 32) |
               static_cast<uint32_t>(b->m_uniqueId);
    }
    static uint64_t proxyKey(const btBroadphaseProxy* p) { return static_cast<uint32_t>(p->m_uniqueId); }
    void remember(btBroadphaseProxy* a, btBroadphaseProxy* b);
    void forget(const btBroadphaseProxy* a, const btBroadphaseProxy* b);

    std::vector<std::vector<btBroadphaseProxy*>> m_lists;
    std::vector<uint32_t> m_freeLists;         // of proxies that left, emptied
    FlatIndex m_listOf;                        // proxy's id -> its list
    FlatIndex m_places;                        // (proxy, partner) -> the partner's place in the proxy's list
    std::vector<btBroadphaseProxy*> m_leaving; // scratch of removeOverlappingPairsContainingProxy
};

// Tells the space which bodies the library simulated in a step: islands it woke included.
struct WakeSolver : btSequentialImpulseConstraintSolver {
    PhysicsSpace::Impl* impl = nullptr;
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override;
};

// The library's world, with the contacts it makes ahead for fast bodies in view: they belong to no
// pair, so the contact walk finds them here.
struct SpaceWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    const btAlignedObjectArray<btPersistentManifold*>& predictiveManifolds() const {
        return m_predictiveManifolds;
    }
};

struct RawContact {
    ContactPoint point;
    float impulse;
};

struct PhysicsSpace::Impl {
    Impl();
    ~Impl();

    btDefaultCollisionConfiguration config;
    ContactDispatcher dispatcher{&config};
    PairCache pairCache;
    btDbvtBroadphase broadphase{&pairCache};
    WakeSolver solver;
    SpaceWorld world{&dispatcher, &broadphase, &solver, &config};
    struct Filter : btOverlapFilterCallback {
        const Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    } filter;

    // Before the records, which free into them.
    BlockPool bodyPool{sizeof(btRigidBody)};
    BlockPool shapePool{std::max({sizeof(btBoxShape), sizeof(btSphereShape), sizeof(btCapsuleShape)})};
    btEmptyShape emptyShape; // the shape of every body without a solid collider
    std::vector<ColliderRec> colliders;
    std::vector<uint32_t> freeColliders;
    std::vector<BodyRec> bodies;
    std::vector<uint32_t> freeBodies;
    // Bodies destroyed since the last step: the world's predictive contacts of a continuous body
    // still name it until the next step releases them, so it is freed after that step.
    std::vector<PoolPtr<btRigidBody>> retiredBodies;
    std::vector<std::unique_ptr<btCompoundShape>> retiredShapes;
    std::array<uint32_t, kLayerCount> matrix{};
    bool hitTriggers = true;
    Vector3 gravityValue{0, -9.81f, 0};
    uint64_t steps = 0;

    // Kept apart from the records so that the step and the contact walk touch only what is awake:
    // body indices awake (see listedAwake), and per body and collider the step from which
    // its contacts can no longer change (see touch), and each body's velocity before the step.
    std::vector<uint32_t> awakeBodies;
    // Per body, whether it is in the awake list: the step records its pose and velocity. It leaves
    // the list once found asleep (after a last record); the library's islands or a change bring it
    // back. Apart from the records, as the solver asks for every body it simulates.
    std::vector<uint8_t> listedAwake;
    std::vector<uint64_t> bodyStamps, colliderStamps;
    // Each collider record's generation, apart so that naming the colliders of many contacts reads
    // a short list rather than every record.
    std::vector<uint32_t> colliderGenerations;
    std::vector<btVector3> preStepVelocities;
    // Objects whose contacts may change beyond the awake list: slots touched or dropped from the list
    // since the last contact walk, and colliders that never sleep (listed once each).
    std::vector<int32_t> touchedSlots;
    std::vector<uint32_t> liveColliders;
    std::vector<uint8_t> colliderListedLive;
    // Manifolds to walk, one bit per place in the dispatcher's list, so that they are walked in
    // the library's order whichever object found them.
    std::vector<uint64_t> manifoldMarks;
    std::vector<const btCollisionObject*> walkQueue;
    btManifoldArray manifoldScratch;
    // Tests set this to check the walks of what can change against walks of every manifold and pair.
    bool walkEverything = false;
    uint64_t markedWalks = 0;

    std::vector<JointRec> joints;
    std::vector<uint32_t> freeJoints;
    std::vector<uint32_t> jointMembersA, jointMembersB; // scratch of createJoint

    std::vector<PairState> pairs; // sorted
    // How many pairs name each slot (see slotOf), so that a step where nothing in a pair can change
    // skips the walk over the pairs.
    std::vector<int32_t> slotPairCounts;
    int unslottedPairs = 0;
    std::vector<PairState> nextPairs;
    std::vector<RawContact> raw;
    std::vector<ContactRun> runs;
    std::vector<PairState> walkedPairs;
    std::vector<ContactGroup> walkedGroups;
    std::vector<ContactEvent> enters, stays;
    std::vector<ContactEvent> eventList;
    std::vector<ContactPoint> points;

    // --- lookups
    ColliderRec* collider(ColliderId id);
    const ColliderRec* collider(ColliderId id) const;
    BodyRec* body(BodyId id);
    const BodyRec* body(BodyId id) const;
    ColliderId colliderId(uint32_t index) const { return {index, colliderGenerations[index]}; }
    BodyId bodyId(uint32_t index) const { return {index, bodies[index].generation}; }

    // The collider a Bullet object and child index stand for; -1 for none.
    int32_t colliderOf(const btCollisionObject* obj, int childIndex) const;
    int32_t colliderOfShape(const btCollisionObject* obj, const btCollisionShape* shape) const;
    bool ignored(uint32_t a, uint32_t b) const;
    bool collidersCollide(uint32_t a, uint32_t b) const;
    bool isStaticCollider(const ColliderRec& c) const { return c.body < 0 && !c.mover; }
    bool isDynamicBody(int32_t b) const { return b >= 0 && !bodies[b].kinematic; }
    bool pairAllowed(const btCollisionObject* o0, const btCollisionObject* o1) const;

    // --- queries
    QueryFilter makeFilter(uint32_t mask, QueryTriggerInteraction triggers) const;
    bool colliderPasses(int32_t c, const QueryFilter& f) const;
    bool objectPasses(const btCollisionObject* obj, const QueryFilter& f) const;
    bool pointInside(const ColliderRec& c, const btVector3& p) const;
    bool rayClosest(const btVector3& from, const btVector3& dir, float maxDistance, const QueryFilter& f,
                    QueryHit& hit) const;
    bool sweep(const btConvexShape& shape, const btTransform& from, const btVector3& dir, float maxDistance,
               const QueryFilter& f, QueryHit& hit, bool skipFacingAway) const;
    int overlap(btCollisionShape& shape, const btTransform& at, const QueryFilter& f,
                std::vector<ColliderId>& out, float maxSeparation = 0) const;
    int overlapSphere(const btVector3& center, float radius, const QueryFilter& f,
                      std::vector<ColliderId>& out) const;
    // Deepest penetrations of an object placed in the world: normal towards the object.
    struct Penetration {
        int32_t collider;
        btVector3 normal;
        float depth;
    };
    void penetrations(btCollisionObject& obj, const QueryFilter& f, std::vector<Penetration>& out) const;
    float clipToWorld(const btVector3& from, const btVector3& dir, float maxDistance) const;

    // --- upkeep
    bool buildShape(ColliderRec& c, std::string* error);
    void addObject(ColliderRec& c);
    void removeObject(ColliderRec& c);
    void placeObject(ColliderRec& c);
    void rebuildBody(uint32_t b);
    // The library's simulated-body list, kept without its search from the front on removal.
    void joinSimulated(BodyRec& b);
    void leaveSimulated(BodyRec& b);
    void refilterCollider(uint32_t c);
    void placeFollowers(BodyRec& b);
    btTransform bodyTransform(const BodyRec& b) const; // body frame, not the simulated frame
    void setDampingFor(BodyRec& b, float dt);
    void collectContacts();
    // Marks the manifolds that the contact walk must look at; false when so many objects can change
    // that walking every manifold is cheaper.
    bool markChangingManifolds();
    void markManifoldsOf(const btCollisionObject* o);
    void countPair(const PairState& p, int delta);
    bool pairsMayChange() const;
    void markAwake(BodyRec& b);
    // A library object as a small number: collider index * 2, or body index * 2 + 1; -1 for none.
    int32_t slotOf(const btCollisionObject* o) const {
        int index = o->getUserIndex();
        if (index < 0) return -1;
        if (o->getUserIndex2() == kObjCollider) return index * 2;
        if (o->getUserIndex2() == kObjBody) return index * 2 + 1;
        return -1;
    }
    bool slotResting(int32_t slot) const {
        if (slot < 0) return false;
        size_t i = static_cast<size_t>(slot >> 1);
        return (slot & 1 ? bodyStamps[i] : colliderStamps[i]) < steps;
    }
    btVector3 preStepVelocity(const btCollisionObject* object) const;
    // Contacts are walked only where they can change: an object that is awake, was awake at the
    // start of the step, or was changed since the last step (touched). Pairs between objects that
    // are neither carry over as they were.
    void touch(const btCollisionObject* object);
    bool contactsMayChange(const btCollisionObject* o) const {
        return o->isActive() || !slotResting(slotOf(o));
    }
    const btCollisionObject* objectOf(const ColliderRec& c) const;
    // Brings the library's pairs of an object up to date with a new shape or pair rule, in place.
    void refreshPairs(btCollisionObject& object, int group, int mask, bool dropPairs);
    // Joints go before their bodies; their frames follow a body's rebuilt centre of mass.
    void removeJointsOf(uint32_t body);
    void releaseJoint(uint32_t joint);
    void removeAllJoints();
    void refreshJointFrames(uint32_t body);
};

} // namespace engine
