#pragma once
// Handles: every reference to a scene object or component is an index + generation into one table,
// so a reference to something destroyed reads as absent instead of dangling.
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace engine {

class SceneObject;
class Component;
class Transform;

struct HandleId {
    uint32_t index = 0; // 0 is never allocated: the null handle
    uint32_t generation = 0;
    explicit operator bool() const { return index != 0; }
    friend bool operator==(HandleId a, HandleId b) = default;
};

enum class HandleKind : uint8_t { None, Object, Component };

namespace detail {
struct HandleSlot {
    void* ptr = nullptr;
    uint32_t generation = 1;
    HandleKind kind = HandleKind::None;
};
std::vector<HandleSlot>& handleSlots();

// Active while a hierarchy is being copied: references into the original are redirected to the copy.
struct RefRemap {
    virtual ~RefRemap() = default;
    virtual HandleId map(HandleId id) const = 0;
};
extern const RefRemap* g_refRemap;

inline void* lookupHandle(HandleId id, HandleKind kind) {
    auto& slots = handleSlots();
    if (id.index == 0 || id.index >= slots.size()) return nullptr;
    const HandleSlot& s = slots[id.index];
    return (s.generation == id.generation && s.kind == kind) ? s.ptr : nullptr;
}
HandleId handleOf(const SceneObject* object);
HandleId handleOf(const Component* component);
Component* asComponent(void* p); // nullptr-safe, for interfaces
} // namespace detail

class HandleTable {
public:
    static HandleId allocate(HandleKind kind, void* ptr);
    static void release(HandleId id);
};

// A weak reference to a SceneObject, a Transform (through its object), a component type, or an
// interface implemented by components. Reads as absent once the target is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : m_id(idOf(target)) {}
    Ref(T& target) : m_id(idOf(&target)) {}
    template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>) Ref(const Ref<U>& other)
        : m_id(idOf(other.get())) {}

    Ref(const Ref& other) : m_id(remapped(other.m_id)) {}
    Ref& operator=(const Ref& other) {
        m_id = remapped(other.m_id);
        return *this;
    }

    T* get() const {
        if constexpr (std::is_same_v<T, SceneObject>) {
            return static_cast<SceneObject*>(detail::lookupHandle(m_id, HandleKind::Object));
        } else if constexpr (std::is_same_v<T, Transform>) {
            return transformOf(static_cast<SceneObject*>(detail::lookupHandle(m_id, HandleKind::Object)));
        } else if constexpr (std::is_base_of_v<Component, T>) {
            return static_cast<T*>(
                static_cast<Component*>(detail::lookupHandle(m_id, HandleKind::Component)));
        } else {
            return dynamic_cast<T*>(
                static_cast<Component*>(detail::lookupHandle(m_id, HandleKind::Component)));
        }
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool alive() const { return get() != nullptr; }

    HandleId id() const { return m_id; }
    static Ref fromId(HandleId id) {
        Ref r;
        r.m_id = id;
        return r;
    }
    void reset() { m_id = {}; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    static HandleId remapped(HandleId id) { return detail::g_refRemap ? detail::g_refRemap->map(id) : id; }
    static Transform* transformOf(SceneObject* object);
    static HandleId idOf(const T* target) {
        if (!target) return {};
        if constexpr (std::is_same_v<T, SceneObject>) {
            return detail::handleOf(target);
        } else if constexpr (std::is_same_v<T, Transform>) {
            return detail::handleOf(&target->object());
        } else if constexpr (std::is_base_of_v<Component, T>) {
            return detail::handleOf(static_cast<const Component*>(target));
        } else {
            return detail::handleOf(dynamic_cast<const Component*>(target));
        }
    }
    HandleId m_id;
};

} // namespace engine

template <class T>
struct std::hash<engine::Ref<T>> {
    size_t operator()(const engine::Ref<T>& r) const noexcept {
        return (size_t(r.id().index) << 32) ^ r.id().generation;
    }
};
