/*
 * Forwards static queries and settings to the space of the current PhysicsWorld, which is looked
 * up anew on each call. Query results come back as ids; fill and collect turn them into components
 * through the world and drop those that have no component. List queries pass through per-thread
 * scratch vectors, which the next such query on that thread overwrites, so results are copied out
 * before returning. Without a current world, queries report nothing, setters do nothing and
 * getters return fixed defaults.
 */
#include "engine/physics/Physics.h"

#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

// The component look-up comes first, so on false the caller's hit is still untouched. The body may
// be missing, in which case the transform is the collider's own.
bool fill(PhysicsWorld& pw, const QueryHit& q, RaycastHit& hit) {
    Collider* c = pw.colliderOf(q.collider);
    if (!c) return false;
    Rigidbody* rb = pw.rigidbodyOf(q.body);
    hit.point = q.point;
    hit.normal = q.normal;
    hit.distance = q.distance;
    hit.collider = c;
    hit.rigidbody = rb;
    hit.transform = rb ? Ref<Transform>(&rb->transform()) : Ref<Transform>(&c->transform());
    hit.materialName = pw.space().material(q.collider).name;
    return true;
}

// Keeps the order of the ids. Ids without a component are skipped, so out can be shorter than ids.
void collect(PhysicsWorld& pw, const std::vector<ColliderId>& ids, std::vector<Collider*>& out) {
    out.clear();
    for (ColliderId id : ids)
        if (Collider* c = pw.colliderOf(id)) out.push_back(c);
}

// Kept between calls so that repeated queries reuse their capacity; one set per thread keeps
// threads from overwriting each other's results.
thread_local std::vector<ColliderId> t_ids;
thread_local std::vector<QueryHit> t_hits;

} // namespace

bool Physics::raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, uint32_t mask,
                      QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    // The order of the && chain matters: fill runs only on a hit, so a miss leaves the caller's
    // hit as it was.
    return pw && pw->space().raycast(origin, direction, maxDistance, q, mask, triggers) && fill(*pw, q, hit);
}
// Answers from the space alone, with no component look-up and no material name to copy, which
// makes it the cheaper form when only yes or no is needed.
bool Physics::raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    return pw && pw->space().raycast(origin, direction, maxDistance, q, mask, triggers);
}
bool Physics::raycast(const Ray& ray, RaycastHit& hit, float maxDistance, uint32_t mask, QTI triggers) {
    return raycast(ray.origin, ray.direction, hit, maxDistance, mask, triggers);
}
std::vector<RaycastHit> Physics::raycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                                            uint32_t mask, QTI triggers) {
    std::vector<RaycastHit> out;
    raycastAll(origin, direction, out, maxDistance, mask, triggers);
    return out;
}
int Physics::raycastAll(Vector3 origin, Vector3 direction, std::vector<RaycastHit>& hits, float maxDistance,
                        uint32_t mask, QTI triggers) {
    // Cleared before the world is looked up, so hits left from an earlier call never survive, even
    // without a world.
    hits.clear();
    PhysicsWorld* pw = PhysicsWorld::current();
    if (!pw) return 0;
    pw->space().raycastAll(origin, direction, maxDistance, t_hits, mask, triggers);
    for (const QueryHit& q : t_hits) {
        RaycastHit h;
        // The returned count covers only hits that could be filled: three raw hits with one
        // unknown collider give 2.
        if (fill(*pw, q, h)) hits.push_back(std::move(h));
    }
    return static_cast<int>(hits.size());
}
// The segment's two ends bound the search, so there is no maxDistance to pass.
bool Physics::linecast(Vector3 start, Vector3 end, RaycastHit& hit, uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    return pw && pw->space().linecast(start, end, q, mask, triggers) && fill(*pw, q, hit);
}
bool Physics::linecast(Vector3 start, Vector3 end, uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    return pw && pw->space().linecast(start, end, q, mask, triggers);
}
bool Physics::sphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance,
                         uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    return pw && pw->space().sphereCast(origin, radius, direction, maxDistance, q, mask, triggers) &&
           fill(*pw, q, hit);
}
bool Physics::capsuleCast(Vector3 p1, Vector3 p2, float radius, Vector3 direction, RaycastHit& hit,
                          float maxDistance, uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    QueryHit q;
    return pw && pw->space().capsuleCast(p1, p2, radius, direction, maxDistance, q, mask, triggers) &&
           fill(*pw, q, hit);
}
std::vector<Collider*> Physics::overlapSphere(Vector3 center, float radius, uint32_t mask, QTI triggers) {
    std::vector<Collider*> out;
    overlapSphere(center, radius, out, mask, triggers);
    return out;
}
int Physics::overlapSphere(Vector3 center, float radius, std::vector<Collider*>& out, uint32_t mask,
                           QTI triggers) {
    // As in raycastAll, the caller's vector is emptied even when there is no world to ask.
    out.clear();
    PhysicsWorld* pw = PhysicsWorld::current();
    if (!pw) return 0;
    pw->space().overlapSphere(center, radius, t_ids, mask, triggers);
    collect(*pw, t_ids, out);
    return static_cast<int>(out.size());
}
// An id has meaning only within its own space. Mapping it back and comparing addresses makes sure
// that it names this very component in the current world, and not another one that happens to have
// the same id.
bool Physics::overlapsSphere(const Collider& collider, Vector3 center, float radius, uint32_t mask,
                             QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    return pw && collider.id().valid() && pw->colliderOf(collider.id()) == &collider &&
           pw->space().overlapsSphere(collider.id(), center, radius, mask, triggers);
}
std::vector<Collider*> Physics::overlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation,
                                           uint32_t mask, QTI triggers) {
    std::vector<Collider*> out;
    PhysicsWorld* pw = PhysicsWorld::current();
    if (!pw) return out;
    pw->space().overlapBox(center, halfExtents, rotation, t_ids, mask, triggers);
    collect(*pw, t_ids, out);
    return out;
}
bool Physics::checkSphere(Vector3 center, float radius, uint32_t mask, QTI triggers) {
    PhysicsWorld* pw = PhysicsWorld::current();
    // Runs the full overlap query and uses only its count; the ids left in the scratch vector are
    // not read.
    return pw && pw->space().overlapSphere(center, radius, t_ids, mask, triggers) > 0;
}

void Physics::ignoreLayerCollision(int a, int b, bool ignore) {
    // The space stores which layers do collide, so the flag is inverted here and again in the
    // getter.
    if (PhysicsWorld* pw = PhysicsWorld::current()) pw->space().setLayerCollision(a, b, !ignore);
}
bool Physics::getIgnoreLayerCollision(int a, int b) {
    PhysicsWorld* pw = PhysicsWorld::current();
    // Without a world no pair counts as ignored.
    return pw && !pw->space().layersCollide(a, b);
}
// The space drops the request when either id is stale or both are the same.
void Physics::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    if (PhysicsWorld* pw = PhysicsWorld::current()) pw->space().setIgnoreCollision(a.id(), b.id(), ignore);
}
bool Physics::getIgnoreCollision(const Collider& a, const Collider& b) {
    PhysicsWorld* pw = PhysicsWorld::current();
    return pw && pw->space().isIgnoringCollision(a.id(), b.id());
}
bool Physics::queriesHitTriggers() {
    PhysicsWorld* pw = PhysicsWorld::current();
    // True without a world, unlike the other yes-or-no getters here.
    return !pw || pw->space().queriesHitTriggers();
}
void Physics::setQueriesHitTriggers(bool on) {
    if (PhysicsWorld* pw = PhysicsWorld::current()) pw->space().setQueriesHitTriggers(on);
}
Vector3 Physics::gravity() {
    PhysicsWorld* pw = PhysicsWorld::current();
    // The fallback is ordinary downward gravity along Y, so code that reads it before a world
    // exists still gets a usable vector.
    return pw ? pw->space().gravity() : Vector3(0, -9.81f, 0);
}
void Physics::setGravity(Vector3 g) {
    if (PhysicsWorld* pw = PhysicsWorld::current()) pw->space().setGravity(g);
}
void Physics::syncTransforms() {
    if (PhysicsWorld* pw = PhysicsWorld::current()) pw->syncTransforms();
}

} // namespace engine
