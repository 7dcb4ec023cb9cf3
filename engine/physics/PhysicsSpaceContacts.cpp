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

void PhysicsSpace::Impl::collectContacts() {
    raw.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int k = m->getNumContacts();
        if (k == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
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
    std::stable_sort(raw.begin(), raw.end(),
                     [](const RawContact& x, const RawContact& y) { return x.key < y.key; });

    struct Group {
        uint32_t first, count;
        bool active;
        btVector3 impulse;
    };
    thread_local std::vector<Group> groups;
    groups.clear();
    nextPairs.clear();
    points.clear();
    for (size_t i = 0; i < raw.size();) {
        size_t j = i;
        Group g{static_cast<uint32_t>(points.size()), 0, false, btVector3(0, 0, 0)};
        bool trigger = false;
        while (j < raw.size() && raw[j].key == raw[i].key) {
            points.push_back(raw[j].point);
            g.active = g.active || raw[j].active;
            g.impulse += toBt(raw[j].point.normal) * raw[j].impulse;
            trigger = trigger || raw[j].trigger;
            ++j;
        }
        g.count = static_cast<uint32_t>(j - i);
        nextPairs.push_back({raw[i].key, raw[i].a, raw[i].b, trigger});
        groups.push_back(g);
        i = j;
    }

    auto velocityOf = [&](ColliderId id) {
        const ColliderRec* c = collider(id);
        if (!c || c->body < 0) return btVector3(0, 0, 0);
        return bodies[static_cast<size_t>(c->body)].preStepVelocity;
    };
    eventList.clear();
    // Exits: pairs gone, reported only while both colliders still exist.
    {
        size_t j = 0;
        for (const PairState& p : pairs) {
            while (j < nextPairs.size() && nextPairs[j].key < p.key)
                ++j;
            if (j < nextPairs.size() && nextPairs[j].key == p.key) continue;
            if (!collider(p.a) || !collider(p.b)) continue;
            ContactEvent e;
            e.phase = ContactPhase::Exit;
            e.trigger = p.trigger;
            e.a = p.a;
            e.b = p.b;
            e.firstContact = static_cast<uint32_t>(points.size());
            eventList.push_back(e);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        size_t j = 0;
        for (size_t i = 0; i < nextPairs.size(); ++i) {
            const PairState& p = nextPairs[i];
            while (j < pairs.size() && pairs[j].key < p.key)
                ++j;
            bool existed = j < pairs.size() && pairs[j].key == p.key;
            if (existed != (pass == 1)) continue;
            const Group& g = groups[i];
            // Bodies asleep on each other say nothing until they wake.
            if (existed && !p.trigger && !g.active) continue;
            ContactEvent e;
            e.phase = existed ? ContactPhase::Stay : ContactPhase::Enter;
            e.trigger = p.trigger;
            e.a = p.a;
            e.b = p.b;
            e.firstContact = g.first;
            e.contactCount = p.trigger ? 0 : g.count;
            e.relativeVelocity = fromBt(velocityOf(p.b) - velocityOf(p.a));
            e.impulse = fromBt(g.impulse);
            eventList.push_back(e);
        }
    }
    std::swap(pairs, nextPairs);
}

} // namespace engine
