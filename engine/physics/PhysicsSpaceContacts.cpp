// Contacts after a step, turned into enter, stay and exit events.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Solid contacts count as touching within this gap, as the solver keeps resting bodies about there.
constexpr float kContactSlop = 0.01f;

// Where a manifold keeps its objects and point count: after its points (a hint for prefetching only,
// so a different layout costs time, never correctness).
const void* manifoldHead(const btPersistentManifold* m) {
    return reinterpret_cast<const char*>(m) + alignof(btManifoldPoint) +
           sizeof(btManifoldPoint) * MANIFOLD_CACHE_SIZE;
}
} // namespace

void ContactDispatcher::releaseManifold(btPersistentManifold* manifold) {
    if (impl) {
        impl->touch(static_cast<const btCollisionObject*>(manifold->getBody0()));
        impl->touch(static_cast<const btCollisionObject*>(manifold->getBody1()));
    }
    btCollisionDispatcher::releaseManifold(manifold);
}

btBroadphasePair* PairCache::addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    int before = getNumOverlappingPairs();
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(a, b);
    if (pair && getNumOverlappingPairs() > before) {
        remember(a, b);
        remember(b, a);
    }
    return pair;
}

void PairCache::remember(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    auto& list = partners[a];
    places[placeKey(a, b)] = static_cast<uint32_t>(list.size());
    list.push_back(b);
}

void* PairCache::removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* dispatcher) {
    int before = getNumOverlappingPairs();
    void* data = btHashedOverlappingPairCache::removeOverlappingPair(a, b, dispatcher);
    if (getNumOverlappingPairs() < before) {
        forget(a, b);
        forget(b, a);
    }
    return data;
}

void PairCache::forget(const btBroadphaseProxy* a, const btBroadphaseProxy* b) {
    auto place = places.find(placeKey(a, b));
    if (place == places.end()) return;
    uint32_t at = place->second;
    places.erase(place);
    auto it = partners.find(a);
    if (it == partners.end()) return;
    auto& list = it->second;
    if (at < list.size()) {
        btBroadphaseProxy* last = list.back();
        list[at] = last;
        list.pop_back();
        if (last != b) places[placeKey(a, last)] = at;
    }
    if (list.empty()) partners.erase(it);
}

void PairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    auto it = partners.find(proxy);
    if (it == partners.end()) return;
    for (btBroadphaseProxy* other : it->second)
        if (btBroadphasePair* pair = findPair(proxy, other)) cleanOverlappingPair(*pair, dispatcher);
}

void PairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    auto it = partners.find(proxy);
    if (it == partners.end()) return;
    std::vector<btBroadphaseProxy*> list = std::move(it->second);
    partners.erase(it);
    for (btBroadphaseProxy* other : list) {
        places.erase(placeKey(proxy, other));
        removeOverlappingPair(proxy, other, dispatcher);
    }
}

void PhysicsSpace::Impl::touch(const btCollisionObject* o) {
    int index = o->getUserIndex();
    if (index < 0) return;
    size_t i = static_cast<size_t>(index);
    uint64_t* stamp = nullptr;
    if (o->getUserIndex2() == kObjCollider && i < colliderStamps.size())
        stamp = &colliderStamps[i];
    else if (o->getUserIndex2() == kObjBody && i < bodyStamps.size())
        stamp = &bodyStamps[i];
    if (!stamp || *stamp >= steps + 1) return;
    *stamp = steps + 1;
    touchedSlots.push_back(slotOf(o));
}

btVector3 PhysicsSpace::Impl::preStepVelocity(const btCollisionObject* o) const {
    int index = o->getUserIndex();
    if (index < 0) return {0, 0, 0};
    if (o->getUserIndex2() == kObjBody) return preStepVelocities[static_cast<size_t>(index)];
    if (o->getUserIndex2() != kObjCollider) return {0, 0, 0};
    int32_t body = colliders[static_cast<size_t>(index)].body;
    return body >= 0 ? preStepVelocities[static_cast<size_t>(body)] : btVector3(0, 0, 0);
}

void PhysicsSpace::Impl::markAwake(BodyRec& b) {
    if (b.listedAwake) return;
    b.listedAwake = true;
    awakeBodies.push_back(static_cast<uint32_t>(&b - bodies.data()));
}

btScalar WakeSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                btDispatcher* dispatcher) {
    if (impl)
        for (int i = 0; i < numBodies; ++i) {
            const btCollisionObject* o = bodies[i];
            int index = o->getUserIndex();
            if (o->getUserIndex2() == kObjBody && index >= 0 &&
                static_cast<size_t>(index) < impl->bodies.size())
                impl->markAwake(impl->bodies[static_cast<size_t>(index)]);
        }
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds,
                                                           constraints, numConstraints, info, debugDrawer,
                                                           dispatcher);
}

const btCollisionObject* PhysicsSpace::Impl::objectOf(const ColliderRec& c) const {
    if (c.solidPartOfBody()) {
        const BodyRec& b = bodies[static_cast<size_t>(c.body)];
        return c.childIndex >= 0 && b.rb && b.rb->isInWorld() ? b.rb.get() : nullptr;
    }
    return c.inWorld ? c.object.get() : nullptr;
}

void PhysicsSpace::Impl::markManifoldsOf(const btCollisionObject* o) {
    const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
    if (!proxy) return;
    auto it = pairCache.partners.find(proxy);
    if (it == pairCache.partners.end()) return;
    const int n = dispatcher.getNumManifolds();
    for (btBroadphaseProxy* other : it->second) {
        btBroadphasePair* pair = pairCache.findPair(const_cast<btBroadphaseProxy*>(proxy), other);
        if (!pair || !pair->m_algorithm) continue;
        manifoldScratch.resize(0);
        pair->m_algorithm->getAllContactManifolds(manifoldScratch);
        for (int k = 0; k < manifoldScratch.size(); ++k) {
            int at = manifoldScratch[k]->m_index1a;
            if (at >= 0 && at < n) manifoldMarks[static_cast<size_t>(at) >> 6] |= uint64_t(1) << (at & 63);
        }
    }
}

bool PhysicsSpace::Impl::markChangingManifolds() {
    // Colliders that stopped never sleeping leave the list here.
    size_t kept = 0;
    for (uint32_t c : liveColliders) {
        const ColliderRec& rec = colliders[c];
        if (rec.alive && rec.inWorld && colliderStamps[c] == UINT64_MAX)
            liveColliders[kept++] = c;
        else
            colliderListedLive[c] = 0;
    }
    liveColliders.resize(kept);
    const size_t n = static_cast<size_t>(dispatcher.getNumManifolds());
    // Each object costs a look-up per partner where the walk of all costs a few reads per manifold.
    size_t objects = awakeBodies.size() + touchedSlots.size() + liveColliders.size();
    if (walkAllManifolds || objects * 4 >= n) return false;
    manifoldMarks.assign((n + 63) / 64, 0);
    for (uint32_t i : awakeBodies)
        if (bodies[i].alive && bodies[i].rb->isInWorld()) markManifoldsOf(bodies[i].rb.get());
    for (int32_t slot : touchedSlots) {
        if (slot < 0) continue;
        size_t i = static_cast<size_t>(slot >> 1);
        if (slot & 1) {
            if (i < bodies.size() && bodies[i].alive && bodies[i].rb->isInWorld())
                markManifoldsOf(bodies[i].rb.get());
        } else if (i < colliders.size() && colliders[i].inWorld) {
            markManifoldsOf(colliders[i].object.get());
        }
    }
    for (uint32_t c : liveColliders)
        markManifoldsOf(colliders[c].object.get());
    const auto& predictive = world.predictiveManifolds();
    for (int k = 0; k < predictive.size(); ++k) {
        int at = predictive[k]->m_index1a;
        if (at >= 0 && static_cast<size_t>(at) < n)
            manifoldMarks[static_cast<size_t>(at) >> 6] |= uint64_t(1) << (at & 63);
    }
    ++markedWalks;
    return true;
}

void PhysicsSpace::Impl::collectContacts() {
    raw.clear();
    int n = dispatcher.getNumManifolds();
    btPersistentManifold** manifolds = n > 0 ? dispatcher.getInternalManifoldPointer() : nullptr;
    // Only the manifolds of objects that can change, in the library's order; all of them when most
    // objects can change.
    const bool marked = n > 0 && markChangingManifolds();
    auto walk = [&](int i) {
        btPersistentManifold* m = manifolds[i];
        int k = m->getNumContacts();
        if (k == 0) return;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        // Asleep on both sides and untouched: the library did not look at it, nor do we.
        if (!contactsMayChange(o0) && !contactsMayChange(o1)) return;
        bool trigger = ((o0->getCollisionFlags() | o1->getCollisionFlags()) &
                        btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
        bool active = o0->isActive() || o1->isActive();
        int32_t slot0 = slotOf(o0), slot1 = slotOf(o1);
        btVector3 v0 = preStepVelocity(o0), v1 = preStepVelocity(o1);
        // Static objects report active when they are triggers; a sleeping body against static ground is not.
        for (int j = 0; j < k; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
            int32_t c0 = colliderOf(o0, p.m_index0);
            int32_t c1 = colliderOf(o1, p.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            ColliderId a = colliderId(static_cast<uint32_t>(c0)), b = colliderId(static_cast<uint32_t>(c1));
            btVector3 normal = p.m_normalWorldOnB; // points at the first object
            RawContact rc;
            rc.slotA = slot0;
            rc.slotB = slot1;
            rc.relativeVelocity = v1 - v0;
            if (a.key() > b.key()) {
                std::swap(a, b);
                std::swap(rc.slotA, rc.slotB);
                normal = -normal;
                rc.relativeVelocity = -rc.relativeVelocity;
            }
            rc.key = {a.key(), b.key()};
            rc.a = a;
            rc.b = b;
            rc.trigger = trigger;
            rc.active = active;
            rc.point.point = fromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f);
            rc.point.normal = fromBt(normal);
            rc.point.separation = p.getDistance();
            rc.impulse = p.getAppliedImpulse();
            raw.push_back(rc);
        }
    };
    if (marked) {
        for (size_t w = 0; w < manifoldMarks.size(); ++w)
            for (uint64_t bits = manifoldMarks[w]; bits; bits &= bits - 1)
                walk(static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    } else {
        for (int i = 0; i < n; ++i) {
            // Bound by memory rather than work: the manifolds and their objects are asked for ahead.
            if (i + 8 < n) __builtin_prefetch(manifoldHead(manifolds[i + 8]));
            if (i + 4 < n) {
                __builtin_prefetch(manifolds[i + 4]->getBody0());
                __builtin_prefetch(manifolds[i + 4]->getBody1());
            }
            walk(i);
        }
    }
    touchedSlots.clear();
    // Sorted a run at a time (the points of a manifold share their pair), keeping the order of
    // points within a pair as the library gave them.
    runs.clear();
    for (size_t i = 0; i < raw.size();) {
        size_t j = i + 1;
        while (j < raw.size() && raw[j].key == raw[i].key)
            ++j;
        runs.push_back({raw[i].key, static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)});
        i = j;
    }
    // Runs of one pair keep the library's order by their first point: a total order, sorted in
    // place (a stable sort takes a buffer from the heap at every step).
    std::sort(runs.begin(), runs.end(), [](const ContactRun& x, const ContactRun& y) {
        return x.key < y.key || (x.key == y.key && x.first < y.first);
    });

    walkedGroups.clear();
    walkedPairs.clear();
    points.clear();
    for (size_t r = 0; r < runs.size();) {
        const RawContact& head = raw[runs[r].first];
        ContactGroup g{static_cast<uint32_t>(points.size()), 0, false, btVector3(0, 0, 0),
                       head.relativeVelocity};
        bool trigger = false;
        for (; r < runs.size() && runs[r].key == head.key; ++r)
            for (uint32_t k = runs[r].first; k < runs[r].first + runs[r].count; ++k) {
                const RawContact& c = raw[k];
                points.push_back(c.point);
                g.active = g.active || c.active;
                g.impulse += toBt(c.point.normal) * c.impulse;
                trigger = trigger || c.trigger;
            }
        g.count = static_cast<uint32_t>(points.size() - g.first);
        walkedPairs.push_back({head.key, head.a, head.b, trigger, head.slotA, head.slotB});
        walkedGroups.push_back(g);
    }

    auto contactEvent = [&](ContactPhase phase, const PairState& p, const ContactGroup& g) {
        ContactEvent e;
        e.phase = phase;
        e.trigger = p.trigger;
        e.a = p.a;
        e.b = p.b;
        e.firstContact = g.first;
        e.contactCount = p.trigger ? 0 : g.count;
        e.relativeVelocity = fromBt(g.relativeVelocity);
        e.impulse = fromBt(g.impulse);
        return e;
    };
    // One walk over the last step's pairs and those walked now, both in key order. A pair only in
    // the last step is carried over when neither side can have changed, else it has ended. The
    // events come out as before: exits, then enters, then stays, each in key order.
    nextPairs.clear();
    eventList.clear();
    enters.clear();
    stays.clear();
    size_t w = 0;
    auto takeWalked = [&](bool existed) {
        const PairState& p = walkedPairs[w];
        const ContactGroup& g = walkedGroups[w];
        nextPairs.push_back(p);
        if (!existed)
            enters.push_back(contactEvent(ContactPhase::Enter, p, g));
        else if (p.trigger || g.active) // bodies asleep on each other say nothing until they wake
            stays.push_back(contactEvent(ContactPhase::Stay, p, g));
        ++w;
    };
    for (const PairState& p : pairs) {
        while (w < walkedPairs.size() && walkedPairs[w].key < p.key)
            takeWalked(false);
        if (w < walkedPairs.size() && walkedPairs[w].key == p.key) {
            takeWalked(true);
            continue;
        }
        // Resting on both sides: carried over from the stamps alone. Whatever changes an object or
        // takes a collider away stamps the object, so such a pair is looked at below.
        if (slotResting(p.slotA) && slotResting(p.slotB)) {
            nextPairs.push_back(p);
            continue;
        }
        const ColliderRec* ca = collider(p.a);
        const ColliderRec* cb = collider(p.b);
        if (!ca || !cb) continue; // gone with a collider: no exit
        const btCollisionObject* oa = objectOf(*ca);
        const btCollisionObject* ob = objectOf(*cb);
        if (oa && ob && !contactsMayChange(oa) && !contactsMayChange(ob)) {
            PairState kept = p;
            kept.slotA = slotOf(oa);
            kept.slotB = slotOf(ob);
            nextPairs.push_back(kept);
            continue;
        }
        ContactEvent e;
        e.phase = ContactPhase::Exit;
        e.trigger = p.trigger;
        e.a = p.a;
        e.b = p.b;
        e.firstContact = static_cast<uint32_t>(points.size());
        eventList.push_back(e);
    }
    while (w < walkedPairs.size())
        takeWalked(false);
    eventList.insert(eventList.end(), enters.begin(), enters.end());
    eventList.insert(eventList.end(), stays.begin(), stays.end());
    std::swap(pairs, nextPairs);
}

} // namespace engine
