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

size_t FlatIndex::home(uint64_t key) const {
    // A 64-bit finaliser: ids come in runs, and runs must not crowd one stretch of the array.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & (m_entries.size() - 1);
}

const uint32_t* FlatIndex::find(uint64_t key) const {
    if (m_entries.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & (m_entries.size() - 1)) {
        const Entry& e = m_entries[i];
        if (!e.used) return nullptr;
        if (e.key == key) return &e.value;
    }
}

void FlatIndex::grow() {
    std::vector<Entry> old = std::move(m_entries);
    m_entries.assign(std::max<size_t>(64, old.size() * 2), Entry{});
    m_count = 0;
    for (const Entry& e : old)
        if (e.used) set(e.key, e.value);
}

void FlatIndex::set(uint64_t key, uint32_t value) {
    if ((m_count + 1) * 2 > m_entries.size()) grow();
    for (size_t i = home(key);; i = (i + 1) & (m_entries.size() - 1)) {
        Entry& e = m_entries[i];
        if (e.used && e.key != key) continue;
        if (!e.used) ++m_count;
        e = {key, value, true};
        return;
    }
}

bool FlatIndex::erase(uint64_t key) {
    if (m_entries.empty()) return false;
    const size_t mask = m_entries.size() - 1;
    size_t i = home(key);
    for (;; i = (i + 1) & mask) {
        if (!m_entries[i].used) return false;
        if (m_entries[i].key == key) break;
    }
    // Shift back the entries after the hole that would no longer be found past it.
    for (size_t j = (i + 1) & mask; m_entries[j].used; j = (j + 1) & mask) {
        const size_t h = home(m_entries[j].key);
        const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (between) continue;
        m_entries[i] = m_entries[j];
        i = j;
    }
    m_entries[i] = Entry{};
    --m_count;
    return true;
}

const std::vector<btBroadphaseProxy*>* PairCache::partnersOf(const btBroadphaseProxy* proxy) const {
    const uint32_t* at = m_listOf.find(proxyKey(proxy));
    return at ? &m_lists[*at] : nullptr;
}

void PairCache::remember(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    uint32_t at;
    if (const uint32_t* found = m_listOf.find(proxyKey(a))) {
        at = *found;
    } else {
        if (m_freeLists.empty()) {
            at = static_cast<uint32_t>(m_lists.size());
            m_lists.emplace_back();
        } else {
            at = m_freeLists.back();
            m_freeLists.pop_back();
        }
        m_listOf.set(proxyKey(a), at);
    }
    auto& list = m_lists[at];
    // Room for a body's usual company at once, rather than growing one partner at a time.
    if (list.capacity() < 8) list.reserve(8);
    m_places.set(placeKey(a, b), static_cast<uint32_t>(list.size()));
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
    const uint32_t* place = m_places.find(placeKey(a, b));
    if (!place) return;
    const uint32_t at = *place;
    m_places.erase(placeKey(a, b));
    const uint32_t* list = m_listOf.find(proxyKey(a));
    if (!list) return;
    auto& partners = m_lists[*list];
    if (at < partners.size()) {
        btBroadphaseProxy* last = partners.back();
        partners[at] = last;
        partners.pop_back();
        if (last != b) m_places.set(placeKey(a, last), at);
    }
}

void PairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    const std::vector<btBroadphaseProxy*>* partners = partnersOf(proxy);
    if (!partners) return;
    for (btBroadphaseProxy* other : *partners)
        if (btBroadphasePair* pair = findPair(proxy, other)) cleanOverlappingPair(*pair, dispatcher);
}

void PairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    const uint32_t* found = m_listOf.find(proxyKey(proxy));
    if (!found) return;
    const uint32_t at = *found;
    m_listOf.erase(proxyKey(proxy));
    // The list is let go first (the proxy is leaving), its partners walked in their order; both
    // buffers keep their room.
    m_leaving.swap(m_lists[at]);
    m_lists[at].clear();
    m_freeLists.push_back(at);
    for (btBroadphaseProxy* other : m_leaving) {
        m_places.erase(placeKey(proxy, other));
        removeOverlappingPair(proxy, other, dispatcher);
    }
    m_leaving.clear();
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
    const size_t i = static_cast<size_t>(&b - bodies.data());
    if (listedAwake[i]) return;
    listedAwake[i] = 1;
    awakeBodies.push_back(static_cast<uint32_t>(i));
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
    const std::vector<btBroadphaseProxy*>* partners = pairCache.partnersOf(proxy);
    if (!partners) return;
    const int n = dispatcher.getNumManifolds();
    for (btBroadphaseProxy* other : *partners) {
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
    if (walkEverything || objects * 4 >= n) return false;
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
    runs.clear();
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
        int32_t last0 = -1, last1 = -1; // the colliders of the run being filled
        bool swapped = false;
        for (int j = 0; j < k; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
            int32_t c0 = colliderOf(o0, p.m_index0);
            int32_t c1 = colliderOf(o1, p.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            if (c0 != last0 || c1 != last1) {
                last0 = c0;
                last1 = c1;
                ContactRun r;
                r.a = colliderId(static_cast<uint32_t>(c0));
                r.b = colliderId(static_cast<uint32_t>(c1));
                r.slotA = slot0;
                r.slotB = slot1;
                r.relativeVelocity = v1 - v0;
                swapped = r.a.key() > r.b.key();
                if (swapped) {
                    std::swap(r.a, r.b);
                    std::swap(r.slotA, r.slotB);
                    r.relativeVelocity = -r.relativeVelocity;
                }
                r.key = {r.a.key(), r.b.key()};
                r.first = static_cast<uint32_t>(raw.size());
                r.count = 0;
                r.trigger = trigger;
                r.active = active;
                runs.push_back(r);
            }
            btVector3 normal = p.m_normalWorldOnB; // points at the first object
            if (swapped) normal = -normal;
            RawContact& rc = raw.emplace_back();
            rc.point.point = fromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f);
            rc.point.normal = fromBt(normal);
            rc.point.separation = p.getDistance();
            rc.impulse = p.getAppliedImpulse();
            ++runs.back().count;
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
                const btPersistentManifold* ahead = manifolds[i + 4];
                __builtin_prefetch(ahead->getBody0());
                __builtin_prefetch(ahead->getBody1());
                // What the walk reads of each point: positions, normal, distance, indices, impulse.
                for (int j = 0; j < ahead->getNumContacts(); ++j) {
                    const char* p =
                        reinterpret_cast<const char*>(&ahead->getContactPoint(j).m_positionWorldOnB);
                    __builtin_prefetch(p);
                    __builtin_prefetch(p + 64);
                }
            }
            walk(i);
        }
    }
    // Sorted a run at a time (the points of a manifold share their pair), keeping the order of
    // points within a pair as the library gave them. Runs of one pair keep the library's order by their first
    // point: a total order, sorted in place (a stable sort takes a buffer from the heap at every step).
    std::sort(runs.begin(), runs.end(), [](const ContactRun& x, const ContactRun& y) {
        return x.key < y.key || (x.key == y.key && x.first < y.first);
    });

    walkedGroups.clear();
    walkedPairs.clear();
    points.clear();
    for (size_t r = 0; r < runs.size();) {
        const ContactRun& head = runs[r];
        ContactGroup g{static_cast<uint32_t>(points.size()), 0, false, btVector3(0, 0, 0),
                       head.relativeVelocity};
        bool trigger = false;
        for (; r < runs.size() && runs[r].key == head.key; ++r) {
            g.active = g.active || runs[r].active;
            trigger = trigger || runs[r].trigger;
            for (uint32_t k = runs[r].first; k < runs[r].first + runs[r].count; ++k) {
                const RawContact& c = raw[k];
                points.push_back(c.point);
                g.impulse += toBt(c.point.normal) * c.impulse;
            }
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
    eventList.clear();
    // Nothing walked and no object that can change in any pair: every pair rests as it was.
    if (!walkEverything && walkedPairs.empty() && !pairsMayChange()) {
        touchedSlots.clear();
        return;
    }
    nextPairs.clear();
    enters.clear();
    stays.clear();
    size_t w = 0;
    auto takeWalked = [&](const PairState* before) {
        const PairState& p = walkedPairs[w];
        const ContactGroup& g = walkedGroups[w];
        nextPairs.push_back(p);
        if (!before || before->slotA != p.slotA || before->slotB != p.slotB) {
            if (before) countPair(*before, -1);
            countPair(p, 1);
        }
        if (!before)
            enters.push_back(contactEvent(ContactPhase::Enter, p, g));
        else if (p.trigger || g.active) // bodies asleep on each other say nothing until they wake
            stays.push_back(contactEvent(ContactPhase::Stay, p, g));
        ++w;
    };
    for (const PairState& p : pairs) {
        while (w < walkedPairs.size() && walkedPairs[w].key < p.key)
            takeWalked(nullptr);
        if (w < walkedPairs.size() && walkedPairs[w].key == p.key) {
            takeWalked(&p);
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
        countPair(p, -1);
        if (!ca || !cb) continue; // gone with a collider: no exit
        const btCollisionObject* oa = objectOf(*ca);
        const btCollisionObject* ob = objectOf(*cb);
        if (oa && ob && !contactsMayChange(oa) && !contactsMayChange(ob)) {
            PairState kept = p;
            kept.slotA = slotOf(oa);
            kept.slotB = slotOf(ob);
            nextPairs.push_back(kept);
            countPair(kept, 1);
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
        takeWalked(nullptr);
    eventList.insert(eventList.end(), enters.begin(), enters.end());
    eventList.insert(eventList.end(), stays.begin(), stays.end());
    std::swap(pairs, nextPairs);
    touchedSlots.clear();
}

void PhysicsSpace::Impl::countPair(const PairState& p, int delta) {
    for (int32_t slot : {p.slotA, p.slotB}) {
        if (slot < 0) {
            unslottedPairs += delta;
            continue;
        }
        size_t i = static_cast<size_t>(slot);
        if (i >= slotPairCounts.size()) slotPairCounts.resize(std::max(i + 1, slotPairCounts.size() * 2), 0);
        slotPairCounts[i] += delta;
    }
}

// Whether a pair names an object that can change: only those are looked at (see touch).
bool PhysicsSpace::Impl::pairsMayChange() const {
    if (unslottedPairs > 0) return true;
    auto inPairs = [&](int32_t slot) {
        return slot >= 0 && static_cast<size_t>(slot) < slotPairCounts.size() &&
               slotPairCounts[static_cast<size_t>(slot)] > 0;
    };
    for (uint32_t i : awakeBodies)
        if (inPairs(static_cast<int32_t>(i * 2 + 1))) return true;
    for (int32_t slot : touchedSlots)
        if (inPairs(slot)) return true;
    for (uint32_t c : liveColliders)
        if (inPairs(static_cast<int32_t>(c * 2))) return true;
    return false;
}

} // namespace engine
