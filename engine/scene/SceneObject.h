#pragma once
// Scene objects: a name, tag, layer, active flag, a transform and components. Objects are owned by
// the world and belong to one scene (children to their root's scene).
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"
#include "engine/scene/Transform.h"

namespace engine {

class Scene;

class SceneObject {
public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& tag() const { return m_tag; }
    void setTag(std::string tag) { m_tag = std::move(tag); }
    bool compareTag(std::string_view tag) const { return m_tag == tag; }
    int layer() const { return m_layer; }
    void setLayer(int layer); // 0..31; others are refused with an error

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void setActive(bool active);

    Transform& transform() { return m_transform; }
    const Transform& transform() const { return m_transform; }
    World& world() const { return *m_world; }
    Scene& scene() const;
    // Path of names from the root, "Root/Child/Leaf".
    std::string path() const;
    // The same path written into the end of `buffer`, without allocating; a path longer than the
    // buffer keeps its leaf end behind "...".
    std::string_view path(std::span<char> buffer) const;
    HandleId handle() const { return m_handle; }
    Ref<SceneObject> ref() { return Ref<SceneObject>(this); }
    // True from the end of the frame of a destroy request (the object is gone then) — and while
    // the request is pending, destroyRequested() tells.
    bool destroyRequested() const { return m_destroyRequested; }

    template <class T>
    T& addComponent() {
        return static_cast<T&>(addComponent(ComponentType::of<T>()));
    }
    // Adds a component of a registered type; nullptr (with an error) when it cannot be created.
    Component& addComponent(const ComponentType& type);
    Component* tryAddComponent(const ComponentType& type);

    const std::vector<ComponentPtr>& components() const { return m_components; }

    // A component its type says is a T: a component class is cast down directly (the cast the
    // type's answer stands for, without a search of the class tree each time); an interface
    // beside Component needs the full cast.
    template <class T>
    static T* asA(Component* c) {
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(c);
        else
            return dynamic_cast<T*>(c);
    }
    template <class T>
    T* getComponent() const {
        for (auto& c : m_components)
            if (c->type().template isA<T>(*c)) return asA<T>(c.get());
        return nullptr;
    }
    template <class T>
    void getComponents(std::vector<T*>& out) const {
        for (auto& c : m_components)
            if (c->type().template isA<T>(*c)) out.push_back(asA<T>(c.get()));
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        getComponents(out);
        return out;
    }
    // Depth first in child order, this object first.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (Transform* child : m_transform.children())
            if (auto* t = child->object().getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return;
        getComponents(out);
        for (Transform* child : m_transform.children())
            child->object().getComponentsInChildren<T>(out, includeInactive);
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        getComponentsInChildren(out, includeInactive);
        return out;
    }
    // This object first, then up the parents.
    template <class T>
    T* getComponentInParent() const {
        for (const Transform* t = &m_transform; t; t = t->parent())
            if (auto* c = t->object().getComponent<T>()) return c;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponentsInParent() const {
        std::vector<T*> out;
        for (const Transform* t = &m_transform; t; t = t->parent())
            t->object().getComponents(out);
        return out;
    }

    // Calls the named operation on every component of this object whose type declares it, enabled
    // or not. Returns the number of receivers; with requireReceiver, none is an error.
    int sendMessage(std::string_view op, const OpArg& arg = {}, bool requireReceiver = false);
    // The same on this object and every object below it.
    int broadcastMessage(std::string_view op, const OpArg& arg = {}, bool requireReceiver = false);

private:
    friend class World;
    friend class Scene;
    friend class Transform;
    SceneObject(World& world, std::string name);

    World* m_world;
    Scene* m_scene = nullptr; // only meaningful on roots; children ask their root
    std::string m_name;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = false;
    bool m_destroyRequested = false;
    bool m_destroying = false;
    bool m_held = false; // creation held until the current batch ends
    HandleId m_handle;
    Transform m_transform;
    std::vector<ComponentPtr> m_components;
    size_t m_storageIndex = 0;
    size_t m_rootIndex = 0; // in its scene's roots, while it is a root
};

template <class T>
Transform* Ref<T>::transformOf(SceneObject* object) {
    return object ? &object->transform() : nullptr;
}

template <class T>
T* Component::getComponent() const {
    return m_object->getComponent<T>();
}
template <class T>
T* Component::getComponentInChildren(bool includeInactive) const {
    return m_object->getComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::getComponentInParent() const {
    return m_object->getComponentInParent<T>();
}

// A log line with the object's path as its context; the path is made only when the line is
// written, on the stack (for lines from the frame's hot paths).
void logAbout(LogLevel level, std::string_view text, const SceneObject& context);

} // namespace engine
