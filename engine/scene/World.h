#pragma once
// The world: loaded scenes, a persistent scene, the clock, systems, routines and the frame loop.
//
// One frame (step):
//  1. systems' onFrameBegin (input devices latched)
//  2. start point; physics: scaled time is consumed in fixed steps, each running the components'
//     onFixedUpdate, systems' onPhysicsStep (simulate, deliver contacts), then physics-step waits
//  3. start point; onUpdate; routines and delayed calls; onLateUpdate
//     (each pass: by execution order, then grouped by component type in registration order, then
//     in creation order)
//  4. systems' onPostUpdate (tweens, UI); end-of-frame waits
//  5. destroy requests carried out; a requested scene load carried out (then its destroys)
//  6. systems' onFrameEnd (rendering)
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/scene/SceneObject.h"
#include "engine/scene/Time.h"

namespace engine {

class FrameProfiler;
class RoutineScheduler;
class World;

class Scene {
public:
    const std::string& name() const { return m_name; }
    bool persistent() const { return m_persistent; }
    const std::vector<SceneObject*>& rootObjects() const {
        compactRoots();
        return m_roots;
    }
    World& world() const { return *m_world; }

private:
    friend class World;
    friend class SceneObject;
    friend class Transform;
    Scene(World& world, std::string name, bool persistent, bool storage)
        : m_world(&world), m_name(std::move(name)), m_persistent(persistent), m_storage(storage) {}
    // A removed root leaves a hole (null), closed before the roots are next read in order, so
    // removing a root costs constant time.
    void compactRoots() const;
    World* m_world;
    std::string m_name;
    bool m_persistent;
    bool m_storage; // holds templates: never active, never found
    mutable std::vector<SceneObject*> m_roots;
    mutable size_t m_holes = 0;
};

// Engine services that take part in the frame (physics, input, audio, tweens, UI, rendering).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    // Lower runs first within each hook.
    virtual int order() const { return 0; }
    virtual void onFrameBegin() {}
    virtual void onPhysicsStep(float /*step*/) {}
    virtual void onPostUpdate() {}
    virtual void onFrameEnd() {}

    World& world() const { return *m_world; }

private:
    friend class World;
    World* m_world = nullptr;
};

// Fills a new scene with objects; false when the scene does not exist or does not load (then the
// scene must be left empty).
using SceneBuilder = std::function<bool(World&, Scene&)>;
// Finds a builder for a scene name (the data layer reads scene files); empty when unknown.
using SceneSource = std::function<SceneBuilder(std::string_view name)>;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world the game code is running in (the last one constructed or stepped).
    static World* current();
    void makeCurrent();

    Time& time() { return m_time; }
    const Time& time() const { return m_time; }

    // --- Objects
    // A new empty object in the active scene (or under parent), active and created at once.
    SceneObject& createObject(std::string name, Transform* parent = nullptr);
    // Copies an object and everything below it. Local layout is kept under the new parent;
    // references inside the copied hierarchy point at the copies. The copy is created (onCreate,
    // onEnable) before this returns.
    SceneObject& spawn(const SceneObject& original, Transform* parent = nullptr);
    SceneObject& spawn(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                       Transform* parent = nullptr);
    // Deferred to the end of the frame; with a delay, after that many seconds of scaled time (fires
    // even while the object is inactive).
    void destroy(SceneObject& object, float delay = 0);
    void destroy(Component& component);
    // At once, with hooks; for loaders undoing a half-built load and for tools. Not during a pass
    // over the object's own components.
    void destroyImmediate(SceneObject& object) { destroyNow(object); }
    // Moves a root object (or the root of the given object) to the persistent scene.
    void dontDestroyOnLoad(SceneObject& object);
    // Runs the create hook of every component of an inactive object and of those below it, as
    // their first activation would; their enable hooks still wait for it. For pools that make
    // their copies ready ahead of use. Nothing happens to an object active in the hierarchy.
    void createHeld(SceneObject& object);
    // How many objects the world has made so far (loaded, spawned, created): tells the frames that
    // make objects from those that only reuse them.
    uint64_t objectsMade() const { return m_objectsMade; }
    // Moves a root object into the template scene: it goes inactive and becomes a template.
    void reparentToTemplates(SceneObject& object);
    // Moves a root object (or the root of the given object) into a loaded or the persistent scene;
    // inside a creation batch it is created when the batch ends. For loaders that build a scene
    // ahead of its activation.
    void moveToScene(SceneObject& object, Scene& scene);

    // --- Scenes
    Scene& activeScene() { return *m_active; }
    Scene& persistentScene() { return *m_persistent; }
    // Objects here are templates: never active, never found, only spawned from.
    Scene& templateScene() { return *m_templates; }
    // Loaded scenes, the persistent one last.
    std::vector<Scene*> scenes() const;
    void registerScene(std::string name, SceneBuilder builder);
    void setSceneSource(SceneSource source) { m_source = std::move(source); }
    bool sceneExists(std::string_view name) const;
    // Replaces the loaded scenes at the end of the frame. False (with an error) for an unknown scene.
    bool loadScene(std::string_view name);
    // Carries out a load at once (outside a frame: set-up and tests).
    bool loadSceneNow(std::string_view name);
    const std::string& pendingSceneLoad() const { return m_pendingLoad; }
    // Called after each scene load with the new scene.
    std::function<void(Scene&)> onSceneLoaded;

    // --- Finding (active objects of the loaded scenes, hierarchy order)
    template <class T>
    T* findFirst() const {
        T* found = nullptr;
        visitActive([&](SceneObject& o) {
            found = o.getComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> findAll() const {
        std::vector<T*> out;
        visitActive([&](SceneObject& o) {
            o.getComponents(out);
            return true;
        });
        return out;
    }
    SceneObject* findWithTag(std::string_view tag) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
    SceneObject* findByName(std::string_view name) const;
    // "Root/Child/Leaf" in the loaded scenes; inactive objects included.
    SceneObject* findByPath(std::string_view path) const;
    // Depth first over the active objects of the loaded scenes; the visitor returns false to stop.
    void visitActive(const std::function<bool(SceneObject&)>& visitor) const;
    // Depth first over every object of the loaded scenes, active or not.
    void visitAll(const std::function<bool(SceneObject&)>& visitor) const;

    // --- Systems
    template <class T>
    T& system() {
        auto it = m_systemIndex.find(typeid(T));
        if (it != m_systemIndex.end()) return static_cast<T&>(*it->second);
        auto owned = std::make_unique<T>();
        T& ref = *owned;
        addSystem(typeid(T), std::move(owned));
        return ref;
    }
    template <class T>
    T* findSystem() const {
        auto it = m_systemIndex.find(typeid(T));
        return it == m_systemIndex.end() ? nullptr : static_cast<T*>(it->second);
    }

    RoutineScheduler& routines() { return *m_routines; }

    // --- The frame
    // Runs one frame that took `unscaledDelta` seconds of real time.
    void step(float unscaledDelta);
    bool inFrame() const { return m_inFrame; }
    // Told where each following frame's time goes; null (the default) stops it. Not owned.
    void setProfiler(FrameProfiler* profiler) { m_profiler = profiler; }
    FrameProfiler* profiler() const { return m_profiler; }

    // Creation of objects made during a batch is held until the batch ends, so every object of a
    // load or a spawn exists before the first onCreate.
    class CreationBatch {
    public:
        explicit CreationBatch(World& world);
        ~CreationBatch();
        CreationBatch(const CreationBatch&) = delete;
        CreationBatch& operator=(const CreationBatch&) = delete;

    private:
        World& m_world;
    };

    uint32_t nextComponentSequence() { return ++m_componentSequence; }

private:
    friend class SceneObject;
    friend class Component;
    friend class Transform;
    friend struct ComponentLists;
    friend class RoutineScheduler;

    SceneObject& allocateObject(std::string name);
    void addRoot(Scene& scene, SceneObject& object, int index = -1);
    void removeRoot(SceneObject& object);
    void addSystem(std::type_index type, std::unique_ptr<WorldSystem> system);
    const std::vector<WorldSystem*>& systemSnapshot();

    // Lifecycle.
    void activate(SceneObject& object);   // object became active in hierarchy
    void deactivate(SceneObject& object); // object stopped being active in hierarchy
    void refreshHierarchy(SceneObject& object);
    void reparent(SceneObject& object, Transform* parent);
    void shutdown();
    void createComponent(Component& c);
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void queueStart(Component& c);
    void runStartPoint();
    Scene* sceneAt(size_t k) const;
    void runPass(int list);
    void runPassProfiled(int list, FrameProfiler& profiler);
    static void callPass(Component& c, int list); // the pass's own callback of one component
    // Each system's hook, timed when a profiler is set.
    template <class Hook>
    void runSystems(Hook hook);
    void processDestroys();
    void destroyNow(SceneObject& object);
    void destroyComponentNow(Component& c);
    void releaseObject(SceneObject& object);
    void processTimedDestroys();
    void unloadScene(Scene& scene);
    bool buildScene(std::string_view name);
    void endBatch();

    Time m_time;
    std::vector<std::unique_ptr<Scene>> m_scenes; // loaded scenes
    std::unique_ptr<Scene> m_persistentOwner, m_templatesOwner;
    Scene* m_active = nullptr;
    Scene* m_persistent = nullptr;
    Scene* m_templates = nullptr;
    std::vector<std::unique_ptr<SceneObject>> m_objects;
    std::unique_ptr<struct ComponentLists> m_lists;
    std::unique_ptr<RoutineScheduler> m_routines;
    std::vector<std::unique_ptr<WorldSystem>> m_systems;
    std::vector<WorldSystem*> m_systemSnapshot;
    std::unordered_map<std::type_index, WorldSystem*> m_systemIndex;
    std::map<std::string, SceneBuilder, std::less<>> m_registeredScenes;
    SceneSource m_source;
    std::string m_pendingLoad;
    std::vector<HandleId> m_startQueue;
    struct StartEntry {
        int order;
        uint32_t queued;
        HandleId id;
    };
    std::vector<StartEntry> m_startBatch; // scratch of runStartPoint
    struct DestroyScratch;
    std::vector<std::unique_ptr<DestroyScratch>> m_destroyScratch; // by depth of destroyNow
    size_t m_destroyDepth = 0;
    uint64_t m_objectsMade = 0;
    std::vector<HandleId> m_destroyRound; // the round processDestroys carries out
    bool m_inDestroyRound = false;
    std::vector<HandleId> m_destroyQueue;
    struct TimedDestroy {
        HandleId object;
        double at;
    };
    std::vector<TimedDestroy> m_timedDestroys;
    int m_batchDepth = 0;
    std::vector<HandleId> m_batchCreated;
    uint32_t m_componentSequence = 0;
    bool m_inFrame = false;
    FrameProfiler* m_profiler = nullptr;
};

// Fixed-step world for tests and headless runs.
class TestWorld : public World {
public:
    explicit TestWorld(float frameTime = 1.0f / 60.0f) : m_frameTime(frameTime) {}
    void step() { World::step(m_frameTime); }
    void step(int frames) {
        for (int i = 0; i < frames; ++i)
            step();
    }
    // Steps whole frames until at least `seconds` of unscaled time have passed.
    void runFor(float seconds);
    float frameTime() const { return m_frameTime; }

private:
    float m_frameTime;
};

} // namespace engine
