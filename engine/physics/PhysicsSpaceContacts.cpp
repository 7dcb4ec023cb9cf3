// Contacts after a step, turned into enter, stay and exit events.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Solid contacts count as touching within this gap, as the solver keeps resting bodies about there.
constexpr float kContactSlop = 0.01f;
} // namespace

void ContactDispatcher::releaseManifold(btPersistentManifold* manifold) {
    if (impl) {
        impl->touch(static_cast<const btCollisionObject*>(manifold->getBody0()));
        impl->touch(static_cast<const btCollisionObject*>(manifold->getBody1()));
    }
    btCollisionDispatcher::releaseManifold(manifold);
}

void PhysicsSpace::Impl::touch(const btCollisionObject* o) {
    int index = o->getUserIndex();
    if (index < 0) return;
    if (o->getUserIndex2() == kObjCollider && static_cast<size_t>(index) < colliders.size())
        colliders[static_cast<size_t>(index)].contactStamp = steps + 1;
    else if (o->getUserIndex2() == kObjBody && static_cast<size_t>(index) < bodies.size())
        bodies[static_cast<size_t>(index)].contactStamp = steps + 1;
}

bool PhysicsSpace::Impl::contactsMayChange(const btCollisionObject* o) const {
    if (o->isActive()) return true;
    int index = o->getUserIndex();
    if (index < 0) return true;
    if (o->getUserIndex2() == kObjCollider)
        return colliders[static_cast<size_t>(index)].contactStamp >= steps;
    if (o->getUserIndex2() == kObjBody) return bodies[static_cast<size_t>(index)].contactStamp >= steps;
    return true;
}

const btCollisionObject* PhysicsSpace::Impl::objectOf(const ColliderRec& c) const {
    if (c.solidPartOfBody()) {
        const BodyRec& b = bodies[static_cast<size_t>(c.body)];
        return c.childIndex >= 0 && b.rb && b.rb->isInWorld() ? b.rb.get() : nullptr;
    }
    return c.inWorld ? c.object.get() : nullptr;
}

void PhysicsSpace::Impl::collectContacts() {
    raw.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int k = m->getNumContacts();
        if (k == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        // Asleep on both sides and untouched: the library did not look at it, nor do we.
        if (!contactsMayChange(o0) && !contactsMayChange(o1)) continue;
        bool trigger = ((o0->getCollisionFlags() | o1->getCollisionFlags()) &
                        btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
        bool active = o0->isActive() || o1->isActive();
        // Static objects report active when they are triggers; a sleeping body against static ground is not.
        for (int j = 0; j < k; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
            int32_t c0 = colliderOf(o0, p.m_index0);
            int32_t c1 = colliderOf(o1, p.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            ColliderId a = colliderId(static_cast<uint32_t>(c0)), b = colliderId(static_cast<uint32_t>(c1));
            btVector3 normal = p.m_normalWorldOnB; // points at the first object
            if (a.key() > b.key()) {
                std::swap(a, b);
                normal = -normal;
            }
            RawContact rc;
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
    }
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
        ContactGroup g{static_cast<uint32_t>(points.size()), 0, false, btVector3(0, 0, 0)};
        bool trigger = false;
        const RawContact& head = raw[runs[r].first];
        for (; r < runs.size() && runs[r].key == head.key; ++r)
            for (uint32_t k = runs[r].first; k < runs[r].first + runs[r].count; ++k) {
                const RawContact& c = raw[k];
                points.push_back(c.point);
                g.active = g.active || c.active;
                g.impulse += toBt(c.point.normal) * c.impulse;
                trigger = trigger || c.trigger;
            }
        g.count = static_cast<uint32_t>(points.size() - g.first);
        walkedPairs.push_back({head.key, head.a, head.b, trigger});
        walkedGroups.push_back(g);
    }

    auto velocityOf = [&](ColliderId id) {
        const ColliderRec* c = collider(id);
        if (!c || c->body < 0) return btVector3(0, 0, 0);
        return bodies[static_cast<size_t>(c->body)].preStepVelocity;
    };
    auto contactEvent = [&](ContactPhase phase, const PairState& p, const ContactGroup& g) {
        ContactEvent e;
        e.phase = phase;
        e.trigger = p.trigger;
        e.a = p.a;
        e.b = p.b;
        e.firstContact = g.first;
        e.contactCount = p.trigger ? 0 : g.count;
        e.relativeVelocity = fromBt(velocityOf(p.b) - velocityOf(p.a));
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
        const ColliderRec* ca = collider(p.a);
        const ColliderRec* cb = collider(p.b);
        if (!ca || !cb) continue; // gone with a collider: no exit
        const btCollisionObject* oa = objectOf(*ca);
        const btCollisionObject* ob = objectOf(*cb);
        if (oa && ob && !contactsMayChange(oa) && !contactsMayChange(ob)) {
            nextPairs.push_back(p);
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
