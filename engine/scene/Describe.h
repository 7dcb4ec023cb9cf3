#pragma once
// Component types: the one declaration of a type's name, configured fields, operations callable by
// name, and execution order. Loading, spawning, state dumps, messages, delayed calls, event bindings
// and the runner's call step all read it.
//
//   class Door : public Component {
//   public:
//       float speed = 2;
//       Ref<SceneObject> leaf;
//       void Open();
//       static void describe(Describe<Door>& d) {
//           d.field("speed", &Door::speed).field("leaf", &Door::leaf).op("Open", &Door::Open);
//       }
//   };
//   FIELDOPS_COMPONENT(Door);   // in the .cpp, inside the type's namespace
//
// A base component that declares fields for its subclasses writes `template <class D> static void
// describe(D& d)`, and a subclass calls `d.template base<Base>()` or `Base::describe(d)`.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/scene/Archive.h"
#include "engine/scene/Component.h"

namespace engine {

enum class OpArgType { None, Int, Float, String, Bool, Object };
std::string_view toString(OpArgType type);

struct FieldInfo {
    std::string name;
    // Reads or writes the field of `component` through the archive.
    std::function<void(Component&, Archive&)> visit;
    // dst.field = src.field (references into a copied hierarchy are remapped by the caller).
    std::function<void(Component&, const Component&)> copy;
};

struct OpInfo {
    std::string name;
    OpArgType arg = OpArgType::None;
    // Converts the argument (int <-> float allowed) and calls; false when it does not fit.
    std::function<bool(Component&, const OpArg&)> call;
};

class ComponentType {
public:
    const std::string& name() const { return m_name; }
    std::type_index typeIndex() const { return m_type; }
    int executionOrder() const { return m_executionOrder; }
    // Registration order of the type; per-frame passes group components by it.
    uint32_t serial() const { return m_serial; }
    bool hasUpdate() const { return m_hasUpdate; }
    bool hasFixedUpdate() const { return m_hasFixedUpdate; }
    bool hasLateUpdate() const { return m_hasLateUpdate; }
    bool instantiable() const { return bool(m_create); }
    const std::vector<FieldInfo>& fields() const { return m_fields; }
    const std::vector<OpInfo>& ops() const { return m_ops; }
    const OpInfo* findOp(std::string_view name) const;
    const FieldInfo* findField(std::string_view name) const;
    ComponentPtr create() const;
    // Pool storage of this type's instances.
    void* allocate() const;
    void deallocate(void* p) const;

    // Every registered type, in name order.
    static std::vector<const ComponentType*> all();
    static const ComponentType* find(std::string_view name);
    template <class T>
    static const ComponentType& of();

    ComponentType(std::string name, std::type_index type);
    ~ComponentType();

private:
    template <class T>
    friend class Describe;
    static ComponentType& registerType(std::type_index type, std::string_view name);
    std::string m_name;
    std::type_index m_type;
    int m_executionOrder = 0;
    uint32_t m_serial = 0;
    bool m_hasUpdate = false, m_hasFixedUpdate = false, m_hasLateUpdate = false;
    std::function<Component*(const ComponentType&)> m_create;
    size_t m_size = 0, m_align = alignof(std::max_align_t);
    struct Pool;
    std::unique_ptr<Pool> m_pool;
    std::vector<FieldInfo> m_fields;
    std::vector<OpInfo> m_ops;
};

std::string unqualifiedTypeName(const std::type_info& info);

template <class T>
class Describe;

template <class T>
concept DescribedComponent = requires(Describe<T>& d) {
    T::describe(d);
};

namespace detail {
template <class A>
constexpr OpArgType opArgTypeOf() {
    using U = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<U, int>)
        return OpArgType::Int;
    else if constexpr (std::is_same_v<U, float>)
        return OpArgType::Float;
    else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>)
        return OpArgType::String;
    else if constexpr (std::is_same_v<U, bool>)
        return OpArgType::Bool;
    else if constexpr (std::is_same_v<U, SceneObject*> || std::is_same_v<U, Ref<SceneObject>>)
        return OpArgType::Object;
    else
        static_assert(sizeof(U) == 0, "operations take none, int, float, string, bool or an object");
}
bool convertOpArg(const OpArg& in, OpArgType want, OpArg& out);
void startRoutineByName(Component& c, Routine r, std::string_view name);

template <class A>
decltype(auto) unpackOpArg(const OpArg& a) {
    using U = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<U, std::string_view>)
        return std::string_view(std::get<std::string>(a));
    else if constexpr (std::is_same_v<U, SceneObject*>)
        return std::get<Ref<SceneObject>>(a).get();
    else
        return std::get<U>(a);
}
} // namespace detail

template <class T>
class Describe {
public:
    explicit Describe(ComponentType& type) : m_type(type) {}

    template <class C, class F>
    requires std::is_base_of_v<C, T> Describe& field(std::string_view name, F C::*member) {
        static_assert(Serializable<F>, "field type has no serialize(Archive&, F&)");
        FieldInfo info;
        info.name = std::string(name);
        info.visit = [member](Component& c, Archive& ar) { serialize(ar, static_cast<T&>(c).*member); };
        info.copy = [member](Component& dst, const Component& src) {
            static_cast<T&>(dst).*member = static_cast<const T&>(src).*member;
        };
        m_type.m_fields.push_back(std::move(info));
        return *this;
    }

    template <class C, class R>
    requires std::is_base_of_v<C, T> Describe& op(std::string_view name, R (C::*fn)()) {
        std::string n(name);
        addOp(name, OpArgType::None, [fn, n](Component& c, const OpArg&) {
            if constexpr (std::is_same_v<R, Routine>)
                detail::startRoutineByName(c, (static_cast<T&>(c).*fn)(), n);
            else
                (static_cast<T&>(c).*fn)();
            return true;
        });
        return *this;
    }

    template <class C, class R, class A>
    requires std::is_base_of_v<C, T> Describe& op(std::string_view name, R (C::*fn)(A)) {
        constexpr OpArgType want = detail::opArgTypeOf<A>();
        std::string n(name);
        addOp(name, want, [fn, n](Component& c, const OpArg& in) {
            OpArg a;
            if (!detail::convertOpArg(in, want, a)) return false;
            if constexpr (std::is_same_v<R, Routine>)
                detail::startRoutineByName(c, (static_cast<T&>(c).*fn)(detail::unpackOpArg<A>(a)), n);
            else
                (static_cast<T&>(c).*fn)(detail::unpackOpArg<A>(a));
            return true;
        });
        return *this;
    }

    // Any callable taking (T&) or (T&, A).
    template <class A = void, class Fn>
    Describe& opFn(std::string_view name, Fn fn) {
        if constexpr (std::is_void_v<A>) {
            addOp(name, OpArgType::None, [fn](Component& c, const OpArg&) {
                fn(static_cast<T&>(c));
                return true;
            });
        } else {
            constexpr OpArgType want = detail::opArgTypeOf<A>();
            addOp(name, want, [fn](Component& c, const OpArg& in) {
                OpArg a;
                if (!detail::convertOpArg(in, want, a)) return false;
                fn(static_cast<T&>(c), detail::unpackOpArg<A>(a));
                return true;
            });
        }
        return *this;
    }

    Describe& executionOrder(int order) {
        m_type.m_executionOrder = order;
        return *this;
    }

    template <class B>
    Describe& base() {
        B::describe(*this);
        return *this;
    }

private:
    void addOp(std::string_view name, OpArgType arg, std::function<bool(Component&, const OpArg&)> call) {
        for (auto& op : m_type.m_ops)
            if (op.name == name) {
                op.arg = arg;
                op.call = std::move(call);
                return;
            }
        m_type.m_ops.push_back({std::string(name), arg, std::move(call)});
    }
    ComponentType& m_type;
};

template <class T>
const ComponentType& ComponentType::of() {
    static_assert(std::is_base_of_v<Component, T>);
    static ComponentType* type = [] {
        ComponentType& t = registerType(typeid(T), unqualifiedTypeName(typeid(T)));
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            t.m_create = [](const ComponentType& type) -> Component* {
                void* memory = type.allocate();
                try {
                    return new (memory) T();
                } catch (...) {
                    type.deallocate(memory);
                    throw;
                }
            };
        t.m_size = sizeof(T);
        t.m_align = std::max(alignof(T), alignof(std::max_align_t));
        // A type takes part in a per-frame pass only if it overrides that hook.
        t.m_hasUpdate = !std::is_same_v<decltype(&T::onUpdate), void (Component::*)()>;
        t.m_hasFixedUpdate = !std::is_same_v<decltype(&T::onFixedUpdate), void (Component::*)()>;
        t.m_hasLateUpdate = !std::is_same_v<decltype(&T::onLateUpdate), void (Component::*)()>;
        if constexpr (DescribedComponent<T>) {
            Describe<T> d(t);
            T::describe(d);
        }
        return &t;
    }();
    return *type;
}

template <class T>
struct ComponentRegistrar {
    ComponentRegistrar() { (void)ComponentType::of<T>(); }
};

#define FIELDOPS_COMPONENT(Type) static const ::engine::ComponentRegistrar<Type> fieldopsRegistrar_##Type

// Calls a named operation; false (with a warning) when the type has no such operation or the argument
// does not fit.
bool invokeOp(Component& component, std::string_view op, const OpArg& arg = {});

} // namespace engine
