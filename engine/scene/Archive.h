#pragma once
// The one description of a component's configured fields, walked by every reader and writer
// (scene files, templates, state dumps). Each field is visited through serialize(Archive&, F&).
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/core/Math.h"
#include "engine/scene/Handle.h"

namespace engine {

// What a reference field points at, so readers can check the target's kind.
enum class RefKind { Object, Transform, Component };

struct RefInfo {
    RefKind kind = RefKind::Object;
    // For components: tests whether a component is acceptable for the field.
    bool (*accepts)(const Component*) = nullptr;
    const char* typeName = "";
};

struct EnumName {
    int value;
    std::string_view name;
};

// Arguments of operations called by name, and their results (which may also be vectors and
// rotations, so a script can read a position).
using OpArg = std::variant<std::monostate, int, float, std::string, bool, Ref<SceneObject>, Vector2, Vector3,
                           Vector4, Quaternion>;

struct BoundCall;

class Archive {
public:
    virtual ~Archive() = default;
    virtual bool reading() const = 0;

    virtual void value(bool& v) = 0;
    virtual void value(int& v) = 0;
    virtual void value(float& v) = 0;
    virtual void value(double& v) = 0;
    virtual void value(std::string& v) = 0;
    virtual void value(Vector2& v) = 0;
    virtual void value(Vector3& v) = 0;
    virtual void value(Vector4& v) = 0;
    virtual void value(Quaternion& v) = 0;
    virtual void value(Color& v) = 0;
    virtual void value(AnimationCurve& v) = 0;
    virtual void value(OpArg& v) = 0;
    virtual void enumeration(int& v, std::span<const EnumName> names) = 0;
    // Reference to an object, transform or component; the id is a handle.
    virtual void reference(HandleId& id, const RefInfo& info) = 0;
    // A path to a data asset or template; `kind` names what is expected ("template", "sprite", ...).
    virtual void assetPath(std::string& path, std::string_view kind) = 0;

    // Lists: on reading returns the element count in the data, on writing `size`.
    virtual size_t beginList(size_t size) = 0;
    virtual void beginElement(size_t index) = 0;
    virtual void endElement() = 0;
    virtual void endList() = 0;

    // Records (plain structs with a describe). beginField returns false when reading and the
    // field is absent: the field keeps its default.
    virtual void beginRecord() = 0;
    virtual bool beginField(std::string_view name) = 0;
    virtual void endField() = 0;
    virtual void endRecord() = 0;

    // After an event binding has been read: lets a reader check it against its target.
    virtual void boundCall(const BoundCall& /*call*/) {}
    // A value read here is not acceptable (a check across fields of a record); readers report it
    // at the current place, writers ignore it.
    virtual void invalid(std::string_view /*reason*/) {}
};

// Maps enum values to names for data files: specialise with FIELDOPS_ENUM.
template <class E>
struct EnumNames;

#define FIELDOPS_ENUM(E, ...)                                                                                \
    template <>                                                                                              \
    struct engine::EnumNames<E> {                                                                            \
        static std::span<const engine::EnumName> names() {                                                   \
            static const engine::EnumName table[] = {__VA_ARGS__};                                           \
            return table;                                                                                    \
        }                                                                                                    \
    }

// Plain records: a struct with `template <class D> static void describe(D& d) { d.field(...); }`.
template <class R>
class RecordDescribe {
public:
    RecordDescribe(Archive& ar, R& r) : m_ar(ar), m_r(r) {}
    template <class C, class F>
    RecordDescribe& field(std::string_view name, F C::*member);

private:
    Archive& m_ar;
    R& m_r;
};

template <class T>
concept DescribedRecord = requires(RecordDescribe<T>& d) {
    T::describe(d);
};

template <class T>
concept ScalarValue = requires(Archive& ar, T& v) {
    ar.value(v);
};

template <class T>
requires ScalarValue<T>
void serialize(Archive& ar, T& v) {
    ar.value(v);
}

template <class E>
requires std::is_enum_v<E> && requires {
    EnumNames<E>::names();
}
void serialize(Archive& ar, E& v) {
    int raw = static_cast<int>(v);
    ar.enumeration(raw, EnumNames<E>::names());
    v = static_cast<E>(raw);
}

template <class T>
RefInfo refInfo() {
    if constexpr (std::is_same_v<T, SceneObject>)
        return {RefKind::Object, nullptr, "SceneObject"};
    else if constexpr (std::is_same_v<T, Transform>)
        return {RefKind::Transform, nullptr, "Transform"};
    else
        return {RefKind::Component,
                [](const Component* c) { return c && dynamic_cast<const T*>(c) != nullptr; },
                typeid(T).name()};
}

template <class T>
void serialize(Archive& ar, Ref<T>& ref) {
    HandleId id = ref.id();
    ar.reference(id, refInfo<T>());
    if (ar.reading()) ref = Ref<T>::fromId(id);
}

template <class T>
void serialize(Archive& ar, std::vector<T>& list);

template <DescribedRecord R>
void serialize(Archive& ar, R& record) {
    ar.beginRecord();
    RecordDescribe<R> d(ar, record);
    R::describe(d);
    ar.endRecord();
}

template <class T>
void serialize(Archive& ar, std::vector<T>& list) {
    size_t n = ar.beginList(list.size());
    if (ar.reading()) list.resize(n);
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        ar.beginElement(i);
        if constexpr (std::is_same_v<T, bool>) {
            bool b = list[i];
            serialize(ar, b);
            list[i] = b;
        } else {
            serialize(ar, list[i]);
        }
        ar.endElement();
    }
    ar.endList();
}

template <class R>
template <class C, class F>
RecordDescribe<R>& RecordDescribe<R>::field(std::string_view name, F C::*member) {
    if (m_ar.beginField(name)) {
        serialize(m_ar, m_r.*member);
        m_ar.endField();
    }
    return *this;
}

template <class T>
concept Serializable = requires(Archive& ar, T& v) {
    serialize(ar, v);
};

} // namespace engine
