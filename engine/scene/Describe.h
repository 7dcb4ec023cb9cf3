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
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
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
    std::vector<OpArgType> args;
    OpArgType arg = OpArgType::None; // the first argument's type, None without arguments
    // Converts the arguments (int <-> float allowed) and calls; false when they do not fit. The
    // result, when the operation has one and `result` is given, is stored there.
    std::function<bool(Component&, std::span<const OpArg>, OpArg* result)> call;
};

class ComponentType {
public:
    const std::string& name() const { return m_name; }
    std::type_index typeIndex() const { return m_type; }
    int executionOrder() const { return m_executionOrder; }
    // Registration order of the type.
    uint32_t serial() const { return m_serial; }
    // The type's place among all registered types in name order. Per-frame passes group the
    // components of one execution order by it: registration order follows how the program was
    // linked and loaded, which differs between builds, and the same run must step alike in each.
    uint32_t rank() const { return m_rank; }
    bool hasUpdate() const { return m_hasUpdate; }
    bool hasFixedUpdate() const { return m_hasFixedUpdate; }
    bool hasLateUpdate() const { return m_hasLateUpdate; }
    bool instantiable() const { return bool(m_create); }
    const std::vector<FieldInfo>& fields() const { return m_fields; }
    const std::vector<OpInfo>& ops() const { return m_ops; }
    const OpInfo* findOp(std::string_view name) const;
    // The overload of that name taking `arity` arguments, else the first of that name.
    const OpInfo* findOp(std::string_view name, size_t arity) const;
    const FieldInfo* findField(std::string_view name) const;
    ComponentPtr create() const;
    // Problems of a configured component that reading its fields cannot see (lists that must agree
    // in length, say); empty when the type declares no check. The data checker reports them.
    std::vector<std::string> problems(const Component& c) const {
        return m_check ? m_check(c) : std::vector<std::string>{};
    }
    // Whether components of this type are a T (their own type, a base or an interface). Asked of
    // one of them the first time and kept: every component of a type has the same answer, and
    // finding a component by interface otherwise pays a full cast for each one it passes over.
    template <class T>
    bool isA(Component& sample) const {
        if constexpr (std::is_base_of_v<T, Component>) {
            return true;
        } else {
            const std::type_info* key = &typeid(T);
            for (const auto& [target, yes] : m_isA)
                if (target == key) return yes;
            bool yes = dynamic_cast<T*>(&sample) != nullptr;
            m_isA.emplace_back(key, yes);
            return yes;
        }
    }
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
    uint32_t m_rank = 0;
    bool m_hasUpdate = false, m_hasFixedUpdate = false, m_hasLateUpdate = false;
    std::function<Component*(const ComponentType&)> m_create;
    size_t m_size = 0, m_align = alignof(std::max_align_t);
    struct Pool;
    std::unique_ptr<Pool> m_pool;
    std::vector<FieldInfo> m_fields;
    std::vector<OpInfo> m_ops;
    std::function<std::vector<std::string>(const Component&)> m_check;
    mutable std::vector<std::pair<const std::type_info*, bool>> m_isA;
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
template <class V>
OpArg toOpArg(const V& v) {
    using U = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<U, bool>)
        return v;
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return int(v);
    else if constexpr (std::is_floating_point_v<U>)
        return float(v);
    else if constexpr (std::is_convertible_v<U, std::string>)
        return std::string(v);
    else if constexpr (std::is_same_v<U, SceneObject*>)
        return Ref<SceneObject>(v);
    else if constexpr (std::is_same_v<U, Ref<SceneObject>>)
        return v;
    else if constexpr (std::is_same_v<U, Vector2> || std::is_same_v<U, Vector3> ||
                       std::is_same_v<U, Vector4> || std::is_same_v<U, Quaternion>)
        return v;
    else
        return std::monostate{};
}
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

    // Member operations of any arity whose arguments are none, int, float, string, bool or an
    // object; a result of those kinds is handed back to callers that ask (the runner); an
    // operation returning a Routine starts it on the component.
    template <class C, class R, class... A>
    requires std::is_base_of_v<C, T> Describe& op(std::string_view name, R (C::*fn)(A...)) {
        addOp<R, A...>(name,
                       [fn](T& t, auto&&... a) -> R { return (t.*fn)(std::forward<decltype(a)>(a)...); });
        return *this;
    }
    template <class C, class R, class... A>
    requires std::is_base_of_v<C, T> Describe& op(std::string_view name, R (C::*fn)(A...) const) {
        addOp<R, A...>(name,
                       [fn](T& t, auto&&... a) -> R { return (t.*fn)(std::forward<decltype(a)>(a)...); });
        return *this;
    }

    // Any callable taking (T&) or (T&, A).
    template <class A = void, class Fn>
    Describe& opFn(std::string_view name, Fn fn) {
        if constexpr (std::is_void_v<A>)
            addOp<void>(name, [fn](T& t) { fn(t); });
        else
            addOp<void, A>(name, [fn](T& t, A a) { fn(t, a); });
        return *this;
    }

    Describe& executionOrder(int order) {
        m_type.m_executionOrder = order;
        return *this;
    }

    // The type's consistency check of its configured fields (ComponentType::problems).
    template <class C>
    requires std::is_base_of_v<C, T> Describe& check(std::vector<std::string> (C::*fn)() const) {
        m_type.m_check = [fn](const Component& c) { return (static_cast<const T&>(c).*fn)(); };
        return *this;
    }

    template <class B>
    Describe& base() {
        B::describe(*this);
        return *this;
    }

private:
    template <class R, class... A, class F>
    void addOp(std::string_view name, F invoke) {
        OpInfo info;
        info.name = std::string(name);
        info.args = {detail::opArgTypeOf<A>()...};
        info.arg = info.args.empty() ? OpArgType::None : info.args.front();
        info.call = [invoke, n = info.name](Component& c, std::span<const OpArg> in, OpArg* result) -> bool {
            constexpr size_t arity = sizeof...(A);
            // Extra arguments are ignored, as messages with a value reach operations without one.
            if (in.size() < arity) return false;
            std::array<OpArg, arity> converted;
            constexpr OpArgType types[] = {detail::opArgTypeOf<A>()..., OpArgType::None};
            for (size_t i = 0; i < arity; ++i)
                if (!detail::convertOpArg(in[i], types[i], converted[i])) return false;
            auto run = [&]<size_t... I>(std::index_sequence<I...>)->decltype(auto) {
                return invoke(static_cast<T&>(c), detail::unpackOpArg<A>(converted[I])...);
            };
            if constexpr (std::is_same_v<R, Routine>) {
                detail::startRoutineByName(c, run(std::index_sequence_for<A...>{}), n);
            } else if constexpr (std::is_void_v<R>) {
                run(std::index_sequence_for<A...>{});
            } else {
                auto value = run(std::index_sequence_for<A...>{});
                if (result) *result = detail::toOpArg(value);
            }
            return true;
        };
        // Overloads by arity share a name; the same name and arity replaces the earlier one.
        for (auto& op : m_type.m_ops)
            if (op.name == name && op.args.size() == info.args.size()) {
                op = std::move(info);
                return;
            }
        m_type.m_ops.push_back(std::move(info));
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

// Registers the type before main. It also defines fieldopsRegisterComponent_<Type>(), which the
// build's generated type list (from every FIELDOPS_COMPONENT line of engine/ and game/) calls from
// the program: a static link keeps an object file only when something calls into it, and this
// call is what keeps every type.
#define FIELDOPS_COMPONENT(Type)                                                                             \
    extern "C" void fieldopsRegisterComponent_##Type() {                                                     \
        (void)::engine::ComponentType::of<Type>();                                                           \
    }                                                                                                        \
    static const ::engine::ComponentRegistrar<Type> fieldopsRegistrar_##Type

// Calls a named operation; false (with a warning) when the type has no such operation or the
// arguments do not fit. A single argument (or none) serves messages, delayed calls and bindings.
bool invokeOp(Component& component, std::string_view op, const OpArg& arg = {});
bool invokeOp(Component& component, std::string_view op, std::span<const OpArg> args,
              OpArg* result = nullptr);

} // namespace engine
