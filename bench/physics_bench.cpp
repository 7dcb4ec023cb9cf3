// Physics on a level-sized fixture: a 30,000-triangle terrain, 300 static boxes and 100 bodies. Each
// query is timed through our space, through the game-facing Physics calls, and made directly on the
// simulation library over the same content, in the same run, so the ratios can be read off.
#include "engine/core/Random.h"
#include "engine/physics/CapsuleMover.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsSpace.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/World.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace engine;

namespace {

constexpr int kGrid = 123; // 122 x 123 quads: 30,012 triangles
constexpr float kSize = 200;
constexpr int kBoxes = 300;
constexpr int kBodies = 100;
// The query loops wrap their index at this count, so a long run cycles through the same rays and
// sphere centres. The batches of 64 in compare divide it evenly: 1024 / 64 = 16 batches make one
// full pass.
constexpr int kQueries = 1024;

// Terrain vertices, box and body positions and query origins all take their ground height from
// here, which keeps them consistent with each other. The result stays within -2.5 and 2.5. Between
// vertices the mesh is flat, so its surface can differ slightly from this function.
float heightAt(float x, float z) {
    return 2.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.5f * std::sin(x * 0.3f + z * 0.2f);
}

std::shared_ptr<TriangleMesh> terrain() {
    auto m = std::make_shared<TriangleMesh>();
    const int rows = kGrid - 1;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Both coordinates run from -100 to 100: i = 0 gives -100 and i = kGrid - 1 = 122
            // gives -100 + 200 * 122 / 122 = 100. Vertices are stored row by row along x, which
            // the index arithmetic below depends on.
            float x = -kSize / 2 + kSize * i / (kGrid - 1), z = -kSize / 2 + kSize * j / rows;
            m->vertices.push_back({x, heightAt(x, z), z});
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i + 1 < kGrid; ++i) {
            // The row stride is kGrid. For j = 1, i = 2 the quad's corners are a = 125, b = 126, c
            // = 248 and d = 249, giving triangles (125, 248, 249) and (125, 249, 126). The loops
            // stop one short of the last row and column so that b, c and d exist.
            uint32_t a = j * kGrid + i, b = a + 1, c = a + kGrid, d = c + 1;
            // Going a, c, d turns from +z towards +x, which makes the normal point to +y.
            // Reversing this order would make DirectRay miss the terrain from above, because it
            // filters out back faces.
            m->indices.insert(m->indices.end(), {a, c, d, a, d, b}); // faces up
        }
    return m;
}

// The content is drawn once and then read by each level, so index i means the same box, body or
// query in all of them. The draws come from one sequence, so adding or reordering a draw changes
// everything drawn after it.
struct Layout {
    std::shared_ptr<TriangleMesh> mesh = terrain();
    std::vector<Vector3> boxAt, boxSize, bodyAt;
    std::vector<Vector3> rayFrom, rayDir, overlapAt;
    Layout() {
        Random rng(7);
        for (int i = 0; i < kBoxes; ++i) {
            float x = rng.range(-90.0f, 90.0f), z = rng.range(-90.0f, 90.0f);
            Vector3 size(rng.range(0.5f, 4.0f), rng.range(0.5f, 4.0f), rng.range(0.5f, 4.0f));
            // The box centre is raised by half its height: a box 2 units tall is centred 1 above
            // the ground under it. On a slope one side therefore sinks into the terrain while the
            // other stands clear.
            boxAt.push_back({x, heightAt(x, z) + size.y * 0.5f, z});
            boxSize.push_back(size);
        }
        for (int i = 0; i < kBodies; ++i) {
            float x = rng.range(-80.0f, 80.0f), z = rng.range(-80.0f, 80.0f);
            // The 0.5 offset matches both body shapes, a sphere of radius 0.5 and a unit cube, so
            // bodies start at about touching height and settle quickly.
            bodyAt.push_back({x, heightAt(x, z) + 0.5f, z});
        }
        for (int i = 0; i < kQueries; ++i) {
            float x = rng.range(-95.0f, 95.0f), z = rng.range(-95.0f, 95.0f);
            rayFrom.push_back({x, heightAt(x, z) + rng.range(1.0f, 3.0f), z});
            Vector3 d = rng.onUnitSphere();
            // The result never points upwards. For example (0.6, 0.8, 0) becomes (0.6, -0.24, 0),
            // which normalizes to about (0.93, -0.37, 0), some 22 degrees below level. Starting
            // from a unit vector, the length stays at least 0.3, so normalizing has no zero case.
            // Unit length matters because the direct queries multiply the direction by a distance.
            d.y = -std::fabs(d.y) * 0.3f; // mostly level shots, some at the ground
            rayDir.push_back(d.normalized());
            // The centre is 1 above the ground and kOverlapRadius is 2, so the spheres reach the
            // terrain as well as any nearby box or body.
            overlapAt.push_back({x, heightAt(x, z) + 1, z});
        }
    }
};

// The local static is built on the first call and shared afterwards. The level constructors call
// this function, so the layout is complete before they are and is destroyed after them.
const Layout& layout() {
    static Layout l;
    return l;
}

// --- our space

struct OurLevel {
    PhysicsSpace space;
    std::vector<BodyId> bodies;
    // Colliders created without a body id form the fixed level; those given a body move with it.
    // The content and its order follow DirectLevel and SceneLevel, so a change here has to be
    // repeated in both or the ratios compare different scenes.
    OurLevel() {
        const Layout& l = layout();
        ColliderDesc m;
        m.shape = ShapeDesc::triangles(l.mesh);
        space.createCollider(m);
        for (int i = 0; i < kBoxes; ++i) {
            ColliderDesc d;
            d.shape = ShapeDesc::box(l.boxSize[i]);
            d.pose.position = l.boxAt[i];
            space.createCollider(d);
        }
        for (int i = 0; i < kBodies; ++i) {
            BodyDesc bd;
            bd.pose.position = l.bodyAt[i];
            BodyId b = space.createBody(bd);
            ColliderDesc d;
            // Odd indices are spheres and even ones cubes, a rule the other levels repeat.
            // ShapeDesc::box takes full edge lengths, whereas the library's box shape takes half
            // extents, so {1, 1, 1} here corresponds to 0.5 per axis there.
            d.shape = i % 2 ? ShapeDesc::sphere(0.5f) : ShapeDesc::box({1, 1, 1});
            d.body = b;
            space.createCollider(d);
            bodies.push_back(b);
        }
        // 200 steps of 0.02 give 4 simulated seconds, the same time as DirectLevel simulates.
        for (int i = 0; i < 200; ++i)
            space.step(0.02f); // settle
    }
};

// This one space serves several benchmarks, so anything a benchmark changes in it stays for those
// that run later.
OurLevel& ours() {
    static OurLevel l;
    return l;
}

// --- the same content made directly on the library

struct DirectLevel {
    // The world keeps pointers to the four objects declared before it, so they must be constructed
    // earlier and destroyed later, which this member order ensures. The members after the world
    // are destroyed before it, which is why the destructor first takes the objects out.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // The triangle array refers to these two buffers instead of copying them. They must not be
    // resized or freed once the array has been built.
    std::vector<int> indices;
    std::vector<float> verts;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    // Declared before the objects so that it is destroyed after them: a collision object holds
    // only a raw pointer to its shape.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    DirectLevel() {
        const Layout& l = layout();
        for (Vector3 v : l.mesh->vertices)
            verts.insert(verts.end(), {v.x, v.y, v.z});
        for (uint32_t i : l.mesh->indices)
            indices.push_back(static_cast<int>(i));
        // The counts are triangles and vertices, and the strides are in bytes: three ints or three
        // floats, 12 bytes each where both types take 4.
        array = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(indices.size() / 3), indices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(verts.size() / 3), verts.data(), 3 * static_cast<int>(sizeof(float)));
        // The true flag asks for quantized bounds in the mesh's tree, which makes its nodes
        // smaller. The vertices are already in world coordinates, so the object sits at the
        // origin.
        addStatic(std::make_unique<btBvhTriangleMeshShape>(array.get(), true), btVector3(0, 0, 0));
        for (int i = 0; i < kBoxes; ++i) {
            // The library wants half extents: a box of size (4, 2, 1) is passed as (2, 1, 0.5).
            Vector3 s = l.boxSize[i] * 0.5f;
            Vector3 p = l.boxAt[i];
            addStatic(std::make_unique<btBoxShape>(btVector3(s.x, s.y, s.z)), btVector3(p.x, p.y, p.z));
        }
        for (int i = 0; i < kBodies; ++i) {
            std::unique_ptr<btCollisionShape> shape;
            if (i % 2)
                shape = std::make_unique<btSphereShape>(0.5f);
            else
                shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
            btVector3 inertia;
            // With mass 1 this gives 0.4 * 0.25 = 0.1 per axis for the sphere and (1 + 1) / 12,
            // about 0.167, for the cube. A body given zero inertia would not rotate under contact.
            shape->calculateLocalInertia(1, inertia);
            // There is no motion state, so the body takes its starting pose from
            // m_startWorldTransform, which has to be set before the body is constructed.
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape.get(), inertia);
            Vector3 p = l.bodyAt[i];
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            auto body = std::make_unique<btRigidBody>(info);
            world.addRigidBody(body.get());
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(body));
        }
        // With zero substeps allowed, the library advances by exactly the time passed in a single
        // step, without accumulating or interpolating. Each call then equals one step of ours.
        for (int i = 0; i < 200; ++i)
            world.stepSimulation(0.02f, 0, 0.02f);
    }
    // The world and its broadphase hold raw pointers to the objects, so these are removed while
    // they still exist. The vectors free them only after this body has run.
    ~DirectLevel() {
        for (auto& o : objects)
            world.removeCollisionObject(o.get());
    }
    // Takes over the shape and keeps both it and the new object for the level's lifetime. The
    // world receives raw pointers first; moving the unique_ptr into the vector afterwards does not
    // move the object itself, so those pointers stay valid.
    void addStatic(std::unique_ptr<btCollisionShape> shape, btVector3 at) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape.get());
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // The mask is every group except the static one, so no pairs arise between the terrain and
        // the boxes resting in it. Queries use the default group, which the mask still lets
        // through.
        world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(o));
    }
};

DirectLevel& direct() {
    static DirectLevel l;
    return l;
}

// --- the same content as scene components, for the game-facing calls

struct SceneLevel {
    // The step length matches the 0.02 used by the other two levels.
    TestWorld world{0.02f};
    SceneLevel() {
        const Layout& l = layout();
        SceneObject& ground = world.createObject("terrain");
        ground.setActive(false); // so that the mesh is in place before the collider first runs
        ground.addComponent<MeshCollider>().setMesh(l.mesh);
        ground.setActive(true);
        for (int i = 0; i < kBoxes; ++i) {
            SceneObject& b = world.createObject("box");
            b.transform().setPosition(l.boxAt[i]);
            b.addComponent<BoxCollider>().size = l.boxSize[i];
        }
        for (int i = 0; i < kBodies; ++i) {
            SceneObject& b = world.createObject("body");
            b.transform().setPosition(l.bodyAt[i]);
            b.addComponent<Rigidbody>();
            // The colliders keep their default dimensions here, so equal content across the levels
            // depends on those defaults being a radius of 0.5 and a unit cube. Changing the
            // defaults would change what the comparisons mean.
            if (i % 2)
                b.addComponent<SphereCollider>();
            else
                b.addComponent<BoxCollider>();
        }
        world.step(200);
    }
};

// The Physics calls take no world argument, so a benchmark using this level has to make its world
// current before querying.
SceneLevel& scene() {
    static SceneLevel l;
    return l;
}

btVector3 bt(Vector3 v) {
    return {v.x, v.y, v.z};
}

constexpr float kRayLength = 100;
constexpr float kCastRadius = 0.3f;
constexpr float kCastLength = 30;
constexpr float kOverlapRadius = 2;

// Our queries end at the world's bounds (grown by one unit), as nothing lies beyond them; the
// baseline asks the library the same shortened query, so both sides do the same work.
float clipToBounds(btDiscreteDynamicsWorld& w, btVector3 from, btVector3 dir, float length) {
    // Clips the ray against the three pairs of bounding planes in turn, narrowing the interval t0
    // to t1. It returns the distance at which the ray leaves the bounds, capped at length, or -1
    // if it misses them. Only the end is shortened; the entry distance t0 serves just to detect a
    // miss. With x bounds of -101 to 101 after growing, a ray from x = 95 along +x with length 100
    // is cut to 6.
    btVector3 mn, mx;
    w.getBroadphase()->getBroadphaseAabb(mn, mx);
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float t0 = 0, t1 = length;
    for (int i = 0; i < 3; ++i) {
        float d = dir[i], o = from[i];
        // A ray parallel to this pair of planes cannot cross them, and dividing by its near-zero
        // component would give infinities or NaN. It either lies between them and is unaffected,
        // or misses altogether.
        if (std::fabs(d) < 1e-12f) {
            if (o < mn[i] || o > mx[i]) return -1;
            continue;
        }
        float a = (mn[i] - o) / d, b = (mx[i] - o) / d;
        // A negative direction meets the far plane first. From x = 95 along -x with bounds of -101
        // and 101, a is 196 and b is -6, so they are swapped to keep a as entry and b as exit.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return -1;
    }
    return t1;
}

// The same queries made directly on Bullet: the baseline of every comparison.
struct DirectRay {
    const Layout& l;
    btDiscreteDynamicsWorld& w;
    bool operator()(size_t i) const {
        btVector3 from = bt(l.rayFrom[i]), dir = bt(l.rayDir[i]);
        float len = clipToBounds(w, from, dir, kRayLength);
        // Covers both the miss value and a ray starting on the border and heading out. Either
        // counts as no hit, and the library is not handed a ray of zero length.
        if (len <= 0) return false;
        btVector3 to = from + dir * len;
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        // These flags are part of what is being measured: triangles seen from behind are ignored,
        // and convex shapes are tested with the GJK cast in place of the library's default.
        // Changing them can change both the hit rate and the cost.
        cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces |
                     btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        w.rayTest(from, to, cb);
        return cb.hasHit();
    }
};

struct DirectSphereCast {
    const Layout& l;
    btDiscreteDynamicsWorld& w;
    btSphereShape sphere{kCastRadius};
    bool operator()(size_t i) {
        btVector3 from = bt(l.rayFrom[i]), dir = bt(l.rayDir[i]);
        // Clipped as ours is: against the bounds grown by the sphere's reach.
        float reach = kCastRadius * std::sqrt(3.0f);
        float len = clipToBounds(w, from - dir * reach, dir, kCastLength + reach);
        if (len <= 0) return false;
        // Converts the distance back to one measured from the real start. If the bounds end 6
        // ahead, the shifted ray is clipped at about 6.52 and the sweep becomes 6. The cap keeps
        // rounding from taking it past kCastLength.
        len = std::min(kCastLength, len - reach);
        if (len <= 0) return false;
        btVector3 to = from + dir * len;
        btCollisionWorld::ClosestConvexResultCallback cb(from, to);
        // Both transforms have the same rotation, so the sphere is only translated. The last
        // argument allows no penetration before a contact counts.
        w.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                          btTransform(btQuaternion::getIdentity(), to), cb, 0);
        return cb.hasHit();
    }
};

struct DirectOverlap {
    struct Collect : btCollisionWorld::ContactResultCallback {
        // Points to the vector owned by DirectOverlap and has to be set before the contact test,
        // as there is no default.
        std::vector<const btCollisionObject*>* out;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            // The library can also report points that are merely close, with a positive distance;
            // only touching or penetrating ones count as overlap. The probe may come as either
            // side, so both are stored and the probe is subtracted later. The comma puts both
            // pushes under the condition.
            if (cp.getDistance() <= 0)
                out->push_back(a->getCollisionObject()), out->push_back(b->getCollisionObject());
            return 0;
        }
    };
    const Layout& l;
    btDiscreteDynamicsWorld& w;
    btSphereShape sphere{kOverlapRadius};
    // Never added to the world: contactTest accepts an object from outside it, so the probe cannot
    // turn up in other queries.
    btCollisionObject probe;
    // Kept between queries so that clearing it retains its capacity and later calls rarely
    // allocate.
    std::vector<const btCollisionObject*> out;
    DirectOverlap(const Layout& layout, btDiscreteDynamicsWorld& world) : l(layout), w(world) {
        // The probe now points at this object's own sphere, so a copy would refer to the sphere of
        // the original. The benchmarks keep the query as a named local and capture it by
        // reference.
        probe.setCollisionShape(&sphere);
    }
    // Objects overlapping the sphere, less the probe itself.
    size_t operator()(size_t i) {
        out.clear();
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(l.overlapAt[i])));
        Collect cb;
        cb.out = &out;
        w.contactTest(&probe, cb);
        // One object can produce several contact points. Two contacts with the terrain and one
        // with a box store six entries; sorting and removing duplicates leaves probe, terrain and
        // box, and the result is 2. With no contact the list is empty and there is no probe to
        // subtract.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out.size() - (out.empty() ? 0 : 1);
    }
};

void BM_Raycast_Ours(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    size_t i = 0, hits = 0;
    QueryHit hit;
    for (auto _ : state) {
        // Adding up the results gives the loop an observable outcome, so the queries cannot be
        // optimized away. The hit rate derived from it also shows whether the three variants are
        // finding comparable things.
        hits += s.raycast(l.rayFrom[i], l.rayDir[i], kRayLength, hit);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
void BM_Raycast_Physics(benchmark::State& state) {
    const Layout& l = layout();
    // Done once before the loop so that the static Physics calls reach this world and the switch
    // is not timed.
    scene().world.makeCurrent();
    size_t i = 0, hits = 0;
    RaycastHit hit;
    for (auto _ : state) {
        hits += Physics::raycast(l.rayFrom[i], l.rayDir[i], hit, kRayLength);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
void BM_Raycast_Direct(benchmark::State& state) {
    DirectRay query{layout(), direct().world};
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += query(i);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}

void BM_SphereCast_Ours(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    size_t i = 0, hits = 0;
    QueryHit hit;
    for (auto _ : state) {
        hits += s.sphereCast(l.rayFrom[i], kCastRadius, l.rayDir[i], kCastLength, hit);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
void BM_SphereCast_Physics(benchmark::State& state) {
    const Layout& l = layout();
    scene().world.makeCurrent();
    size_t i = 0, hits = 0;
    RaycastHit hit;
    for (auto _ : state) {
        hits += Physics::sphereCast(l.rayFrom[i], kCastRadius, l.rayDir[i], hit, kCastLength);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
void BM_SphereCast_Direct(benchmark::State& state) {
    DirectSphereCast query{layout(), direct().world};
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += query(i);
        i = (i + 1) % kQueries;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}

void BM_OverlapSphere_Ours(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    std::vector<ColliderId> out;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        // The output vector is reused across queries, so growing it is a cost of the early
        // iterations rather than of each one.
        found += static_cast<size_t>(s.overlapSphere(l.overlapAt[i], kOverlapRadius, out));
        i = (i + 1) % kQueries;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
void BM_OverlapSphere_Physics(benchmark::State& state) {
    const Layout& l = layout();
    scene().world.makeCurrent();
    std::vector<Collider*> out;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += static_cast<size_t>(Physics::overlapSphere(l.overlapAt[i], kOverlapRadius, out));
        i = (i + 1) % kQueries;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
void BM_OverlapSphere_Direct(benchmark::State& state) {
    DirectOverlap query(layout(), direct().world);
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += query(i);
        i = (i + 1) % kQueries;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

// One step with n bodies kept awake on the terrain.
void BM_StepAwakeBodies(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // A separate space is used so that waking and stepping bodies does not disturb the shared
    // level that the query benchmarks read.
    PhysicsSpace s;
    const Layout& l = layout();
    ColliderDesc m;
    m.shape = ShapeDesc::triangles(l.mesh);
    s.createCollider(m);
    std::vector<BodyId> bodies;
    Random rng(3);
    for (int i = 0; i < n; ++i) {
        float x = rng.range(-60.0f, 60.0f), z = rng.range(-60.0f, 60.0f);
        BodyDesc bd;
        // The five starting heights are 0.6, 1.7, 2.8, 3.9 and 5.0 above the ground. Steps of 1.1
        // exceed the size of a body, which reduces overlaps between bodies whose random positions
        // coincide.
        bd.pose.position = {x, heightAt(x, z) + 0.6f + (i % 5) * 1.1f, z};
        BodyId b = s.createBody(bd);
        ColliderDesc d;
        d.shape = i % 2 ? ShapeDesc::sphere(0.5f) : ShapeDesc::box({1, 1, 1});
        d.body = b;
        s.createCollider(d);
        bodies.push_back(b);
    }
    // One simulated second, letting the bodies drop and build up contacts before measuring.
    for (int i = 0; i < 50; ++i)
        s.step(0.02f);
    double stepNs = 0;
    for (auto _ : state) {
        // Bodies are woken before each step because they would otherwise fall asleep and make
        // later steps cheaper. The waking is kept out of the benchmark's time, and the separate
        // clock around the step also leaves out the cost of pausing and resuming.
        state.PauseTiming();
        for (BodyId b : bodies)
            s.wakeUp(b);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        s.step(0.02f);
        stepNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["awake"] = s.awakeBodyCount();
    // Nanoseconds times 1e-3 give microseconds, divided by steps times bodies. The divisor is the
    // number of bodies created, not the awake count reported beside it.
    state.counters["us_per_awake_body"] = stepNs * 1e-3 / (double(state.iterations()) * n);
}

// The same step with the same bodies made directly on the library, alternated with ours.
void BM_Compare_StepAwakeBodies(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Layout& l = layout();
    PhysicsSpace s;
    ColliderDesc m;
    m.shape = ShapeDesc::triangles(l.mesh);
    s.createCollider(m);
    std::vector<BodyId> bodies;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld w(&dispatcher, &broadphase, &solver, &config);
    // Copied because the library's triangle array takes pointers to int while the mesh stores
    // unsigned indices. The copy must outlive the array and the shape built on it.
    std::vector<int> indices(l.mesh->indices.begin(), l.mesh->indices.end());
    std::vector<float> verts;
    for (Vector3 v : l.mesh->vertices)
        verts.insert(verts.end(), {v.x, v.y, v.z});
    btTriangleIndexVertexArray array(static_cast<int>(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                     static_cast<int>(verts.size() / 3), verts.data(), 3 * sizeof(float));
    btBvhTriangleMeshShape terrainShape(&array, true);
    btCollisionObject terrainObject;
    terrainObject.setCollisionShape(&terrainShape);
    terrainObject.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    w.addCollisionObject(&terrainObject, btBroadphaseProxy::StaticFilter,
                         btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    // Shapes carry no per-body state, so all direct bodies share one sphere and one cube. They are
    // declared before the bodies that point to them.
    btSphereShape sphere(0.5f);
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> direct;
    // Positions are drawn as in BM_StepAwakeBodies with the same seed, and each is given to both
    // sides, so their bodies start from identical places.
    Random rng(3);
    for (int i = 0; i < n; ++i) {
        float x = rng.range(-60.0f, 60.0f), z = rng.range(-60.0f, 60.0f);
        Vector3 at(x, heightAt(x, z) + 0.6f + (i % 5) * 1.1f, z);
        BodyDesc bd;
        bd.pose.position = at;
        BodyId b = s.createBody(bd);
        ColliderDesc d;
        d.shape = i % 2 ? ShapeDesc::sphere(0.5f) : ShapeDesc::box({1, 1, 1});
        d.body = b;
        s.createCollider(d);
        bodies.push_back(b);
        // The cast gives the conditional a common type; pointers to two unrelated derived shapes
        // would not convert to each other.
        btCollisionShape* shape = i % 2 ? static_cast<btCollisionShape*>(&sphere) : &box;
        btVector3 inertia;
        shape->calculateLocalInertia(1, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(bt(at));
        direct.push_back(std::make_unique<btRigidBody>(info));
        w.addRigidBody(direct.back().get());
    }
    for (int i = 0; i < 50; ++i) {
        s.step(0.02f);
        w.stepSimulation(0.02f, 0, 0.02f);
    }
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, directNs = 0;
    for (auto _ : state) {
        // Both sides are woken before the first clock reading, so this is in neither counter. The
        // benchmark's own time per iteration does include it, along with both steps.
        for (BodyId b : bodies)
            s.wakeUp(b);
        for (auto& b : direct)
            b->activate(true);
        auto t0 = Clock::now();
        s.step(0.02f);
        // This reading ends our step and starts the library's, so nothing runs untimed between
        // them.
        auto t1 = Clock::now();
        w.stepSimulation(0.02f, 0, 0.02f);
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // The bodies and the terrain object are declared after the world and so are destroyed before
    // it. They have to be removed here while the world's pointers to them are still valid.
    for (auto& b : direct)
        w.removeRigidBody(b.get());
    w.removeCollisionObject(&terrainObject);
    double steps = double(state.iterations());
    state.counters["ours_us_per_body"] = oursNs * 1e-3 / (steps * n);
    state.counters["direct_us_per_body"] = directNs * 1e-3 / (steps * n);
    state.counters["ratio"] = oursNs / directNs;
}

// --- scaling: n bodies resting on one ground box, awake or asleep, ours against the library's own step

// The library side gets what ours sets up: a pair filter callback, the same gravity, friction, sleep
// thresholds and damping, a shape per body, bounds updated only for moving objects, a static ground
// that sleeps.
struct DirectFilter : btOverlapFilterCallback {
    // An installed callback replaces the pair cache's own group and mask test, so that test is
    // repeated at the end. The static check comes first because in ScaleWorlds the ground shares
    // the bodies' group and mask.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
        auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
        if (oa->isStaticObject() && ob->isStaticObject()) return false;
        return (a->m_collisionFilterGroup & b->m_collisionFilterMask) &&
               (b->m_collisionFilterGroup & a->m_collisionFilterMask);
    }
};

struct ScaleWorlds {
    int n;
    PhysicsSpace ours;
    std::vector<BodyId> bodies;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld w{&dispatcher, &broadphase, &solver, &config};
    DirectFilter filter;
    btBoxShape groundShape;
    btCollisionObject groundObject;
    // A shape per body, as ours has one per collider.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> direct;
    double oursBuildMs = 0, directBuildMs = 0;

    // The ground's edge length for a square grid spaced 1.5 apart, plus a margin. For n = 1000 the
    // grid is 32 wide and the side is 32 * 1.5 + 4 = 52.
    static float side(int n) { return std::ceil(std::sqrt(float(n))) * 1.5f + 4; }
    // Fills the grid row by row, centred roughly on the origin. With n = 1000, i = 0 gives x = z =
    // -24, and i = 33 is column 1 of row 1, so x = z = -22.5. The gap of 0.5 between unit-sized
    // bodies keeps neighbours apart, leaving each with just its ground contact. At y = 0.5 they
    // start exactly on the ground's top at y = 0.
    static Vector3 at(int i, int n) {
        int row = static_cast<int>(std::ceil(std::sqrt(float(n))));
        return {(i % row) * 1.5f - side(n) / 2 + 2, 0.5f, (i / row) * 1.5f - side(n) / 2 + 2};
    }

    // Our bodies' default angular drag, as the per-second factor ours hands the library at 0.02 s.
    static constexpr float kAngularDrag = 0.05f;
    static float perSecondDamping(float drag, float dt) {
        // The library multiplies the velocity by (1 - damping) to the power dt each step, so this
        // finds the damping for which that equals 1 / (1 + drag * dt). With drag 0.05 and dt 0.02
        // the step factor is 1 / 1.001; over 50 steps that is about 0.951, giving a damping near
        // 0.049. dt must be above zero.
        return 1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt);
    }

    explicit ScaleWorlds(int count)
        : n(count), groundShape(btVector3(side(count) / 2, 0.5f, side(count) / 2)) {
        using Clock = std::chrono::steady_clock;
        auto t0 = Clock::now();
        ColliderDesc g;
        g.shape = ShapeDesc::box({side(n), 1, side(n)});
        g.pose.position = {0, -0.5f, 0};
        ours.createCollider(g);
        for (int i = 0; i < n; ++i) {
            BodyDesc bd;
            bd.pose.position = at(i, n);
            BodyId b = ours.createBody(bd);
            ColliderDesc d;
            d.shape = i % 2 ? ShapeDesc::sphere(0.5f) : ShapeDesc::box({1, 1, 1});
            d.body = b;
            ours.createCollider(d);
            bodies.push_back(b);
        }
        auto t1 = Clock::now();
        // Installed before anything is added, because adding an object can already create pairs.
        w.getPairCache()->setOverlapFilterCallback(&filter);
        // By default the library refreshes the bounds of sleeping objects too, a cost that would
        // grow with n even when nothing moves.
        w.setForceUpdateAllAabbs(false);
        // Set before the bodies are added, since each one takes over the world's gravity when it
        // is added.
        w.setGravity(btVector3(0, -9.81f, 0)); // our default
        const float angularDamping = perSecondDamping(kAngularDrag, 0.02f);
        const float friction = PhysicsMaterial{}.dynamicFriction;
        groundObject.setCollisionShape(&groundShape);
        groundObject.setFriction(friction);
        groundObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        groundObject.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // The dispatcher skips a pair only when neither object is active. An active ground would
        // keep its pair with each sleeping body being processed in every step.
        groundObject.forceActivationState(ISLAND_SLEEPING);
        // Ground and bodies alike use group 1 and a mask of all bits, so the masks reject nothing
        // and only the filter's static check can refuse a pair.
        w.addCollisionObject(&groundObject, 1, -1);
        for (int i = 0; i < n; ++i) {
            if (i % 2)
                shapes.push_back(std::make_unique<btSphereShape>(0.5f));
            else
                shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
            btCollisionShape* shape = shapes.back().get();
            btVector3 inertia;
            shape->calculateLocalInertia(1, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape, inertia);
            info.m_startWorldTransform.setOrigin(bt(at(i, n)));
            info.m_friction = friction;
            direct.push_back(std::make_unique<btRigidBody>(info));
            direct.back()->setSleepingThresholds(0.1f, 0.1f);
            direct.back()->setDamping(0, angularDamping);
            w.addRigidBody(direct.back().get(), 1, -1);
        }
        auto t2 = Clock::now();
        oursBuildMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        directBuildMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // Pairs first, from the back (each in constant time), so that no removal walks the others; the
    // simulated list at once, as the library searches it for each body it removes.
    ~ScaleWorlds() {
        btOverlappingPairCache* cache = w.getPairCache();
        for (int k = cache->getNumOverlappingPairs(); k > 0; k = cache->getNumOverlappingPairs()) {
            btBroadphasePair& p = cache->getOverlappingPairArray()[k - 1];
            cache->removeOverlappingPair(p.m_pProxy0, p.m_pProxy1, &dispatcher);
            // Stops if the removal did not shrink the cache, which would otherwise loop forever on
            // the same pair.
            if (cache->getNumOverlappingPairs() >= k) break;
        }
        for (auto& b : direct)
            w.btCollisionWorld::removeCollisionObject(b.get());
        w.getNonStaticRigidBodies().clear();
        w.removeCollisionObject(&groundObject);
    }
    void wakeAll() {
        for (BodyId b : bodies)
            ours.wakeUp(b);
        for (auto& b : direct)
            b->activate(true);
    }
    // A body waiting to be deactivated still counts as active here, so zero means they have all
    // really fallen asleep.
    int directAwake() const {
        int k = 0;
        for (auto& b : direct)
            k += b->isActive();
        return k;
    }
};

// state.range(0): bodies; state.range(1): 1 awake (woken before every step), 0 asleep.
void BM_Compare_StepScaling(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool awake = state.range(1) != 0;
    ScaleWorlds s(n);
    // Settle: resting bodies fall asleep within a few seconds on both sides.
    for (int i = 0; i < 400 && (s.ours.awakeBodyCount() > 0 || s.directAwake() > 0); ++i) {
        s.ours.step(0.02f);
        s.w.stepSimulation(0.02f, 0, 0.02f);
    }
    using Clock = std::chrono::steady_clock;
    // The first step after all fell asleep is timed apart: ours then walks every contact once more, as
    // the bodies leave its awake list. A few more steps, and the rest is the steady cost.
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    if (awake) s.wakeAll();
    auto f0 = Clock::now();
    s.ours.step(0.02f);
    state.counters["ours_first_ms"] = ms(f0);
    f0 = Clock::now();
    s.w.stepSimulation(0.02f, 0, 0.02f);
    state.counters["direct_first_ms"] = ms(f0);
    for (int i = 0; i < 3; ++i) {
        if (awake) s.wakeAll();
        s.ours.step(0.02f);
        s.w.stepSimulation(0.02f, 0, 0.02f);
    }
    double oursNs = 0, directNs = 0;
    int round = 0;
    for (auto _ : state) {
        if (awake) s.wakeAll();
        // Alternate which side goes first, so that neither always meets the caches the other left.
        bool oursFirst = round++ % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            auto t0 = Clock::now();
            // The comparison picks the side for both passes. With oursFirst true, k = 0 runs ours
            // and k = 1 the library; with it false, k = 0 runs the library and k = 1 ours. The
            // same condition selects the total below, so the two must change together.
            if (oursFirst == (k == 0))
                s.ours.step(0.02f);
            else
                s.w.stepSimulation(0.02f, 0, 0.02f);
            double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            (oursFirst == (k == 0) ? oursNs : directNs) += ns;
        }
    }
    double steps = double(state.iterations());
    state.counters["ours_ms"] = oursNs * 1e-6 / steps;
    state.counters["direct_ms"] = directNs * 1e-6 / steps;
    state.counters["ratio"] = oursNs / directNs;
    // The awake counts let a reader check the case: a nonzero value in the asleep case would mean
    // the timed steps included moving bodies.
    state.counters["ours_awake"] = s.ours.awakeBodyCount();
    state.counters["direct_awake"] = s.directAwake();
    state.counters["ours_build_ms"] = s.oursBuildMs;
    state.counters["direct_build_ms"] = s.directBuildMs;
}

// n bodies on a ground, a step taken so that each has its contact, then every collider and body
// destroyed one by one in the order made (as a scene's teardown does): the cost per body must stay
// flat as n grows.
void BM_DestroyBodies(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double ns = 0;
    for (auto _ : state) {
        // Timing stays paused for nearly the whole iteration, so the benchmark's own time says
        // little here. The result to read is us_per_body, taken from the separate clock.
        state.PauseTiming();
        auto space = std::make_unique<PhysicsSpace>();
        ColliderDesc g;
        g.shape = ShapeDesc::box({ScaleWorlds::side(n), 1, ScaleWorlds::side(n)});
        g.pose.position = {0, -0.5f, 0};
        space->createCollider(g);
        std::vector<std::pair<BodyId, ColliderId>> made;
        for (int i = 0; i < n; ++i) {
            BodyDesc bd;
            bd.pose.position = ScaleWorlds::at(i, n);
            BodyId b = space->createBody(bd);
            ColliderDesc d;
            d.shape = i % 2 ? ShapeDesc::sphere(0.5f) : ShapeDesc::box({1, 1, 1});
            d.body = b;
            made.push_back({b, space->createCollider(d)});
        }
        space->step(0.02f);
        auto t0 = std::chrono::steady_clock::now();
        for (auto [b, c] : made) {
            // The collider goes before the body it is attached to, so a body is never destroyed
            // while still carrying its collider.
            space->destroyCollider(c);
            space->destroyBody(b);
        }
        // This step is inside the measured span, so any cleanup the space puts off until its next
        // step is charged to the destruction.
        space->step(0.02f);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // Frees the space while the clock is stopped, keeping its own teardown out of the result.
        space.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_body"] = ns * 1e-3 / (double(state.iterations()) * n);
}

// One frame of 100 character capsules walking on the level (their moves only).
void BM_Frame100CapsuleMovers(benchmark::State& state) {
    OurLevel& level = ours();
    const Layout& l = layout();
    std::vector<std::unique_ptr<CapsuleMover>> movers;
    CapsuleMoverSettings settings;
    settings.center = {0, 1, 0};
    Random rng(11);
    std::vector<Vector3> dirs;
    for (int i = 0; i < 100; ++i) {
        // Spreads the starting points over the layout; the highest index is 99 * 7 = 693, within
        // the 1024 available. With the 0.5 added below, the movers start 1.5 above the ground.
        Vector3 at = l.overlapAt[static_cast<size_t>(i) * 7];
        movers.push_back(std::make_unique<CapsuleMover>(level.space, at + Vector3(0, 0.5f, 0), settings));
        Vector3 d = rng.onUnitSphere();
        // Flattened and then normalized so that each mover walks at the same horizontal speed
        // whatever its random direction.
        d.y = 0;
        dirs.push_back(d.normalized());
    }
    const float dt = 1.0f / 60;
    int frame = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < movers.size(); ++i) {
            // Turn now and then so that they keep meeting boxes rather than leaving the level.
            Vector3 d = (frame / 120) % 2 ? -dirs[i] : dirs[i];
            // Speed 4 gives a horizontal move of about 0.067 per frame. The constant 0.2 downwards
            // presses the capsule towards the ground so that it follows slopes.
            movers[i]->move(d * (4 * dt) + Vector3(0, -0.2f, 0), dt);
        }
        ++frame;
    }
    int grounded = 0;
    for (auto& m : movers)
        grounded += m->isGrounded();
    state.counters["grounded"] = grounded;
}

// Ours and direct alternated in small batches over the same queries, so that load and clock changes
// on the machine fall on both alike; the counters give each one's time per query and their ratio.
template <class Ours, class Direct>
void compare(benchmark::State& state, Ours ours, Direct direct) {
    using Clock = std::chrono::steady_clock;
    // One clock reading spans 64 queries, which spreads the cost of reading the clock thinly
    // enough for queries that may be very short.
    constexpr size_t kBatch = 64;
    double oursNs = 0, directNs = 0;
    size_t queries = 0, start = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // Which side goes first alternates, so that neither always meets the caches the other warmed.
        for (int side = 0; side < 2; ++side) {
            bool runOurs = oursFirst == (side == 0);
            auto t0 = Clock::now();
            // Both sides run the same indices, start to start + 63, before start moves on. The
            // callables add to counters captured by reference, so their results survive although
            // they are passed by value.
            for (size_t k = 0; k < kBatch; ++k)
                runOurs ? ours((start + k) % kQueries) : direct((start + k) % kQueries);
            double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            (runOurs ? oursNs : directNs) += ns;
        }
        oursFirst = !oursFirst;
        queries += kBatch;
        start = (start + kBatch) % kQueries;
    }
    state.counters["ours_ns"] = oursNs / double(queries);
    state.counters["direct_ns"] = directNs / double(queries);
    state.counters["ratio"] = oursNs / directNs;
}

void BM_Compare_Raycast(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    DirectRay baseline{l, direct().world};
    QueryHit hit;
    size_t hits = 0;
    compare(
        state, [&](size_t i) { hits += s.raycast(l.rayFrom[i], l.rayDir[i], kRayLength, hit); },
        [&](size_t i) { hits += baseline(i); });
    // Both sides add to this count and it is not reported, so it is marked as used to keep the
    // compiler from dropping the queries.
    benchmark::DoNotOptimize(hits);
}

void BM_Compare_SphereCast(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    DirectSphereCast baseline{l, direct().world};
    QueryHit hit;
    size_t hits = 0;
    compare(
        state,
        [&](size_t i) { hits += s.sphereCast(l.rayFrom[i], kCastRadius, l.rayDir[i], kCastLength, hit); },
        [&](size_t i) { hits += baseline(i); });
    benchmark::DoNotOptimize(hits);
}

void BM_Compare_OverlapSphere(benchmark::State& state) {
    const Layout& l = layout();
    PhysicsSpace& s = ours().space;
    // Its result leaves out the probe, so both callables add up plain counts of objects found.
    DirectOverlap baseline(l, direct().world);
    std::vector<ColliderId> found;
    size_t n = 0;
    compare(
        state,
        [&](size_t i) { n += static_cast<size_t>(s.overlapSphere(l.overlapAt[i], kOverlapRadius, found)); },
        [&](size_t i) { n += baseline(i); });
    benchmark::DoNotOptimize(n);
}

// The same three through the game-facing calls on the component world (same content).
void BM_Compare_Raycast_Physics(benchmark::State& state) {
    const Layout& l = layout();
    scene().world.makeCurrent();
    DirectRay baseline{l, direct().world};
    RaycastHit hit;
    size_t hits = 0;
    compare(
        state, [&](size_t i) { hits += Physics::raycast(l.rayFrom[i], l.rayDir[i], hit, kRayLength); },
        [&](size_t i) { hits += baseline(i); });
    benchmark::DoNotOptimize(hits);
}

void BM_Compare_SphereCast_Physics(benchmark::State& state) {
    const Layout& l = layout();
    scene().world.makeCurrent();
    DirectSphereCast baseline{l, direct().world};
    RaycastHit hit;
    size_t hits = 0;
    compare(
        state,
        [&](size_t i) {
            hits += Physics::sphereCast(l.rayFrom[i], kCastRadius, l.rayDir[i], hit, kCastLength);
        },
        [&](size_t i) { hits += baseline(i); });
    benchmark::DoNotOptimize(hits);
}

void BM_Compare_OverlapSphere_Physics(benchmark::State& state) {
    const Layout& l = layout();
    scene().world.makeCurrent();
    DirectOverlap baseline(l, direct().world);
    std::vector<Collider*> found;
    size_t n = 0;
    compare(
        state,
        [&](size_t i) {
            n += static_cast<size_t>(Physics::overlapSphere(l.overlapAt[i], kOverlapRadius, found));
        },
        [&](size_t i) { n += baseline(i); });
    benchmark::DoNotOptimize(n);
}

// A whole frame of the component world above (one physics step with its transform syncing and
// callbacks, the 100 bodies asleep or not as they are).
void BM_SceneFrame(benchmark::State& state) {
    SceneLevel& level = scene();
    level.world.makeCurrent();
    for (auto _ : state)
        level.world.step();
}

// n crates (a body and a box each) resting asleep on a ground, as components: one frame of the world
// (the transforms synced before and after the step), and the world torn down at the end.
struct CrateWorld {
    // Held by pointer so that BM_CratesTeardown can destroy the whole world at a moment it
    // chooses, by resetting the CrateWorld.
    std::unique_ptr<TestWorld> world = std::make_unique<TestWorld>(0.02f);
    explicit CrateWorld(int n) {
        // The same grid as ScaleWorlds::at uses: for n = 1000, 32 crates per row on a ground of
        // side 52. The ground is 1 thick and centred at -0.5, so crates at y = 0.5 start resting
        // on it.
        int row = static_cast<int>(std::ceil(std::sqrt(float(n))));
        float side = float(row) * 1.5f + 4;
        SceneObject& ground = world->createObject("ground");
        ground.transform().setPosition({0, -0.5f, 0});
        ground.addComponent<BoxCollider>().size = {side, 1, side};
        for (int i = 0; i < n; ++i) {
            SceneObject& c = world->createObject("crate");
            c.transform().setPosition(
                {(i % row) * 1.5f - side / 2 + 2, 0.5f, (i / row) * 1.5f - side / 2 + 2});
            c.addComponent<Rigidbody>();
            c.addComponent<BoxCollider>();
        }
        // 300 steps of 0.02 are 6 simulated seconds for the crates to come to rest before anything
        // is timed.
        world->step(300);
    }
};

void BM_CratesFrame(benchmark::State& state) {
    CrateWorld crates(static_cast<int>(state.range(0)));
    crates.world->makeCurrent();
    for (auto _ : state)
        crates.world->step();
    state.counters["awake"] = crates.world->system<PhysicsWorld>().space().awakeBodyCount();
    // The inverted rate is elapsed seconds divided by iterations times crates. For 1000 frames of
    // 1000 crates taking 2 seconds it is 2 microseconds per crate.
    state.counters["us_per_crate"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CratesTeardown(benchmark::State& state) {
    for (auto _ : state) {
        // Building and settling the crates is left out, so only the reset is timed.
        state.PauseTiming();
        auto crates = std::make_unique<CrateWorld>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        crates.reset();
    }
    state.counters["per_crate"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_CratesFrame)->Arg(1000)->Arg(3300)->Arg(10000)->Unit(benchmark::kMicrosecond);
// Each iteration builds and settles a whole world outside the timed part, so the fixed count stops
// the library from adding many iterations to fill its minimum time.
BENCHMARK(BM_CratesTeardown)->Arg(1000)->Arg(3300)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_Raycast);
BENCHMARK(BM_Compare_SphereCast);
BENCHMARK(BM_Compare_OverlapSphere);
BENCHMARK(BM_Compare_Raycast_Physics);
BENCHMARK(BM_Compare_SphereCast_Physics);
BENCHMARK(BM_Compare_OverlapSphere_Physics);
BENCHMARK(BM_Raycast_Ours);
BENCHMARK(BM_Raycast_Physics);
BENCHMARK(BM_Raycast_Direct);
BENCHMARK(BM_SphereCast_Ours);
BENCHMARK(BM_SphereCast_Physics);
BENCHMARK(BM_SphereCast_Direct);
BENCHMARK(BM_OverlapSphere_Ours);
BENCHMARK(BM_OverlapSphere_Physics);
BENCHMARK(BM_OverlapSphere_Direct);
BENCHMARK(BM_StepAwakeBodies)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compare_StepAwakeBodies)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
// Without a fixed count the library would call the function repeatedly with growing counts,
// building and settling the worlds anew each time.
BENCHMARK(BM_Compare_StepScaling)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_StepScaling)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_StepScaling)->Args({100000, 1})->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_StepScaling)->Args({100000, 0})->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyBodies)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame100CapsuleMovers)->Unit(benchmark::kMicrosecond);
// Registered last, so its stepping of the shared scene comes after the queries on that scene when
// the benchmarks run in their registered order.
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMicrosecond);

// The fixtures are built before any timing, so that no benchmark runs on caches another one warmed.
int main(int argc, char** argv) {
    // The layout comes first because the three levels are built from it. This happens before the
    // arguments are read, so even a filtered run pays for all the fixtures.
    layout();
    ours();
    direct();
    scene();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
