/*
 * Keeps named pools of copies of an original object so that they can be reused instead of spawned
 * and destroyed. A member is either idle (switched off, waiting) or taken (handed out by take),
 * and release or giveBack moves it back to idle. m_memberOf maps a member's handle to the index of
 * its pool in m_pools, so that index must follow when a pool is removed. Members can also be
 * destroyed from outside, so the lists are checked for dead entries when used.
 */
#include "engine/fx/ObjectPools.h"

#include "engine/core/Log.h"

#include <algorithm>

namespace engine {

FIELDOPS_COMPONENT(ObjectPoolSetup);

namespace {
bool usable(const Ref<SceneObject>& r) {
    SceneObject* o = r.get();
    return o && !o->destroyRequested();
}
} // namespace

// The result points into m_pools, so adding or removing a pool can leave it dangling.
ObjectPools::Pool* ObjectPools::find(std::string_view name) {
    for (auto& p : m_pools)
        if (p.name == name) return &p;
    return nullptr;
}

const ObjectPools::Pool* ObjectPools::find(std::string_view name) const {
    return const_cast<ObjectPools*>(this)->find(name);
}

void ObjectPools::prune(std::vector<Ref<SceneObject>>& list) {
    std::erase_if(list, [this](const Ref<SceneObject>& r) {
        if (usable(r)) return false;
        // A member that still resolves but is due for destruction leaves the list and keeps its
        // map entry, so giveBack still recognises it and returns quietly.
        if (!r) m_memberOf.erase(key(r.id()));
        return true;
    });
}

bool ObjectPools::hasPool(std::string_view name) const {
    return find(name) != nullptr;
}

// Calling this again for an existing name updates the original and the limit and tops the pool up;
// it never shrinks it, and members already made stay copies of the earlier original.
bool ObjectPools::createPool(const SceneObject& original, int size, std::string name, int maxSize) {
    if (name.empty()) name = original.name();
    if (name.empty()) {
        Log::warning("An object pool needs a name");
        return false;
    }
    Pool* pool = find(name);
    if (!pool) {
        m_pools.push_back(Pool{});
        pool = &m_pools.back();
        pool->name = std::move(name);
    }
    pool->original = const_cast<SceneObject&>(original).ref();
    pool->maxSize = std::max(0, maxSize);
    prune(pool->idle);
    prune(pool->taken);
    int want = std::max(0, size);
    // A maxSize of 0 means no limit. With size 10 and maxSize 4 the pool is filled to 4, and taken
    // members count: 1 idle and 1 taken leave 2 to make.
    if (pool->maxSize > 0) want = std::min(want, pool->maxSize);
    while (int(pool->idle.size() + pool->taken.size()) < want) {
        SceneObject* member = makeMember(*pool);
        // Without an original no copy can be made, and the loop would never end.
        if (!member) break;
        pool->idle.push_back(member->ref());
    }
    return true;
}

void ObjectPools::prepare(std::string_view name) {
    Pool* pool = find(name);
    if (!pool) return;
    // By index: a create hook may take from or add to pools.
    for (size_t i = 0; i < pool->idle.size(); ++i) {
        if (SceneObject* member = pool->idle[i].get()) world().createHeld(*member);
        // A hook that adds or removes a pool can move the elements of m_pools, so the pointer is
        // looked up afresh before the next use.
        pool = find(name);
        if (!pool) return;
    }
}

void ObjectPools::destroyPool(std::string_view name) {
    auto it = std::find_if(m_pools.begin(), m_pools.end(), [&](const Pool& p) { return p.name == name; });
    if (it == m_pools.end()) return;
    // Only idle members are destroyed. Taken ones stay in the world but lose their map entry
    // below, so a later release destroys them.
    for (auto& r : it->idle)
        if (usable(r)) world().destroy(*r);
    std::size_t index = std::size_t(it - m_pools.begin());
    m_pools.erase(it);
    // Indices after the removed pool shift down by one.
    for (auto m = m_memberOf.begin(); m != m_memberOf.end();) {
        if (m->second == index) {
            m = m_memberOf.erase(m);
            continue;
        }
        // With pools 0, 1 and 2, removing 1 drops its members' entries and turns 2 into 1.
        if (m->second > index) --m->second;
        ++m;
    }
}

// The new member is in neither list yet; the caller must add it to one.
SceneObject* ObjectPools::makeMember(Pool& pool) {
    SceneObject* original = pool.original.get();
    if (!original) return nullptr;
    SceneObject* copy;
    {
        // Held creation: the copy is switched off before any of its hooks can run.
        World::CreationBatch batch(world());
        copy = &world().spawn(*original);
        copy->setActive(false);
    }
    // The index comes from the pool's address, so the argument must be the element inside m_pools,
    // never a copy.
    m_memberOf[key(copy->handle())] = std::size_t(&pool - m_pools.data());
    return copy;
}

SceneObject* ObjectPools::take(std::string_view name, const Vector3& position, const Quaternion& rotation,
                               Transform* parent) {
    Pool* pool = find(name);
    if (!pool) {
        Log::warning("No object pool named '" + std::string(name) + "'");
        return nullptr;
    }
    SceneObject* member = nullptr;
    // The most recently returned member is reused first; dead ones met on the way are dropped.
    while (!pool->idle.empty() && !member) {
        Ref<SceneObject> r = pool->idle.back();
        pool->idle.pop_back();
        if (usable(r))
            member = r.get();
        else if (!r)
            m_memberOf.erase(key(r.id()));
    }
    if (!member) {
        prune(pool->taken);
        // Idle is empty here, so the taken list is the whole pool: with maxSize 3 and 3 taken, no
        // copy is made.
        bool full = pool->maxSize > 0 && int(pool->taken.size()) >= pool->maxSize;
        if (!full) member = makeMember(*pool);
        // Also covers a pool below its limit whose original is gone. New takes are appended, so
        // the front is the oldest, and its current user loses it.
        if (!member && !pool->taken.empty()) {
            // Everything is out: the oldest taken member starts over.
            member = pool->taken.front().get();
            pool->taken.erase(pool->taken.begin());
            member->setActive(false);
        }
    }
    if (!member) {
        Log::warning("Object pool '" + pool->name + "' cannot make a copy: its template is gone");
        return nullptr;
    }
    Transform& t = member->transform();
    if (t.parent() != parent) t.setParent(parent, false);
    // Parent and pose are set while the member is still off, so code run by its activation finds
    // it in place.
    t.setPositionAndRotation(position, rotation);
    // Listed as taken before activation, so a hook that gives the member back at once finds it
    // there.
    pool->taken.push_back(member->ref());
    member->setActive(true);
    return member;
}

bool ObjectPools::isMember(const SceneObject& object) const {
    return m_memberOf.count(key(object.handle())) != 0;
}

void ObjectPools::release(SceneObject& object) {
    // Makes a second release harmless, but an inactive object that belongs to no pool is not
    // destroyed either.
    if (!object.activeSelf()) return;
    if (isMember(object))
        giveBack(object);
    else
        world().destroy(object);
}

void ObjectPools::giveBack(SceneObject& object) {
    auto it = m_memberOf.find(key(object.handle()));
    if (it == m_memberOf.end() || it->second >= m_pools.size()) {
        Log::warning("Object given back to no pool; destroying it", object.path());
        world().destroy(object);
        return;
    }
    Pool& pool = m_pools[it->second];
    if (object.destroyRequested()) return;
    auto taken = std::find_if(pool.taken.begin(), pool.taken.end(),
                              [&](const Ref<SceneObject>& r) { return r.get() == &object; });
    if (taken == pool.taken.end()) return; // already idle
    // Leaving the taken list before being switched off means a nested giveBack from a hook stops
    // at the check above. It joins idle last, so take cannot hand it out halfway through.
    pool.taken.erase(taken);
    object.setActive(false);
    // Back to the top level so the member does not go when the object it was parented to does.
    if (object.transform().parent()) object.transform().setParent(nullptr);
    pool.idle.push_back(object.ref());
}

int ObjectPools::idleCount(std::string_view name) const {
    const Pool* pool = find(name);
    if (!pool) return 0;
    // Dead entries may still sit in the list, since a const method cannot prune them, so they are
    // skipped in the count.
    return int(std::count_if(pool->idle.begin(), pool->idle.end(), usable));
}

int ObjectPools::takenCount(std::string_view name) const {
    const Pool* pool = find(name);
    if (!pool) return 0;
    return int(std::count_if(pool->taken.begin(), pool->taken.end(), usable));
}

void ObjectPoolSetup::onCreate() {
    auto& registry = world().system<ObjectPools>();
    // Entries sharing a name end up in one pool, with the later original and limit winning; an
    // entry without an original is skipped and the rest still run.
    for (auto& entry : pools) {
        if (SceneObject* original = entry.original.get())
            registry.createPool(*original, entry.size, entry.name, entry.maxSize);
        else
            Log::warning("Object pool entry without a template", object().path());
    }
}

} // namespace engine
