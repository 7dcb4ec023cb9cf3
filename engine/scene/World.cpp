/*
 * Owns the scene objects and drives them through each frame: system hooks, starts, fixed physics
 * steps, updates, routines, late updates, destroys and a pending scene load, in that order.
 * Creation inside a batch is held back, and activation runs when the outermost batch closes, so
 * hooks meet a finished hierarchy. Activation creates and enables components and queues their
 * start; starting puts them in the sorted pass lists. Destroy requests are queued and carried out
 * late in the frame. Hooks may change almost anything, so lists of objects are kept as handles and
 * looked up again before use.
 */
#include "engine/scene/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/scene/FrameProfiler.h"
#include "engine/scene/RoutineScheduler.h"

namespace engine {

namespace {
// The world that current() returns. The constructor, step and shutdown set it, so with several
// worlds it follows the one that last ran.
World* g_current = nullptr;

// Indexes lists, pending and dirty, and also each component's m_listIndex.
enum ListId { FixedList = 0, UpdateList = 1, LateList = 2 };

} // namespace

// The per-pass lists, each sorted by execution order, then type (grouped, so the indirect calls of
// a pass stay predictable: four interleaved types cost four times as much), then creation order.
// Starts and removals cost constant time: a started component waits in `pending` and a removed
// one leaves a hole; before a pass, the pending ones are sorted and merged in and the holes closed,
// once, in time linear in the list (which the pass walks anyway).
struct ComponentLists {
    // Entries may be null between two calls of settle; whoever walks a list must skip them.
    std::vector<Component*> lists[3];
    std::vector<Component*> pending[3];
    std::vector<Component*> merged; // scratch of the merge, kept for its capacity
    // Set by a removal from the list or from its pending entries, so settle knows there are nulls
    // to drop.
    bool dirty[3] = {false, false, false};

    // Execution order decides first, then the type's rank and serial, and m_sequence breaks the
    // last tie between components of one type.
    static bool before(const Component* a, const Component* b) {
        int oa = a->type().executionOrder(), ob = b->type().executionOrder();
        if (oa != ob) return oa < ob;
        const ComponentType &ta = a->type(), &tb = b->type();
        if (ta.rank() != tb.rank()) return ta.rank() < tb.rank();
        if (ta.serial() != tb.serial()) return ta.serial() < tb.serial();
        return a->m_sequence < b->m_sequence;
    }
    // Positions: i >= 0 in the list, -1 in none, -(i + 2) at i in pending.
    static int pendingSlot(size_t i) { return -int(i) - 2; }

    void settle(int l) {
        auto& list = lists[l];
        auto& waiting = pending[l];
        // With nothing added or removed since the last call, a pass pays only for this test.
        if (!dirty[l] && waiting.empty()) return;
        // Components removed before they were ever merged left nulls here. This shifts the others,
        // whose stored positions are rewritten below before anything can read them.
        std::erase(waiting, nullptr);
        // Nothing to merge: close the holes in place, giving each entry its new position.
        if (waiting.empty()) {
            size_t out = 0;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i]) {
                    list[i]->m_listIndex[l] = int(out);
                    list[out++] = list[i];
                }
            list.resize(out);
        } else {
            std::sort(waiting.begin(), waiting.end(), before);
            merged.clear();
            // Geometric room: an exact reserve would allocate again with every component added.
            const size_t need = list.size() + waiting.size();
            if (merged.capacity() < need) merged.reserve(std::max(need, merged.capacity() * 2));
            size_t w = 0;
            // An ordinary merge of two sorted runs that skips holes: a list with orders 0 and 5
            // and a pending 3 becomes 0, 3, 5.
            for (Component* c : list) {
                if (!c) continue;
                while (w < waiting.size() && before(waiting[w], c))
                    merged.push_back(waiting[w++]);
                merged.push_back(c);
            }
            merged.insert(merged.end(), waiting.begin() + long(w), waiting.end());
            // The old storage becomes the next merge's scratch, so the two buffers take turns.
            list.swap(merged);
            // Turns the negative pending positions into plain list positions as well as
            // renumbering the old entries.
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->m_listIndex[l] = int(i);
            waiting.clear();
        }
        dirty[l] = false;
    }
    void add(Component& c, int l) {
        // Already listed or pending; a second entry would call the component twice per pass.
        if (c.m_listIndex[l] != -1) return;
        c.m_listIndex[l] = pendingSlot(pending[l].size());
        // Going to pending and not to the list keeps a list steady while a pass is walking it.
        pending[l].push_back(&c);
    }
    void remove(Component& c) {
        for (int l = 0; l < 3; ++l) {
            // The sign tells where the entry is: 4 means list position 4, and -5 means pending
            // position 3, since -(3 + 2) = -5.
            int i = c.m_listIndex[l];
            if (i == -1) continue;
            if (i >= 0)
                lists[l][size_t(i)] = nullptr;
            else
                pending[l][size_t(-i - 2)] = nullptr;
            c.m_listIndex[l] = -1;
            dirty[l] = true;
        }
    }
};

namespace {

// Translates handles of the originals into those of their copies while spawn copies fields.
struct HandleRemap final : detail::RefRemap {
    std::unordered_map<uint64_t, HandleId> map_;
    // Index and generation together form the key, so a reused slot with another generation does
    // not match.
    static uint64_t key(HandleId id) { return (uint64_t(id.index) << 32) | id.generation; }
    void add(HandleId from, HandleId to) { map_[key(from)] = to; }
    HandleId map(HandleId id) const override {
        // A handle that is not in the map stays as it is, so references to objects outside the
        // copied tree go on naming the same target.
        auto it = map_.find(key(id));
        return it == map_.end() ? id : it->second;
    }
};

// Depth first, parents before children, siblings in order; without recursion. `parents`, when
// given, gets the position in `out` of each object's parent (none for the root).
using OpenList = std::vector<std::pair<SceneObject*, size_t>>;
// Appends to out and parents without clearing them. For a root with children A and B, where A has
// a child A1, it gives root, A, A1, B with parents none, 0, 1, 0.
void collectPreorder(SceneObject& root, std::vector<SceneObject*>& out, std::vector<size_t>* parents,
                     OpenList& open) {
    constexpr size_t kNone = SIZE_MAX;
    open.clear();
    open.push_back({&root, kNone});
    while (!open.empty()) {
        auto [o, parent] = open.back();
        open.pop_back();
        size_t at = out.size();
        out.push_back(o);
        if (parents) parents->push_back(parent);
        auto& children = o->transform().children();
        // The stack hands back the last entry first, so siblings are pushed in reverse to come out
        // in order.
        for (size_t i = children.size(); i-- > 0;)
            open.push_back({&children[i]->object(), at});
    }
}
void collectPreorder(SceneObject& root, std::vector<SceneObject*>& out,
                     std::vector<size_t>* parents = nullptr) {
    OpenList open;
    collectPreorder(root, out, parents, open);
}
} // namespace

// The lists of one destroyNow call. Kept by nesting depth (a destroy hook may destroy at once), so
// destroying costs no allocation once the lists have room.
struct World::DestroyScratch {
    std::vector<SceneObject*> subtree;
    std::vector<HandleId> ids;
    OpenList open;
};

World::World()
    : m_lists(std::make_unique<ComponentLists>()), m_routines(std::make_unique<RoutineScheduler>(*this)) {
    // These two are held apart from m_scenes, so loading a scene, which clears that list, leaves
    // them in place.
    m_persistentOwner.reset(new Scene(*this, "DontDestroyOnLoad", true, false));
    m_templatesOwner.reset(new Scene(*this, "Templates", false, true));
    m_persistent = m_persistentOwner.get();
    m_templates = m_templatesOwner.get();
    // There is an active scene from the start, so createObject has somewhere to put roots before
    // the first load.
    m_scenes.push_back(std::unique_ptr<Scene>(new Scene(*this, "Untitled", false, false)));
    m_active = m_scenes.back().get();
    makeCurrent();
}

World::~World() {
    shutdown();
    if (g_current == this) g_current = nullptr;
}

void World::shutdown() {
    World* previous = g_current;
    // Destroy hooks that ask for the current world must get this one, even if another was current.
    g_current = this;
    // Quitting: every created component gets its disable and destroy hooks while systems still exist.
    for (int round = 0; round < 8; ++round) {
        // Roots are gathered anew each round because a destroy hook may create more objects; eight
        // rounds bound hooks that keep doing so.
        std::vector<SceneObject*> roots;
        for (auto& s : m_scenes)
            roots.insert(roots.end(), s->rootObjects().begin(), s->rootObjects().end());
        roots.insert(roots.end(), m_persistent->rootObjects().begin(), m_persistent->rootObjects().end());
        roots.insert(roots.end(), m_templates->rootObjects().begin(), m_templates->rootObjects().end());
        if (roots.empty()) break;
        std::vector<HandleId> ids;
        for (auto* r : roots)
            ids.push_back(r->handle());
        // Destroying one root may release another, so each is looked up again through its handle.
        for (HandleId id : ids)
            if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
                destroyNow(*o);
    }
    // Whatever is left (created by destroy hooks past the last round) goes without hooks.
    while (!m_objects.empty())
        releaseObject(*m_objects.back());
    // Only now, since destroyNow and releaseObject both call the scheduler; the systems go after
    // it.
    m_routines.reset();
    m_systems.clear();
    m_systemIndex.clear();
    g_current = previous == this ? nullptr : previous;
}

World* World::current() {
    return g_current;
}
void World::makeCurrent() {
    g_current = this;
}

std::vector<Scene*> World::scenes() const {
    std::vector<Scene*> out;
    for (auto& s : m_scenes)
        out.push_back(s.get());
    out.push_back(m_persistent);
    return out;
}

// A system added inside a hook (made on first use) first runs at the next hook, and never shifts
// the list being walked. The snapshot keeps its capacity: no allocation per frame.
const std::vector<WorldSystem*>& World::systemSnapshot() {
    m_systemSnapshot.clear();
    for (auto& s : m_systems)
        m_systemSnapshot.push_back(s.get());
    return m_systemSnapshot;
}

void World::addSystem(std::type_index type, std::unique_ptr<WorldSystem> system) {
    system->m_world = this;
    WorldSystem* raw = system.get();
    m_systemIndex[type] = raw;
    // upper_bound places a new system after those of equal order, so equal ones run in the order
    // they were added.
    auto it = std::upper_bound(
        m_systems.begin(), m_systems.end(), raw,
        [](WorldSystem* a, const std::unique_ptr<WorldSystem>& b) { return a->order() < b->order(); });
    m_systems.insert(it, std::move(system));
}

// ---------------------------------------------------------------- objects

SceneObject& World::allocateObject(std::string name) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
    SceneObject& o = *owned;
    o.m_handle = HandleTable::allocate(HandleKind::Object, &o);
    // Lets releaseObject find its entry at once.
    o.m_storageIndex = m_objects.size();
    m_objects.push_back(std::move(owned));
    ++m_objectsMade;
    // Held objects count as inactive until endBatch, so no hook sees a half-built hierarchy.
    if (m_batchDepth > 0) {
        o.m_held = true;
        m_batchCreated.push_back(o.m_handle);
    }
    return o;
}

// Closes the holes and renumbers the roots, as compactChildren does for children. It runs from
// const readers too, since it changes only the layout and not the order.
void Scene::compactRoots() const {
    if (m_holes == 0) return;
    size_t out = 0;
    for (SceneObject* o : m_roots)
        if (o) {
            o->m_rootIndex = out;
            m_roots[out++] = o;
        }
    m_roots.resize(out);
    m_holes = 0;
}

void World::addRoot(Scene& scene, SceneObject& object, int index) {
    object.m_scene = &scene;
    auto& roots = scene.m_roots;
    // The bound is the number of living roots. A negative or too large index appends, which needs
    // no compaction.
    if (index < 0 || size_t(index) >= roots.size() - scene.m_holes) {
        object.m_rootIndex = roots.size();
        roots.push_back(&object);
        return;
    }
    // The index counts living roots, so holes must be closed before it can serve as a position in
    // the vector.
    scene.compactRoots();
    roots.insert(roots.begin() + index, &object);
    for (size_t i = size_t(index); i < roots.size(); ++i)
        roots[i]->m_rootIndex = i;
}

void World::removeRoot(SceneObject& object) {
    if (Scene* scene = object.m_scene) {
        // Nulling the entry keeps the other roots' indices valid, including for a loop that is
        // walking them.
        scene->m_roots[object.m_rootIndex] = nullptr;
        // Holes are closed when the roots are read; a scene that only loses roots closes them
        // when they are half of it, so its memory stays in proportion.
        if (++scene->m_holes > scene->m_roots.size() / 2) scene->compactRoots();
    }
    object.m_scene = nullptr;
}

void World::reparent(SceneObject& object, Transform* parent) {
    // Taken before the removal, because removeRoot clears m_scene; an object that becomes a root
    // stays in the scene it was in.
    Scene& scene = object.scene();
    if (object.m_transform.parent())
        object.m_transform.detach();
    else
        removeRoot(object);
    if (parent)
        object.m_transform.attach(parent, -1);
    else
        addRoot(scene, object);
    // The new parent may be active where the old one was not, or the reverse, and the hooks must
    // follow.
    refreshHierarchy(object);
}

SceneObject& World::createObject(std::string name, Transform* parent) {
    SceneObject& o = allocateObject(std::move(name));
    if (parent)
        o.m_transform.attach(parent, -1);
    else
        addRoot(*m_active, o);
    // Inside a batch the object is still held, so this does nothing and endBatch activates it.
    refreshHierarchy(o);
    return o;
}

void World::dontDestroyOnLoad(SceneObject& object) {
    // Only roots belong to a scene, so a child takes its whole tree along.
    SceneObject& root = object.m_transform.root().object();
    if (root.m_scene == m_persistent || root.m_scene == m_templates) return;
    removeRoot(root);
    addRoot(*m_persistent, root);
}

void World::reparentToTemplates(SceneObject& object) {
    SceneObject& root = object.m_transform.root().object();
    if (root.m_scene == m_templates) return;
    // Removal must come first, while m_scene and m_rootIndex still describe the old list.
    removeRoot(root);
    addRoot(*m_templates, root);
    refreshHierarchy(root);
}

void World::moveToScene(SceneObject& object, Scene& scene) {
    SceneObject& root = object.m_transform.root().object();
    // A storage scene is refused as a target, and so is a move to the scene the root is already
    // in.
    if (root.m_scene == &scene || scene.m_storage) return;
    removeRoot(root);
    addRoot(scene, root);
    // During a batch the moved tree waits like a newly made one: the refresh below switches it off
    // if it was active, and endBatch switches it on.
    if (m_batchDepth > 0 && !root.m_held) {
        root.m_held = true;
        m_batchCreated.push_back(root.m_handle);
    }
    refreshHierarchy(root);
}

SceneObject& World::spawn(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                          Transform* parent) {
    // This outer batch stays open across the inner spawn, so the create and enable hooks already
    // see the position and rotation set here.
    CreationBatch batch(*this);
    SceneObject& copy = spawn(original, parent);
    copy.m_transform.setPosition(position);
    copy.m_transform.setRotation(rotation);
    return copy;
}

SceneObject& World::spawn(const SceneObject& original, Transform* parent) {
    CreationBatch batch(*this);
    std::vector<SceneObject*> sources;
    std::vector<size_t> parents;
    // Parents come before children and parents[i] is a position in sources, which is how the
    // copies are linked up again below.
    collectPreorder(const_cast<SceneObject&>(original), sources, &parents);

    HandleRemap remap;
    std::vector<SceneObject*> copies;
    copies.reserve(sources.size());
    for (SceneObject* src : sources) {
        SceneObject& dst = allocateObject(src->m_name);
        dst.m_tag = src->m_tag;
        dst.m_layer = src->m_layer;
        dst.m_activeSelf = src->m_activeSelf;
        dst.m_transform.m_localPosition = src->m_transform.m_localPosition;
        dst.m_transform.m_localRotation = src->m_transform.m_localRotation;
        dst.m_transform.m_localScale = src->m_transform.m_localScale;
        // The pose fields were written directly, past the setters that normally raise the count.
        dst.m_transform.changed();
        remap.add(src->m_handle, dst.m_handle);
        copies.push_back(&dst);
    }
    // Hierarchy of the copy mirrors the original.
    for (size_t i = 1; i < sources.size(); ++i)
        copies[i]->m_transform.attach(&copies[parents[i]]->m_transform, -1);
    // Components first (so every reference target exists), then their fields with remapping.
    std::vector<std::pair<Component*, const Component*>> pairs;
    for (size_t i = 0; i < sources.size(); ++i) {
        for (auto& srcComp : sources[i]->m_components) {
            auto owned = srcComp->type().create();
            // A type that can't create an instance is left out of the copy.
            if (!owned) continue;
            Component& c = *owned;
            c.m_object = copies[i];
            c.m_type = &srcComp->type();
            c.m_sequence = nextComponentSequence();
            c.m_handle = HandleTable::allocate(HandleKind::Component, &c);
            c.m_enabled = srcComp->m_enabled;
            copies[i]->m_components.push_back(std::move(owned));
            // Every copy is registered before any field is copied, so references between two
            // copied components resolve in either direction.
            remap.add(srcComp->m_handle, c.m_handle);
            pairs.emplace_back(&c, srcComp.get());
        }
    }
    {
        // The remap is a global, in force only for the field copies; the previous one is put back
        // afterwards.
        const detail::RefRemap* previous = detail::g_refRemap;
        detail::g_refRemap = &remap;
        for (auto& [dst, src] : pairs)
            for (auto& field : src->type().fields())
                field.copy(*dst, *src);
        detail::g_refRemap = previous;
    }
    // Sources begin with the original, so the first copy is the root. It is attached last, and its
    // hooks run when the outermost batch closes.
    SceneObject& root = *copies.front();
    if (parent)
        root.m_transform.attach(parent, -1);
    else
        addRoot(*m_active, root);
    return root;
}

World::CreationBatch::CreationBatch(World& world) : m_world(world) {
    ++m_world.m_batchDepth;
}
World::CreationBatch::~CreationBatch() {
    // Batches nest by count: with an outer and an inner one the depth goes 1, 2, 1, 0, and only
    // the last step activates.
    if (--m_world.m_batchDepth == 0) m_world.endBatch();
}

void World::endBatch() {
    // Taken away first, so a batch opened by a hook below collects into an empty list of its own.
    auto created = std::move(m_batchCreated);
    m_batchCreated.clear();
    // Every hold is lifted before any refresh, since activating a parent goes down into children
    // that must no longer be held.
    for (HandleId id : created)
        if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
            o->m_held = false;
    // A hook may have destroyed an object of the batch, hence the second lookup. Children already
    // activated through their parent see no change here.
    for (HandleId id : created)
        if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
            refreshHierarchy(*o);
}

void World::destroy(SceneObject& object, float delay) {
    // The due time is on the scaled clock: at time 10 a delay of 2 means 12, and a time scale of 0
    // holds it off. The object isn't marked as requested until then.
    if (delay > 0) {
        m_timedDestroys.push_back({object.m_handle, m_time.time() + delay});
        return;
    }
    // Repeated requests leave a single queue entry.
    if (object.m_destroyRequested) return;
    object.m_destroyRequested = true;
    m_destroyQueue.push_back(object.m_handle);
}

void World::destroy(Component& component) {
    if (component.m_destroyRequested) return;
    component.m_destroyRequested = true;
    m_destroyQueue.push_back(component.m_handle);
}

// ---------------------------------------------------------------- lifecycle

void World::refreshHierarchy(SceneObject& o) {
    // An object is active only if it is switched on itself, not held by a batch and not being
    // destroyed, and its surroundings allow it.
    bool want = o.m_activeSelf && !o.m_held && !o.m_destroying;
    if (want) {
        // A child follows its parent; a root needs a scene that is not a storage one.
        if (Transform* p = o.m_transform.parent())
            want = p->object().m_activeInHierarchy;
        else
            want = o.m_scene && !o.m_scene->m_storage;
    }
    // Acts only on a change, so calling this again for an object in the right state runs no hooks.
    if (want && !o.m_activeInHierarchy)
        activate(o);
    else if (!want && o.m_activeInHierarchy)
        deactivate(o);
}

void World::activate(SceneObject& o) {
    // Set before the hooks, so they find the object active and a nested refresh doesn't activate
    // it again.
    o.m_activeInHierarchy = true;
    HandleId self = o.m_handle;
    // Walks by index and reads the size each time, because a hook may add components and so move
    // the vector's storage.
    for (size_t i = 0; i < o.m_components.size(); ++i) {
        if (!o.m_activeInHierarchy) return; // deactivated during its own creation
        Component& c = *o.m_components[i];
        createComponent(c);
        // The create hook may have destroyed the object, so the handle is checked before o is read
        // again.
        if (!detail::lookupHandle(self, HandleKind::Object) || !o.m_activeInHierarchy) return;
        // The create hook may already have enabled this component; m_running prevents a second
        // onEnable.
        if (c.m_enabled && !c.m_running) enableComponent(c);
    }
    // Children come after all of the object's own components, so a parent is created and enabled
    // first.
    for (size_t i = 0; i < o.m_transform.children().size(); ++i) {
        if (!o.m_activeInHierarchy) return;
        refreshHierarchy(o.m_transform.children()[i]->object());
    }
}

void World::deactivate(SceneObject& o) {
    // Cleared before the disable hooks, which therefore see the object as inactive.
    o.m_activeInHierarchy = false;
    for (size_t i = 0; i < o.m_components.size(); ++i) {
        Component& c = *o.m_components[i];
        if (c.m_running) disableComponent(c);
        // Routines stop even for a component that wasn't running. m_created stays set, so a later
        // activation doesn't run onCreate again.
        m_routines->stopAll(c);
    }
    for (size_t i = 0; i < o.m_transform.children().size(); ++i) {
        SceneObject& child = o.m_transform.children()[i]->object();
        if (child.m_activeInHierarchy) deactivate(child);
    }
}

// Runs the create hooks down an inactive tree without enabling anything. A later activation skips
// onCreate, as m_created is set, and goes on to enabling.
void World::createHeld(SceneObject& o) {
    if (o.m_activeInHierarchy) return;
    const HandleId self = o.m_handle;
    for (size_t i = 0; i < o.m_components.size(); ++i) {
        createComponent(*o.m_components[i]);
        // Stops if the hook destroyed the object or activated it; in the second case activate has
        // taken over the rest.
        if (!detail::lookupHandle(self, HandleKind::Object) || o.m_activeInHierarchy) return;
    }
    for (size_t i = 0; i < o.m_transform.children().size(); ++i)
        createHeld(o.m_transform.children()[i]->object());
}

void World::createComponent(Component& c) {
    if (c.m_created) return;
    // Set before the call, so a hook that leads back here can't run onCreate twice.
    c.m_created = true;
    c.onCreate();
}

void World::enableComponent(Component& c) {
    c.m_running = true;
    // The start is queued and not run here, so onEnable comes before onStart, which waits for the
    // next start point.
    if (!c.m_started) queueStart(c);
    c.onEnable();
}

void World::disableComponent(Component& c) {
    // The component keeps its place in the pass lists, and the passes skip it by this flag;
    // disabling and enabling again costs no list work.
    c.m_running = false;
    c.onDisable();
}

void World::queueStart(Component& c) {
    // Being disabled and enabled before the start point still leaves one entry.
    if (c.m_startQueued) return;
    c.m_startQueued = true;
    m_startQueue.push_back(c.m_handle);
}

void World::runStartPoint() {
    // The batch lives with the world, so starting components costs no allocation once it has room.
    auto& batch = m_startBatch;
    // Repeats until the queue is empty, so what an onStart creates is started at the same point.
    while (!m_startQueue.empty()) {
        batch.clear();
        // Handles of components destroyed since are dropped here; the batch size at each push
        // records the queueing order.
        for (HandleId id : m_startQueue)
            if (auto* c = static_cast<Component*>(detail::lookupHandle(id, HandleKind::Component)))
                batch.push_back({c->type().executionOrder(), uint32_t(batch.size()), id});
        // Emptied before the hooks run, so what they queue forms the next round.
        m_startQueue.clear();
        // By execution order, then in the order they were queued.
        std::sort(batch.begin(), batch.end(), [](const StartEntry& a, const StartEntry& b) {
            return a.order != b.order ? a.order < b.order : a.queued < b.queued;
        });
        for (const StartEntry& e : batch) {
            // An earlier onStart in this batch may have destroyed this component.
            auto* c = static_cast<Component*>(detail::lookupHandle(e.id, HandleKind::Component));
            if (!c) continue;
            c->m_startQueued = false;
            if (c->m_started || !c->m_running) continue; // re-queued when enabled again
            c->m_started = true;
            // Joins the lists before the hook, because the component may no longer exist after it.
            // Entries wait in pending until the next pass settles the list.
            if (c->type().hasFixedUpdate()) m_lists->add(*c, FixedList);
            if (c->type().hasUpdate()) m_lists->add(*c, UpdateList);
            if (c->type().hasLateUpdate()) m_lists->add(*c, LateList);
            c->onStart();
        }
    }
}

double FrameProfiler::now() {
    // A steady clock never goes backwards when the system time is set, so differences are never
    // negative; the value alone has no meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
// Seconds from `from` to now; `from` moves to now.
double secondsSince(FrameProfiler& p, double& from) {
    double now = p.now();
    double s = now - from;
    from = now;
    return s;
}
} // namespace

template <class Hook>
void World::runSystems(Hook hook) {
    // Held for the whole hook: a callback may change the world's profiler.
    FrameProfiler* p = m_profiler;
    // Without a profiler the clock is never read.
    if (!p) {
        for (WorldSystem* system : systemSnapshot())
            hook(*system);
        return;
    }
    for (WorldSystem* system : systemSnapshot()) {
        double start = p->now();
        hook(*system);
        p->system(*system, secondsSince(*p, start));
    }
}

// The same pass, with the time of each row of one type's callbacks reported.
void World::callPass(Component& c, int l) {
    if (l == FixedList)
        c.onFixedUpdate();
    else if (l == UpdateList)
        c.onUpdate();
    else
        c.onLateUpdate();
}

void World::runPassProfiled(int l, FrameProfiler& p) {
    auto& list = m_lists->lists[l];
    // Only settle resizes a list, and components added by a callback go to pending, so this count
    // holds for the whole pass.
    const size_t n = list.size();
    const ComponentType* row = nullptr;
    double start = 0;
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (!c || !c->m_running) continue;
        const ComponentType* type = &c->type();
        // The list is sorted by type, so the clock is read where the type changes and not for each
        // component: A, A, B gives one time for both A and one for B.
        if (type != row) {
            if (row) p.components(*row, secondsSince(p, start));
            row = type;
            // Read again after reporting, so the profiler's own work isn't charged to the next
            // type.
            start = p.now();
        }
        callPass(*c, l);
    }
    // The last row has no following type to close it.
    if (row) p.components(*row, secondsSince(p, start));
}

void World::runPass(int l) {
    // Brings in components started since the last pass and closes holes before the walk.
    m_lists->settle(l);
    if (m_profiler) {
        runPassProfiled(l, *m_profiler);
        return;
    }
    // This loop is the frame's dispatch: the callback is chosen once per pass and called in line,
    // not through a call per component that chooses it again.
    auto& list = m_lists->lists[l];
    const size_t n = list.size();
    auto each = [&](auto call) {
        for (size_t i = 0; i < n; ++i) {
            Component* c = list[i];
            // An entry turns null if its component is removed during the pass, and a component
            // disabled by an earlier callback is skipped at once.
            if (c && c->m_running) call(*c);
        }
    };
    if (l == FixedList)
        each([](Component& c) { c.onFixedUpdate(); });
    else if (l == UpdateList)
        each([](Component& c) { c.onUpdate(); });
    else
        each([](Component& c) { c.onLateUpdate(); });
}

void World::processTimedDestroys() {
    const double now = m_time.time();
    for (size_t i = 0; i < m_timedDestroys.size();) {
        // The small margin lets a delay fall due in its intended frame despite rounding in the
        // summed time.
        if (now + 1e-7 >= m_timedDestroys[i].at) {
            HandleId id = m_timedDestroys[i].object;
            // The last entry fills the gap and i stays, so that entry is tested next: with due
            // times 3, 9, 4 at time 5, the 4 moves to the front, is removed too, and 9 remains.
            m_timedDestroys[i] = m_timedDestroys.back();
            m_timedDestroys.pop_back();
            if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
                destroy(*o);
        } else {
            ++i;
        }
    }
}

void World::processDestroys() {
    // Destroy hooks may request more destroys; they are carried out in the same frame.
    // The round is carried out from a list of the world's own, so both lists keep their room
    // (a nested call, should a hook ever make one, works on a list of its own).
    const bool nested = m_inDestroyRound;
    std::vector<HandleId> own;
    std::vector<HandleId>& queue = nested ? own : m_destroyRound;
    m_inDestroyRound = true;
    // At most 64 rounds, so hooks that keep asking for destroys can't hold the frame; what is left
    // stays queued for the next call.
    for (int round = 0; round < 64 && !m_destroyQueue.empty(); ++round) {
        // The swap leaves m_destroyQueue free to take the requests made by this round's hooks.
        queue.swap(m_destroyQueue);
        m_destroyQueue.clear();
        for (HandleId id : queue) {
            // Objects and components share the queue; the kind given to the lookup tells them
            // apart. A handle that matches neither is already gone and is skipped.
            if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
                destroyNow(*o);
            else if (auto* c = static_cast<Component*>(detail::lookupHandle(id, HandleKind::Component)))
                destroyComponentNow(*c);
        }
        queue.clear();
    }
    // Only the outermost call clears the flag, so m_destroyRound is never used twice at once.
    m_inDestroyRound = nested;
}

void World::destroyNow(SceneObject& object) {
    // A destroy hook may ask for an object that is already on its way out.
    if (object.m_destroying) return;
    // Scratch lists are held by pointer, so the reference below stays valid when a nested call
    // adds another one.
    if (m_destroyDepth == m_destroyScratch.size())
        m_destroyScratch.push_back(std::make_unique<DestroyScratch>());
    DestroyScratch& scratch = *m_destroyScratch[m_destroyDepth++];
    // Gives the nesting level back on every way out of the function.
    struct Leave {
        size_t& depth;
        ~Leave() { --depth; }
    } leave{m_destroyDepth};
    std::vector<SceneObject*>& subtree = scratch.subtree;
    std::vector<HandleId>& ids = scratch.ids;
    subtree.clear();
    ids.clear();
    collectPreorder(object, subtree, nullptr, scratch.open);
    // The whole subtree is marked before any hook runs, so no hook can activate part of it again
    // or start destroying it separately.
    for (auto* o : subtree) {
        o->m_destroying = true;
        ids.push_back(o->m_handle);
    }
    // Hooks run parents first. Handles are used because a hook may release objects of the list by
    // other means.
    for (HandleId id : ids) {
        auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object));
        if (!o) continue;
        for (size_t i = 0; i < o->m_components.size(); ++i) {
            Component& c = *o->m_components[i];
            if (c.m_running) disableComponent(c);
            m_routines->stopAll(c);
            if (c.m_created) {
                // Cleared before the hook so it can't run twice; a component whose onCreate never
                // ran gets no onDestroy.
                c.m_created = false;
                c.onDestroy();
            }
        }
        o->m_activeInHierarchy = false;
    }
    // Release from the leaves up; the hierarchy may have changed inside the hooks.
    subtree.clear();
    collectPreorder(object, subtree, nullptr, scratch.open);
    // Unlinked from its parent or scene once, up front, so releasing the top object later finds
    // neither.
    if (object.m_transform.parent())
        object.m_transform.detach();
    else
        removeRoot(object);
    // Reversed preorder puts children before their parents, so each object has lost its children
    // by the time it is freed.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
        releaseObject(**it);
}

void World::destroyComponentNow(Component& c) {
    if (c.m_running) disableComponent(c);
    m_routines->stopAll(c);
    if (c.m_created) {
        c.m_created = false;
        c.onDestroy();
    }
    // After onDestroy, so that calls the hook itself scheduled are cancelled as well.
    m_routines->cancelInvoke(c, {});
    m_lists->remove(c);
    // From here a lookup of the handle finds nothing, and no list holds the pointer, before the
    // erase frees the component.
    HandleTable::release(c.m_handle);
    auto& comps = c.m_object->m_components;
    for (size_t i = 0; i < comps.size(); ++i)
        if (comps[i].get() == &c) {
            comps.erase(comps.begin() + long(i));
            break;
        }
}

void World::releaseObject(SceneObject& o) {
    // No hooks run here. Callers wanting them go through destroyNow; shutdown and unloadScene come
    // here directly for what remains after their last round.
    for (auto& c : o.m_components) {
        m_routines->stopAll(*c);
        m_routines->cancelInvoke(*c, {});
        m_lists->remove(*c);
        HandleTable::release(c->m_handle);
        c->m_handle = {};
    }
    if (o.m_transform.parent())
        o.m_transform.detach();
    else
        removeRoot(o);
    // Children can still be attached when shutdown releases objects in storage order. They are cut
    // loose, so none keeps a pointer to the freed parent.
    for (Transform* child : o.m_transform.m_children) {
        if (!child) continue;
        child->invalidateWorld();
        child->m_parent = nullptr;
    }
    o.m_transform.m_children.clear();
    o.m_transform.m_childHoles = 0;
    HandleTable::release(o.m_handle);
    size_t index = o.m_storageIndex;
    // The last object fills the gap and takes over its index: releasing number 1 of 5 moves number
    // 4 there. Storage order therefore has no meaning.
    if (index + 1 != m_objects.size()) {
        std::swap(m_objects[index], m_objects.back());
        m_objects[index]->m_storageIndex = index;
    }
    // Frees the object and its components, so o must not be used after this.
    m_objects.pop_back();
}

// ---------------------------------------------------------------- scenes

void World::registerScene(std::string name, SceneBuilder builder) {
    // Registering a name again replaces its builder.
    m_registeredScenes[std::move(name)] = std::move(builder);
}

bool World::sceneExists(std::string_view name) const {
    // Registered scenes come first here, as in buildScene; the source is asked only for other
    // names.
    if (m_registeredScenes.count(name)) return true;
    return m_source && bool(m_source(name));
}

bool World::loadScene(std::string_view name) {
    if (!sceneExists(name)) {
        Log::error("Scene '" + std::string(name) + "' couldn't be loaded: no scene of that name");
        return false;
    }
    // The first request of a frame wins: a second one (a button pressed twice, two ends of a
    // level) would otherwise replace it and run the old scene's leaving logic twice.
    if (!m_pendingLoad.empty()) {
        Log::warning("Scene '" + std::string(name) + "' not loaded: the load of '" + m_pendingLoad +
                     "' is already pending");
        return false;
    }
    // Only noted here: step builds the scene after the frame's destroys. True means accepted, not
    // loaded.
    m_pendingLoad = std::string(name);
    return true;
}

bool World::loadSceneNow(std::string_view name) {
    if (!sceneExists(name)) {
        Log::error("Scene '" + std::string(name) + "' couldn't be loaded: no scene of that name");
        return false;
    }
    // Replaces the scenes at once, so objects of the old ones are gone when this returns; a caller
    // must not be working on them.
    bool ok = buildScene(name);
    // Carries out the destroys requested by the hooks of the unloading and of the new scene.
    processDestroys();
    return ok;
}

void World::unloadScene(Scene& scene) {
    // Several rounds, because destroy hooks may put new roots in the scene; handles, because
    // destroying one root may release others.
    for (int round = 0; round < 8 && !scene.rootObjects().empty(); ++round) {
        std::vector<HandleId> ids;
        for (auto* r : scene.rootObjects())
            ids.push_back(r->m_handle);
        for (HandleId id : ids)
            if (auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object)))
                destroyNow(*o);
    }
    // Whatever the hooks still made after the last round goes without hooks, so the scene is empty
    // when it is freed.
    while (!scene.rootObjects().empty())
        releaseObject(*scene.rootObjects().back());
}

bool World::buildScene(std::string_view name) {
    SceneBuilder builder;
    if (auto it = m_registeredScenes.find(name); it != m_registeredScenes.end())
        builder = it->second;
    else if (m_source)
        builder = m_source(name);
    // Checked before anything is unloaded, so a name without a builder leaves the present scenes
    // as they are.
    if (!builder) {
        Log::error("Scene '" + std::string(name) + "' couldn't be loaded: no scene of that name");
        return false;
    }
    for (auto& s : m_scenes)
        unloadScene(*s);
    // Emptied of objects by now, since each object keeps a plain pointer to its scene.
    m_scenes.clear();
    m_scenes.push_back(std::unique_ptr<Scene>(new Scene(*this, std::string(name), false, false)));
    m_active = m_scenes.back().get();
    bool ok;
    {
        // Everything the builder makes stays held until this block ends, so create hooks run only
        // once the builder is done.
        CreationBatch batch(*this);
        ok = builder(*this, *m_active);
    }
    if (!ok) Log::error("Scene '" + std::string(name) + "' did not load");
    // Called after the batch has closed, with the objects active, and also when the builder
    // returned false.
    if (onSceneLoaded) onSceneLoaded(*m_active);
    return ok;
}

// ---------------------------------------------------------------- finding

namespace {
bool visitTree(SceneObject& o, bool activeOnly, const std::function<bool(SceneObject&)>& visitor) {
    // An inactive object hides its whole subtree but doesn't end the search, hence true.
    if (activeOnly && !o.activeInHierarchy()) return true;
    // False means stop, and it passes up through every level to end the walk.
    if (!visitor(o)) return false;
    auto& children = o.transform().children();
    // The size is read each time, since a visitor may add or remove children.
    for (size_t i = 0; i < children.size(); ++i)
        if (!visitTree(children[i]->object(), activeOnly, visitor)) return false;
    return true;
}
} // namespace

// The loaded scenes, the persistent one last, without making a list (finding runs in frames).
Scene* World::sceneAt(size_t k) const {
    // With two scenes, 0 and 1 are those, 2 is the persistent one and 3 gives null, which ends the
    // callers' loops. The templates scene is never returned.
    return k < m_scenes.size() ? m_scenes[k].get() : k == m_scenes.size() ? m_persistent : nullptr;
}

void World::visitActive(const std::function<bool(SceneObject&)>& visitor) const {
    for (size_t k = 0; Scene* s = sceneAt(k); ++k) {
        s->compactRoots();
        // A visitor may remove roots (holes) or add them (visited too).
        for (size_t i = 0; i < s->m_roots.size(); ++i)
            if (s->m_roots[i] && !visitTree(*s->m_roots[i], true, visitor)) return;
    }
}

void World::visitAll(const std::function<bool(SceneObject&)>& visitor) const {
    for (size_t k = 0; Scene* s = sceneAt(k); ++k) {
        // Unlike visitActive this enters inactive objects as well; templates stay out of both.
        s->compactRoots();
        for (size_t i = 0; i < s->m_roots.size(); ++i)
            if (s->m_roots[i] && !visitTree(*s->m_roots[i], false, visitor)) return;
    }
}

SceneObject* World::findWithTag(std::string_view tag) const {
    SceneObject* found = nullptr;
    // Returning false on the first hit ends the walk. Inactive objects are not found.
    visitActive([&](SceneObject& o) {
        if (o.compareTag(tag)) found = &o;
        return found == nullptr;
    });
    return found;
}

std::vector<SceneObject*> World::findAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    visitActive([&](SceneObject& o) {
        if (o.compareTag(tag)) out.push_back(&o);
        return true;
    });
    return out;
}

SceneObject* World::findByName(std::string_view name) const {
    SceneObject* found = nullptr;
    visitActive([&](SceneObject& o) {
        if (o.name() == name) found = &o;
        return found == nullptr;
    });
    return found;
}

SceneObject* World::findByPath(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (size_t k = 0; Scene* s = sceneAt(k); ++k)
        for (SceneObject* root : s->rootObjects()) {
            // Roots are matched whether active or not, unlike in findByName.
            if (root->name() != rootName) continue;
            if (slash == std::string_view::npos) return root;
            // If the rest of the path fails under this root, the next root of the same name is
            // tried.
            if (Transform* t = root->transform().find(path.substr(slash + 1))) return &t->object();
        }
    return nullptr;
}

// ---------------------------------------------------------------- frame

void World::step(float unscaledDelta) {
    makeCurrent();
    m_inFrame = true;
    // A bad delta counts as a frame in which no time passes, since adding a NaN to the clocks
    // would spoil them for good.
    if (!std::isfinite(unscaledDelta) || unscaledDelta < 0) unscaledDelta = 0;
    Time& t = m_time;
    ++t.m_frameCount;
    t.m_unscaledDeltaTime = unscaledDelta;
    t.m_unscaledTime += unscaledDelta;
    t.m_realtime += unscaledDelta;
    // The limit applies to scaled time only: a frame of 0.5 s under a limit of 1/3 s moves the
    // game by about 0.333 s and unscaled time by 0.5 s.
    float scaled = std::min(unscaledDelta, t.m_maximumDeltaTime) * t.m_timeScale;
    t.m_deltaTime = scaled;
    t.m_time += scaled;

    // The world's own work between the hooks and passes, timed when a profiler is set.
    auto work = [this](FrameProfiler::Work what, auto&& run) {
        FrameProfiler* p = m_profiler;
        if (!p) {
            run();
            return;
        }
        double start = p->now();
        run();
        p->work(what, secondsSince(*p, start));
    };

    runSystems([](WorldSystem& s) { s.onFrameBegin(); });
    // Starts what was enabled since the last frame's second start point, so it takes part in this
    // frame's physics steps.
    work(FrameProfiler::Work::Start, [this] { runStartPoint(); });

    t.m_physicsAccumulator += scaled;
    // Runs as many whole steps as fit and keeps the rest: 0.05 s with steps of 0.02 s runs two and
    // leaves 0.01 s. The margin stops rounding from putting off a step that is just due.
    while (t.m_physicsAccumulator + 1e-7 >= t.m_fixedDeltaTime) {
        t.m_physicsAccumulator -= t.m_fixedDeltaTime;
        t.m_fixedTime += t.m_fixedDeltaTime;
        // Makes deltaTime() and time() read the physics clock for the callbacks, systems and
        // routines of this step.
        t.m_inPhysicsStep = true;
        runPass(FixedList);
        // Read after the pass, because a callback may have changed the step length.
        const float fixedStep = t.m_fixedDeltaTime;
        runSystems([fixedStep](WorldSystem& s) { s.onPhysicsStep(fixedStep); });
        work(FrameProfiler::Work::Routines, [this] { m_routines->resumePhysicsStep(); });
        t.m_inPhysicsStep = false;
    }
    // The margin above can take slightly more than was there; the tiny debt is dropped.
    if (t.m_physicsAccumulator < 0) t.m_physicsAccumulator = 0;

    // Components enabled during the physics steps start now, in time for this frame's update.
    work(FrameProfiler::Work::Start, [this] { runStartPoint(); });
    runPass(UpdateList);
    // Routines and delayed calls come between the two passes, so late updates see what they
    // changed.
    work(FrameProfiler::Work::Routines, [this] {
        m_routines->resumeFrame();
        m_routines->runDelayedCalls();
    });
    runPass(LateList);

    runSystems([](WorldSystem& s) { s.onPostUpdate(); });
    work(FrameProfiler::Work::Routines, [this] { m_routines->resumeEndOfFrame(); });

    // Near the end of the frame, so an object destroyed during an update stays valid for the
    // passes that follow.
    work(FrameProfiler::Work::Destroys, [this] {
        processTimedDestroys();
        processDestroys();
    });
    if (!m_pendingLoad.empty()) {
        work(FrameProfiler::Work::SceneLoad, [this] {
            // Taken out before building, so a load requested by a hook of the new scene is kept
            // for the next frame.
            std::string name = std::move(m_pendingLoad);
            m_pendingLoad.clear();
            buildScene(name);
            processDestroys();
        });
    }
    // Puts components started since into place and drops the holes left by the destroys before the
    // end-of-frame hooks run.
    for (int l = 0; l < 3; ++l)
        m_lists->settle(l);
    runSystems([](WorldSystem& s) { s.onFrameEnd(); });
    m_inFrame = false;
}

void TestWorld::runFor(float seconds) {
    // Measured in unscaled time, so it ends even at a time scale of 0. The small allowance avoids
    // an extra frame when the summed steps fall just short of the end.
    double end = time().unscaledTime() + seconds - 1e-6;
    while (time().unscaledTime() < end)
        step();
}

// ---------------------------------------------------------------- time

void Time::setTimeScale(float scale) {
    // A negative scale would run the clocks backwards. Zero is allowed and pauses scaled time.
    if (!std::isfinite(scale) || scale < 0) {
        Log::error("time scale must be a finite number of 0 or more");
        return;
    }
    m_timeScale = scale;
}

void Time::setFixedDeltaTime(float step) {
    // The lower bound limits the physics loop: at a time scale of 1 and the default limit of 1/3
    // s, a frame runs at most about 3333 steps.
    if (!std::isfinite(step) || step < 1e-4f) {
        Log::error("physics step must be at least 0.0001 s");
        return;
    }
    m_fixedDeltaTime = step;
}

void Time::setMaximumDeltaTime(float maxDelta) {
    // Unlike the other two setters this refuses without a log line and keeps the old limit.
    if (!std::isfinite(maxDelta) || maxDelta <= 0) return;
    m_maximumDeltaTime = maxDelta;
}

} // namespace engine
