// Casts and overlaps: the filters, the library callbacks and the public queries.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Runs ray, sweep and overlap queries against a Bullet world. The public methods turn down bad
// input, build a QueryFilter and pass it to Impl, which gives the library a callback. The filter
// is applied twice: first to whole objects, then to the collider found behind a result. Results
// come back as fractions of the cast's length or as collider indices, and are turned into
// distances and ids at the end. Past the public methods a direction must have unit length, since
// distances are measured along it.
constexpr float kMaxQueryDistance = 1e6f;
// A fraction of the sweep, not a length: over a sweep of 1000 units it stands for 0.001 units.
constexpr float kStartEpsilon = 1e-6f;
} // namespace

// UseGlobal falls back on the space's own hitTriggers. The ignore, asCollider and skipStartInside
// fields keep the defaults of QueryFilter.
QueryFilter PhysicsSpace::Impl::makeFilter(uint32_t mask, QueryTriggerInteraction triggers) const {
    QueryFilter f;
    f.mask = mask;
    f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                    (triggers == QueryTriggerInteraction::UseGlobal && hitTriggers);
    return f;
}

// Takes an index of -1 and refuses it, so the result of a failed collider look-up can be passed in
// unchecked.
bool PhysicsSpace::Impl::colliderPasses(int32_t ci, const QueryFilter& f) const {
    if (ci < 0 || static_cast<size_t>(ci) >= colliders.size()) return false;
    const ColliderRec& c = colliders[static_cast<size_t>(ci)];
    if (!c.alive || !c.enabled || ci == f.ignore) return false;
    if (!(f.mask & (1u << c.layer))) return false;
    if (c.trigger && !f.hitTriggers) return false;
    // The query stands in for a collider here: it must not find itself, it leaves triggers out
    // even when hitTriggers is set, and it keeps to the pairs that collidersCollide allows.
    if (f.asCollider >= 0) {
        if (ci == f.asCollider || c.trigger) return false;
        if (!collidersCollide(static_cast<uint32_t>(f.asCollider), static_cast<uint32_t>(ci))) return false;
    }
    return true;
}

// A coarse test: a body passes as soon as one of its solids does, so the collider that was really
// hit has to go through colliderPasses again. With solids on layers 3 and 5 and a mask of 1 << 5
// the body passes, yet a hit on the layer 3 solid must still be dropped.
bool PhysicsSpace::Impl::objectPasses(const btCollisionObject* obj, const QueryFilter& f) const {
    int index = obj->getUserIndex();
    if (index < 0) return false;
    if (obj->getUserIndex2() == kObjCollider) return colliderPasses(index, f);
    if (obj->getUserIndex2() == kObjBody) {
        for (uint32_t s : bodies[static_cast<size_t>(index)].solids)
            if (colliderPasses(static_cast<int32_t>(s), f)) return true;
    }
    return false;
}

// Brings the point into the shape's own frame and tests it there, the surface counting as inside.
// Shapes other than boxes, spheres and capsules answer false, so a start inside a mesh is not
// noticed here.
bool PhysicsSpace::Impl::pointInside(const ColliderRec& c, const btVector3& p) const {
    btTransform t;
    if (c.solidPartOfBody() && c.childIndex >= 0) {
        const BodyRec& b = bodies[static_cast<size_t>(c.body)];
        t = b.rb->getWorldTransform();
        // In a compound the solid has its own place within the body, so the two transforms are
        // chained: child to body, then body to world.
        if (b.compound) t = t * b.compound->getChildTransform(c.childIndex);
    } else if (c.object) {
        t = c.object->getWorldTransform();
    } else {
        return false;
    }
    btVector3 l = t.invXform(p);
    switch (c.btShape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        btVector3 h = static_cast<const btBoxShape*>(c.btShape.get())->getHalfExtentsWithMargin();
        return std::fabs(l.x()) <= h.x() && std::fabs(l.y()) <= h.y() && std::fabs(l.z()) <= h.z();
    }
    case SPHERE_SHAPE_PROXYTYPE:
        return l.length2() <=
               btScalar(emath::pow(static_cast<const btSphereShape*>(c.btShape.get())->getRadius(), 2));
    case CAPSULE_SHAPE_PROXYTYPE: {
        auto* cap = static_cast<const btCapsuleShape*>(c.btShape.get());
        int up = cap->getUpAxis();
        float half = cap->getHalfHeight();
        // The nearest point of the capsule's axis segment: inside when within a radius of it.
        btVector3 q(0, 0, 0);
        // With up = 1, half = 1 and a radius of 0.5, the point (0.3, 1.2, 0) clamps to (0, 1, 0);
        // the squared distance 0.09 + 0.04 = 0.13 is within 0.25, so it is inside.
        q[up] = std::clamp(float(l[up]), -half, half);
        return (l - q).length2() <= cap->getRadius() * cap->getRadius();
    }
    default:
        return false;
    }
}

// Cuts the ray's far end to where it leaves the world's bounds and returns that length, or -1 when
// it misses them. From x = 0 along +x, with grown bounds of -11 to 11, a ray of 1e6 becomes 11.
// Hit fractions are kept as floats, whose steps near 1 would be about 0.06 units over a length of
// 1e6, so the shorter ray gives finer distances.
float PhysicsSpace::Impl::clipToWorld(const btVector3& from, const btVector3& dir, float maxDistance) const {
    btVector3 mn, mx;
    broadphase.getBroadphaseAabb(mn, mx);
    // The extra unit lets the clipped ray cross a surface lying right on the bounds rather than
    // end on it.
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float t0 = 0, t1 = maxDistance;
    for (int i = 0; i < 3; ++i) {
        float d = dir[i], o = from[i];
        // Nearly parallel to this pair of planes: dividing by d would give huge or undefined
        // values, and all that matters is whether the start lies between them.
        if (std::fabs(d) < 1e-12f) {
            if (o < mn[i] || o > mx[i]) return -1;
            continue;
        }
        float a = (mn[i] - o) / d, b = (mx[i] - o) / d;
        // Going in the negative direction, the ray meets the upper plane first.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        // The ray has left one pair of planes before entering another, so it passes beside the
        // box.
        if (t0 > t1) return -1;
    }
    return t1;
}

namespace {

// What every ray query keeps: back faces of meshes left out, the filter's layers and triggers, and
// no collider the ray starts inside.
struct FilteredRay : btCollisionWorld::RayResultCallback {
    const PhysicsSpace::Impl& impl;
    // Held by reference: the filter has to outlive the callback.
    const QueryFilter& f;
    btVector3 from;

    FilteredRay(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& o)
        : impl(i), f(fl), from(o) {
        // Without the second flag the library tests rays against convex shapes with its faster,
        // approximate method.
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces |
                  btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    // The collider the result belongs to, or -1 when the query leaves it out.
    int32_t accepted(const btCollisionWorld::LocalRayResult& r) const {
        // For a compound the library puts the child's index in m_triangleIndex; a plain convex
        // shape comes without shape info, hence -1.
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int32_t c = impl.colliderOf(r.m_collisionObject, child);
        if (!impl.colliderPasses(c, f)) return -1;
        // Checked for the collider that was hit rather than for the object, so a ray starting
        // inside one solid of a body can still hit another solid of it.
        if (f.skipStartInside && impl.pointInside(impl.colliders[static_cast<size_t>(c)], from)) return -1;
        return c;
    }
    // Despite its name, m_hitNormalLocal is already in world space when the flag says so; rotating
    // it again would turn it wrongly.
    static btVector3 worldNormal(const btCollisionWorld::LocalRayResult& r, bool normalInWorld) {
        return normalInWorld ? r.m_hitNormalLocal
                             : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    }
};

// Keeps the nearest accepted hit. The fraction returned tells the library how far it still has to
// look, so a rejected hit must hand back the old one: shortening the ray there would hide an
// accepted collider behind it.
struct ClosestRay : FilteredRay {
    int32_t collider = -1;
    btVector3 normal{0, 0, 0};

    using FilteredRay::FilteredRay;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        // Tested before the filter as it is the cheaper check. On equal fractions the hit reported
        // first stays.
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        int32_t c = accepted(r);
        if (c < 0) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        collider = c;
        normal = worldNormal(r, normalInWorld);
        return r.m_hitFraction;
    }
};

// Leaves m_closestHitFraction untouched, so the ray is not shortened and hits keep coming along
// its whole length. They arrive in the library's order; raycastAll sorts them.
struct AllRay : FilteredRay {
    struct Hit {
        int32_t collider;
        float fraction;
        btVector3 normal;
    };
    std::vector<Hit>& hits;

    AllRay(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& o, std::vector<Hit>& h)
        : FilteredRay(i, fl, o), hits(h) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int32_t c = accepted(r);
        if (c < 0) return m_closestHitFraction;
        btVector3 n = worldNormal(r, normalInWorld);
        m_collisionObject = r.m_collisionObject;
        // A collider gets one entry, its nearest hit: a mesh crossed at fractions 0.7 and then 0.3
        // ends with 0.3 and the normal found there.
        for (Hit& h : hits)
            if (h.collider == c) {
                if (r.m_hitFraction < h.fraction) h = {c, float(r.m_hitFraction), n};
                return m_closestHitFraction;
            }
        hits.push_back({c, float(r.m_hitFraction), n});
        return m_closestHitFraction;
    }
};

// Keeps the nearest accepted hit of a moving convex shape, narrowing the search as ClosestRay
// does. The start point and direction serve the two optional rejections, for starting inside and
// for surfaces facing away.
struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    btVector3 start, dir;
    bool skipFacingAway;
    int32_t collider = -1;
    btVector3 normal{0, 0, 0}, point{0, 0, 0};

    ClosestSweep(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btVector3& s, const btVector3& d,
                 bool away)
        : impl(i), f(fl), start(s), dir(d), skipFacingAway(away) {}
    // The start is tested here against single-collider objects. A body may hold several solids,
    // and the start lying in one says nothing about the others, so bodies are left to the fraction
    // test on the result.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!impl.objectPasses(obj, f)) return false;
        // A cast starting inside a collider would only be dropped as a hit from inside, after the
        // exact test solved a deep penetration for nothing (a character's ground cast from its capsule).
        if (f.skipStartInside && obj->getUserIndex2() == kObjCollider &&
            impl.pointInside(impl.colliders[static_cast<size_t>(obj->getUserIndex())], start))
            return false;
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        int32_t c = impl.colliderOf(r.m_hitCollisionObject, child);
        if (!impl.colliderPasses(c, f)) return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        // A hit at the very start means the shape already overlaps the collider there.
        if (f.skipStartInside && r.m_hitFraction <= kStartEpsilon) return m_closestHitFraction;
        btVector3 n = normalInWorld
                          ? r.m_hitNormalLocal
                          : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Drops surfaces the shape moves along or away from. Moving along +x, a floor with normal
        // (0, 1, 0) gives 0 and is skipped, while a wall with normal (-1, 0, 0) gives -1 and is
        // kept.
        if (skipFacingAway && n.dot(dir) >= -1e-4f) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        collider = c;
        normal = n;
        // In a convex sweep the library gives this point in world space, despite its name.
        point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }
};

// Gathers the index of each accepted collider with a contact point near enough. Several points can
// come from one collider, so the list may hold duplicates until the caller sorts and thins it.
struct OverlapCollect : btCollisionWorld::ContactResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    const btCollisionObject* query;
    float maxSeparation;
    std::vector<uint32_t>& found;

    OverlapCollect(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btCollisionObject* q, float sep,
                   std::vector<uint32_t>& out)
        : impl(i), f(fl), query(q), maxSeparation(sep), found(out) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        // Distances are negative in penetration: a limit of 0 accepts touching or overlapping
        // shapes, a larger one also accepts a gap up to that size.
        if (cp.getDistance() > maxSeparation) return 0;
        // The library may put the query object on either side of the pair, so the side has to be
        // found before the other one is read.
        bool firstIsQuery = w0->getCollisionObject() == query;
        const btCollisionObjectWrapper* other = firstIsQuery ? w1 : w0;
        int32_t c = impl.colliderOfShape(other->getCollisionObject(), other->getCollisionShape());
        // When the shape alone does not name a collider, the index is used, and it must come from
        // the same side as the other object.
        if (c < 0) c = impl.colliderOf(other->getCollisionObject(), firstIsQuery ? i1 : i0);
        if (impl.colliderPasses(c, f)) found.push_back(static_cast<uint32_t>(c));
        return 0;
    }
};

// Keeps one entry per collider, its deepest contact. The stored normal points from the collider
// towards the query object, so moving that object along it by depth undoes that contact.
struct PenetrationCollect : btCollisionWorld::ContactResultCallback {
    const PhysicsSpace::Impl& impl;
    const QueryFilter& f;
    const btCollisionObject* query;
    std::vector<PhysicsSpace::Impl::Penetration>& out;

    PenetrationCollect(const PhysicsSpace::Impl& i, const QueryFilter& fl, const btCollisionObject* q,
                       std::vector<PhysicsSpace::Impl::Penetration>& o)
        : impl(i), f(fl), query(q), out(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl.objectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), f);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        float depth = -cp.getDistance();
        // Written this way round so that a NaN distance is dropped along with mere touching.
        if (!(depth > 0)) return 0;
        bool firstIsQuery = w0->getCollisionObject() == query;
        const btCollisionObjectWrapper* other = firstIsQuery ? w1 : w0;
        int32_t c = impl.colliderOfShape(other->getCollisionObject(), other->getCollisionShape());
        if (c < 0) c = impl.colliderOf(other->getCollisionObject(), firstIsQuery ? i1 : i0);
        if (!impl.colliderPasses(c, f)) return 0;
        // The normal is on the second object and points at the first.
        btVector3 n = firstIsQuery ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        for (auto& p : out)
            if (p.collider == c) {
                // The normal is replaced together with the depth, since it belongs to that
                // contact: depths of 0.02 and then 0.05 leave the second contact's normal and
                // 0.05.
                if (depth > p.depth) p = {c, n, depth};
                return 0;
            }
        out.push_back({c, n, depth});
        return 0;
    }
};

} // namespace

// Expects a unit direction and writes hit only when it returns true.
bool PhysicsSpace::Impl::rayClosest(const btVector3& from, const btVector3& dir, float maxDistance,
                                    const QueryFilter& f, QueryHit& hit) const {
    float len = clipToWorld(from, dir, maxDistance);
    if (len <= 0) return false;
    btVector3 to = from + dir * len;
    ClosestRay cb(*this, f, from);
    world.rayTest(from, to, cb);
    if (cb.collider < 0) return false;
    // The fraction is of the clipped length, not of maxDistance: a ray of 1000 clipped to 20 and
    // hit at 0.25 gives a distance of 5.
    float d = cb.m_closestHitFraction * len;
    hit.point = fromBt(from + dir * d);
    // A zero normal cannot be normalised; the reverse of the ray's direction stands in for it.
    hit.normal = fromBt(cb.normal.fuzzyZero() ? -dir : cb.normal.normalized());
    hit.distance = d;
    hit.collider = colliderId(static_cast<uint32_t>(cb.collider));
    int32_t b = colliders[static_cast<size_t>(cb.collider)].body;
    hit.body = b >= 0 ? bodyId(static_cast<uint32_t>(b)) : BodyId{};
    return true;
}

bool PhysicsSpace::Impl::sweep(const btConvexShape& shape, const btTransform& from, const btVector3& dir,
                               float maxDistance, const QueryFilter& f, QueryHit& hit,
                               bool skipFacingAway) const {
    btVector3 mn, mx;
    shape.getAabb(btTransform(from.getBasis()), mn, mx);
    float reach = std::max(mn.length(), mx.length());
    // Clip against the world grown by the shape's reach, by moving the start back along the ray.
    btVector3 back = from.getOrigin() - dir * reach;
    float len = clipToWorld(back, dir, maxDistance + reach);
    if (len <= 0) return false;
    len = std::min(maxDistance, len - reach);
    if (len <= 0) return false;
    // The rotation is the same at both ends, so the shape slides without turning.
    btTransform to = from;
    to.setOrigin(from.getOrigin() + dir * len);
    ClosestSweep cb(*this, f, from.getOrigin(), dir, skipFacingAway);
    world.convexSweepTest(&shape, from, to, cb, 0);
    if (cb.collider < 0) return false;
    float d = cb.m_closestHitFraction * len;
    // This is the contact point on the surface. The shape's origin at the moment of the hit is the
    // start plus dir times distance.
    hit.point = fromBt(cb.point);
    hit.normal = fromBt(cb.normal.fuzzyZero() ? -dir : cb.normal.normalized());
    hit.distance = d;
    hit.collider = colliderId(static_cast<uint32_t>(cb.collider));
    int32_t b = colliders[static_cast<size_t>(cb.collider)].body;
    hit.body = b >= 0 ? bodyId(static_cast<uint32_t>(b)) : BodyId{};
    return true;
}

// Overlap test for a convex or other library shape, through the library's general contact test.
// Replaces the contents of out and returns its new size.
int PhysicsSpace::Impl::overlap(btCollisionShape& shape, const btTransform& at, const QueryFilter& f,
                                std::vector<ColliderId>& out, float maxSeparation) const {
    out.clear();
    btCollisionObject q;
    q.setCollisionShape(&shape);
    q.setWorldTransform(at);
    // Kept per thread so its memory is reused between calls; it must be cleared first, as it still
    // holds the last call's indices.
    thread_local std::vector<uint32_t> found;
    found.clear();
    OverlapCollect cb(*this, f, &q, maxSeparation, found);
    const_cast<SpaceWorld&>(world).contactTest(&q, cb);
    // unique drops only neighbouring duplicates, so the sort has to come first. It also makes the
    // order of results follow the collider index instead of the library's order.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32_t c : found)
        out.push_back(colliderId(c));
    return static_cast<int>(out.size());
}

namespace {

// Squared distance from a point to the core of a shape (a box without its margin, a capsule's
// segment, a sphere's centre), in the shape's own frame; false for a shape of another kind.
bool coreDistance2(const btCollisionShape& shape, const btVector3& p, float& d2, float& margin) {
    switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        const auto& box = static_cast<const btBoxShape&>(shape);
        // The margin is a rounding around the core, so it is returned apart and added to the
        // sphere's radius by the caller. A box of half size 0.5 with a margin of 0.04 has a core
        // of 0.46: a centre at x = 0.7 is 0.24 away, and a sphere of radius 0.25 reaches 0.29, so
        // it touches.
        btVector3 h = box.getHalfExtentsWithoutMargin();
        btVector3 q(std::clamp(p.x(), -h.x(), h.x()), std::clamp(p.y(), -h.y(), h.y()),
                    std::clamp(p.z(), -h.z(), h.z()));
        d2 = (p - q).length2();
        margin = box.getMargin();
        return true;
    }
    case SPHERE_SHAPE_PROXYTYPE:
        // The core is a single point, the frame's origin, and the whole radius counts as margin.
        d2 = p.length2();
        margin = static_cast<const btSphereShape&>(shape).getRadius();
        return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        int up = capsule.getUpAxis();
        float half = capsule.getHalfHeight();
        btVector3 q(0, 0, 0);
        q[up] = std::clamp(p[up], -half, half);
        d2 = (p - q).length2();
        margin = capsule.getRadius();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// A sphere's overlap worked out directly for boxes, spheres and capsules (every shape the game's
// colliders use but meshes), which is what the library's general contact test would find for them
// at a small fraction of its cost; other shapes still go through that test, pair by pair.
int PhysicsSpace::Impl::overlapSphere(const btVector3& center, float radius, const QueryFilter& f,
                                      std::vector<ColliderId>& out) const {
    out.clear();
    thread_local std::vector<uint32_t> found;
    found.clear();
    btSphereShape shape(radius);
    btCollisionObject query;
    query.setCollisionShape(&shape);
    query.setWorldTransform(btTransform(btQuaternion::getIdentity(), center));
    // Used for shapes that cannot be worked out directly. It adds to the same list as the direct
    // test, so both share the clean-up at the end.
    OverlapCollect general(*this, f, &query, 0, found);

    struct Visit final : btBroadphaseAabbCallback {
        const Impl& impl;
        const QueryFilter& f;
        btVector3 center;
        float radius;
        btCollisionObject& query;
        OverlapCollect& general;
        std::vector<uint32_t>& found;
        Visit(const Impl& i, const QueryFilter& fl, btVector3 c, float r, btCollisionObject& q,
              OverlapCollect& g, std::vector<uint32_t>& out)
            : impl(i), f(fl), center(c), radius(r), query(q), general(g), found(out) {}

        // True when the shape was worked out here (touching or not).
        bool test(const btCollisionObject& obj, const btCollisionShape& s, const btTransform& at, int child) {
            float d2 = 0, margin = 0;
            // The transform has no scale, so distances measured in the shape's frame are the same
            // as in the world.
            if (!coreDistance2(s, at.invXform(center), d2, margin)) return false;
            const float reach = radius + margin;
            // Apart, but settled: returning true keeps the object from being sent to the library's
            // test.
            if (d2 > reach * reach) return true;
            int32_t c = impl.colliderOfShape(&obj, &s);
            if (c < 0) c = impl.colliderOf(&obj, child);
            if (impl.colliderPasses(c, f)) found.push_back(static_cast<uint32_t>(c));
            return true;
        }
        // Called for objects whose bounding boxes meet the query's; the exact test and the filter
        // on single colliders follow from here.
        bool process(const btBroadphaseProxy* proxy) override {
            auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!obj || obj == &query || !impl.objectPasses(obj, f)) return true;
            const btCollisionShape* s = obj->getCollisionShape();
            const btTransform& at = obj->getWorldTransform();
            bool done = true;
            if (s->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
                const auto& compound = static_cast<const btCompoundShape&>(*s);
                // Stops at the first child that cannot be worked out, after which the library
                // tests the whole compound. Children already found may then be added twice, which
                // the sort and unique below take care of.
                for (int i = 0; i < compound.getNumChildShapes() && done; ++i)
                    done = test(*obj, *compound.getChildShape(i), at * compound.getChildTransform(i), i);
            } else {
                done = test(*obj, *s, at, -1);
            }
            // A compound with a shape of another kind is asked of the library whole.
            if (!done) const_cast<SpaceWorld&>(impl.world).contactPairTest(&query, obj, general);
            return true;
        }
    } visit(*this, f, center, radius, query, general, found);

    // The cube around the sphere, so its corners also bring in objects the sphere does not reach;
    // test sorts those out.
    const btVector3 extent(radius, radius, radius);
    const_cast<btDbvtBroadphase&>(broadphase).aabbTest(center - extent, center + extent, visit);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32_t c : found)
        out.push_back(colliderId(c));
    return static_cast<int>(out.size());
}

// Lists the colliders that obj sinks into, one entry each with the deepest contact. The callback
// writes straight into out and searches it for earlier entries, so it has to be emptied first.
void PhysicsSpace::Impl::penetrations(btCollisionObject& obj, const QueryFilter& f,
                                      std::vector<Penetration>& out) const {
    out.clear();
    PenetrationCollect cb(*this, f, &obj, out);
    const_cast<SpaceWorld&>(world).contactTest(&obj, cb);
    // Ordered by collider index, which is unique here, so the result does not depend on the order
    // of the library's contacts.
    std::sort(out.begin(), out.end(),
              [](const Penetration& a, const Penetration& b) { return a.collider < b.collider; });
}

// --- queries

namespace {
// Normalises the direction and writes out only on success.
bool cleanDirection(Vector3 direction, btVector3& out) {
    if (!finite(direction)) return false;
    float len = direction.magnitude();
    // Too short a vector has no usable direction. The length is checked as well as the components,
    // because finite components such as 1e30 can overflow when squared.
    if (!(len > 1e-12f) || !std::isfinite(len)) return false;
    out = toBt(direction / len);
    return true;
}
// Refuses zero, negative and NaN distances and cuts the rest to the limit, so an infinite distance
// becomes 1e6.
bool cleanDistance(float& d) {
    if (std::isnan(d) || !(d > 0)) return false;
    d = std::min(d, kMaxQueryDistance);
    return true;
}
} // namespace

// Returns false for bad input just as for a miss, and leaves hit as it was in both cases.
bool PhysicsSpace::raycast(Vector3 origin, Vector3 direction, float maxDistance, QueryHit& hit, uint32_t mask,
                           QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return false;
    return m_impl->rayClosest(toBt(origin), dir, maxDistance, m_impl->makeFilter(mask, triggers), hit);
}

// Reports one hit per collider, nearest first. hits is emptied before the input is checked, so bad
// input leaves it empty too.
int PhysicsSpace::raycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                             std::vector<QueryHit>& hits, uint32_t mask,
                             QueryTriggerInteraction triggers) const {
    hits.clear();
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return 0;
    const Impl& s = *m_impl;
    btVector3 from = toBt(origin);
    float len = s.clipToWorld(from, dir, maxDistance);
    if (len <= 0) return 0;
    QueryFilter f = s.makeFilter(mask, triggers);
    thread_local std::vector<AllRay::Hit> found;
    found.clear();
    AllRay cb(s, f, from, found);
    s.world.rayTest(from, from + dir * len, cb);
    std::sort(found.begin(), found.end(), [](const AllRay::Hit& a, const AllRay::Hit& b) {
        // Equal fractions are ordered by collider index, which gives a fixed order since a
        // collider appears once.
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.collider < b.collider;
    });
    for (const AllRay::Hit& h : found) {
        QueryHit q;
        q.distance = h.fraction * len;
        q.point = fromBt(from + dir * q.distance);
        q.normal = fromBt(h.normal.fuzzyZero() ? -dir : h.normal.normalized());
        q.collider = s.colliderId(static_cast<uint32_t>(h.collider));
        int32_t b = s.colliders[static_cast<size_t>(h.collider)].body;
        q.body = b >= 0 ? s.bodyId(static_cast<uint32_t>(b)) : BodyId{};
        hits.push_back(q);
    }
    return static_cast<int>(hits.size());
}

// raycast normalises the difference itself. When start and end coincide there is no direction, and
// the answer is false.
bool PhysicsSpace::linecast(Vector3 start, Vector3 end, QueryHit& hit, uint32_t mask,
                            QueryTriggerInteraction triggers) const {
    if (!finite(start) || !finite(end)) return false;
    Vector3 d = end - start;
    return raycast(start, d, d.magnitude(), hit, mask, triggers);
}

bool PhysicsSpace::sphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                              QueryHit& hit, uint32_t mask, QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(origin) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance)) return false;
    if (!std::isfinite(radius) || !(radius > 0) || radius > kMaxExtent) return false;
    btSphereShape shape(radius);
    return m_impl->sweep(shape, btTransform(btQuaternion::getIdentity(), toBt(origin)), dir, maxDistance,
                         m_impl->makeFilter(mask, triggers), hit, false);
}

// The two points are the centres of the capsule's round ends, in either order.
bool PhysicsSpace::capsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                               float maxDistance, QueryHit& hit, uint32_t mask,
                               QueryTriggerInteraction triggers) const {
    btVector3 dir;
    if (!finite(point1) || !finite(point2) || !cleanDirection(direction, dir) || !cleanDistance(maxDistance))
        return false;
    if (!std::isfinite(radius) || !(radius > 0) || radius > kMaxExtent) return false;
    btVector3 a = toBt(point1), b = toBt(point2);
    btVector3 axis = b - a;
    float len = axis.length();
    if (!(len < kMaxExtent)) return false;
    btTransform at(btQuaternion::getIdentity(), (a + b) * 0.5f);
    // With the points all but equal there is no axis to turn to; the capsule is practically a
    // sphere and keeps the identity rotation.
    if (len > 1e-6f) {
        btVector3 up(0, 1, 0), n = axis / len;
        // The shape is built along y and turned onto the axis about up x n. For an axis along +x
        // that is (0, 0, -1) with an angle of atan2(1, 0), a quarter turn that takes y to x. When
        // the axis is parallel to y the cross product vanishes: pointing up needs no turn,
        // pointing down gets a half turn about x.
        btVector3 c = up.cross(n);
        float s = c.length();
        if (s > 1e-6f)
            at.setRotation(btQuaternion(c / s, emath::atan2(s, up.dot(n))));
        else if (up.dot(n) < 0)
            at.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
    }
    // The library's height is the distance between the end centres, without the caps, which is
    // just len.
    btCapsuleShape shape(radius, len);
    return m_impl->sweep(shape, at, dir, maxDistance, m_impl->makeFilter(mask, triggers), hit, false);
}

int PhysicsSpace::overlapSphere(Vector3 center, float radius, std::vector<ColliderId>& out, uint32_t mask,
                                QueryTriggerInteraction triggers) const {
    out.clear();
    if (!finite(center) || !std::isfinite(radius) || radius < 0 || radius > kMaxExtent) return 0;
    // A radius of 0 asks what holds the point.
    return m_impl->overlapSphere(toBt(center), std::max(radius, kMinExtent),
                                 m_impl->makeFilter(mask, triggers), out);
}

int PhysicsSpace::overlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation,
                             std::vector<ColliderId>& out, uint32_t mask,
                             QueryTriggerInteraction triggers) const {
    out.clear();
    if (!finite(center) || !finite(halfExtents) || !cleanRotation(rotation)) return 0;
    if (halfExtents.x < 0 || halfExtents.y < 0 || halfExtents.z < 0) return 0;
    // Flat boxes are allowed: a half extent of 0 is raised to kMinExtent so the shape keeps some
    // thickness.
    btVector3 h(std::max(halfExtents.x, kMinExtent), std::max(halfExtents.y, kMinExtent),
                std::max(halfExtents.z, kMinExtent));
    // Checking the largest half extent covers the other two.
    if (h[h.maxAxis()] > kMaxExtent) return 0;
    btBoxShape shape(h);
    return m_impl->overlap(shape, btTransform(toBt(rotation), toBt(center)),
                           m_impl->makeFilter(mask, triggers), out);
}

} // namespace engine
