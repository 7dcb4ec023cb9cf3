#pragma once
// Components: the behaviour attached to scene objects.
//
// Lifecycle, and what exists at each hook:
//  onCreate    once, when the object is first active in the hierarchy (even if the component is
//              disabled). Every object of the same load or spawn exists and is wired by then.
//  onEnable    each time the component becomes enabled while its object is active.
//  onStart     once, just before the first per-frame call (at the next start point: the start of
//              a frame or just before the frame's per-frame calls), only while enabled and active.
//  onFixedUpdate / onUpdate / onLateUpdate   physics step / per frame / after routines; only for
//              types that override them (others are never visited), only while enabled and active.
//              Order: the type's execution order, then by type (registration order), then creation
//              order; a type that must run before another declares a lower execution order.
//  onDisable   when disabled, deactivated (self or a parent) or destroyed while enabled.
//  onDestroy   when destroyed (end of the frame of the request), only if onCreate ran.
//  Trigger and collision hooks are delivered by the physics system after each step.
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/Handle.h"
#include "engine/scene/Routine.h"

namespace engine {

class World;
class Time;
class ComponentType;
struct RoutineHandle;
class Collider;
struct Collision;

// Components live in per-type pools (contiguous per type, for the per-frame passes); this returns
// one to its pool.
struct ComponentDeleter {
    void operator()(Component* c) const;
};
using ComponentPtr = std::unique_ptr<Component, ComponentDeleter>;

class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *m_object; }
    Transform& transform() const;
    World& world() const;
    const Time& time() const;
    const ComponentType& type() const { return *m_type; }
    // Place in the world's creation order (1 for the first component made).
    uint32_t creationSequence() const { return m_sequence; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Enabled, on an active object, and created.
    bool isActiveAndEnabled() const { return m_running; }

    // Routines started here belong to this component: they stop when its object is deactivated
    // or destroyed. The routine runs up to its first wait before this returns.
    RoutineHandle startRoutine(Routine routine, std::string_view name = {});
    void stopRoutine(RoutineHandle handle);
    void stopRoutine(std::string_view name);
    void stopAllRoutines();

    // Delayed calls of named operations, in scaled time; they fire whatever the enabled state.
    void invoke(std::string_view op, float delay);
    void invokeRepeating(std::string_view op, float delay, float rate);
    void cancelInvoke(std::string_view op);
    void cancelInvoke();
    bool isInvoking(std::string_view op) const;

    template <class T>
    T* getComponent() const;
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* getComponentInParent() const;

    HandleId handle() const { return m_handle; }

    // Lifecycle hooks (see the top of this file). Called by the world only.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onStart() {}
    virtual void onFixedUpdate() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

    // Called by the physics system.
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerStay(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
    virtual void onCollisionEnter(const Collision& /*collision*/) {}
    virtual void onCollisionStay(const Collision& /*collision*/) {}
    virtual void onCollisionExit(const Collision& /*collision*/) {}

private:
    friend class SceneObject;
    friend class World;
    friend class ComponentType;
    friend struct ComponentLists;
    friend class RoutineScheduler;
    friend struct ComponentDeleter;
    // Kept within one cache line with the vtable pointer: the per-frame passes read these.
    SceneObject* m_object = nullptr;
    const ComponentType* m_type = nullptr;
    HandleId m_handle;
    uint32_t m_sequence = 0; // creation order, for deterministic dispatch
    uint32_t m_routineCount = 0;
    int m_listIndex[3] = {-1, -1, -1};
    bool m_enabled : 1 = true;
    bool m_created : 1 = false;
    bool m_running : 1 = false;
    bool m_started : 1 = false;
    bool m_startQueued : 1 = false;
    bool m_destroyRequested : 1 = false;
};

} // namespace engine
