/*
 * Keeps the program-wide table of component types, hands out their memory and calls their
 * operations by name. ComponentType::of in the header registers a type here, then fills in its
 * size, alignment, fields and operations, so create and allocate rely on that setup being
 * finished. An object made by create carries a pointer to its type, which the deleter follows to
 * give the slot back to the right pool. invokeOp picks an overload, whose stored call passes its
 * arguments through convertOpArg before the method runs.
 */
#include "engine/scene/Describe.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {
// byType owns the types, while byName points into them and supplies the name order. std::less<>
// allows lookup by string_view without building a string.
struct Registry {
    std::map<std::type_index, std::unique_ptr<ComponentType>> byType;
    std::map<std::string, ComponentType*, std::less<>> byName;
};
Registry& registry() {
    // Built on first use, because registrars in other source files may run before main in no fixed
    // order.
    static Registry r;
    return r;
}
} // namespace

std::string_view toString(OpArgType type) {
    switch (type) {
    case OpArgType::None:
        return "none";
    case OpArgType::Int:
        return "int";
    case OpArgType::Float:
        return "float";
    case OpArgType::String:
        return "string";
    case OpArgType::Bool:
        return "bool";
    case OpArgType::Object:
        return "object";
    }
    return "none";
}

std::string unqualifiedTypeName(const std::type_info& info) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    // Copied before the buffer is freed. If demangling fails, the mangled name is used instead.
    std::string name = status == 0 && demangled ? demangled : info.name();
    std::free(demangled);
    // Drop namespaces outside template arguments: "game::Foo" -> "Foo".
    int depth = 0;
    size_t start = 0;
    // "a::Box<b::Item>" becomes "Box<b::Item>": the first "::" is at depth 0 and moves start past
    // it, the second is at depth 1 and is passed over.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

ComponentType& ComponentType::registerType(std::type_index type, std::string_view name) {
    auto& r = registry();
    auto it = r.byType.find(type);
    if (it != r.byType.end()) return *it->second;
    auto owned = std::make_unique<ComponentType>(std::string(name), type);
    ComponentType& t = *owned;
    // Taken before the insertion, so the first type gets 0. The reference stays valid afterwards,
    // since the map takes over the pointer and the object itself does not move.
    t.m_serial = uint32_t(r.byType.size());
    r.byType.emplace(type, std::move(owned));
    if (!r.byName.emplace(t.m_name, &t).second)
        Log::error("two component types share the name '" + t.m_name + "'; loading by name finds the first");
    // Numbered again in name order: a type that comes later takes its place between the others,
    // whose order among themselves stays, so lists already sorted by rank stay sorted. A second
    // type of a name shares its rank (registration order parts the two).
    uint32_t rank = 0;
    // With Door at 0 and Lamp at 1, adding Gate gives Door 0, Gate 1, Lamp 2.
    for (auto& [name, named] : r.byName)
        named->m_rank = rank++;
    // The lookup cannot miss: the name was entered either by this type or by an earlier one that
    // shares it.
    for (auto& [index, type] : r.byType)
        type->m_rank = r.byName.find(type->m_name)->second->m_rank;
    return t;
}

std::vector<const ComponentType*> ComponentType::all() {
    std::vector<const ComponentType*> out;
    for (auto& [name, t] : registry().byName)
        out.push_back(t);
    return out;
}

const ComponentType* ComponentType::find(std::string_view name) {
    auto& r = registry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const OpInfo* ComponentType::findOp(std::string_view name) const {
    for (auto& op : m_ops)
        if (op.name == name) return &op;
    return nullptr;
}

const OpInfo* ComponentType::findOp(std::string_view name, size_t arity) const {
    const OpInfo* first = nullptr;
    for (auto& op : m_ops) {
        if (op.name != name) continue;
        if (op.args.size() == arity) return &op;
        if (!first) first = &op;
    }
    return first;
}

const FieldInfo* ComponentType::findField(std::string_view name) const {
    for (auto& f : m_fields)
        if (f.name == name) return &f;
    return nullptr;
}

struct ComponentType::Pool {
    static constexpr size_t kPerBlock = 256;
    std::vector<void*> blocks;
    std::vector<void*> free;
    size_t stride = 0, align = 0;
    // Releases raw memory only and runs no component destructors. The alignment must match the one
    // given to operator new.
    ~Pool() {
        for (void* b : blocks)
            ::operator delete(b, std::align_val_t(align));
    }
};

ComponentType::ComponentType(std::string name, std::type_index type)
    : m_name(std::move(name)), m_type(type), m_pool(std::make_unique<Pool>()) {}
// Defined here because unique_ptr needs the complete Pool to delete it.
ComponentType::~ComponentType() = default;

// Under AddressSanitizer every component gets its own allocation, so a use after destroy through a
// stray pointer is caught instead of landing in a reused pool slot.
#if defined(__SANITIZE_ADDRESS__)
#define FIELDOPS_POOL_COMPONENTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIELDOPS_POOL_COMPONENTS 0
#endif
#endif
#ifndef FIELDOPS_POOL_COMPONENTS
#define FIELDOPS_POOL_COMPONENTS 1
#endif

void* ComponentType::allocate() const {
    if constexpr (!FIELDOPS_POOL_COMPONENTS)
        return ::operator new(m_size, std::align_val_t(std::max<size_t>(m_align, 64)));
    Pool& p = *m_pool;
    if (p.free.empty()) {
        // Small components get a cache line each, so a per-frame pass touches one line per call.
        p.align = m_size <= 64 ? std::max<size_t>(m_align, 64) : m_align;
        // Rounded up so that each slot in the block stays aligned: 100 bytes at alignment 16 give
        // 112, while 40 bytes are raised to alignment 64 and take 64.
        p.stride = (m_size + p.align - 1) / p.align * p.align;
        char* block =
            static_cast<char*>(::operator new(p.stride* Pool::kPerBlock, std::align_val_t(p.align)));
        p.blocks.push_back(block);
        // Handed out in address order, so objects made one after another sit side by side.
        for (size_t i = Pool::kPerBlock; i-- > 0;)
            p.free.push_back(block + i * p.stride);
    }
    // The back is the lowest address of a fresh block, or else the slot freed last, which is
    // reused first.
    void* out = p.free.back();
    p.free.pop_back();
    return out;
}

// The object must already be destroyed. Its slot returns to the free list, and the block is kept
// until the pool goes.
void ComponentType::deallocate(void* ptr) const {
    if constexpr (!FIELDOPS_POOL_COMPONENTS) {
        ::operator delete(ptr, std::align_val_t(std::max<size_t>(m_align, 64)));
        return;
    }
    m_pool->free.push_back(ptr);
}

ComponentPtr ComponentType::create() const {
    // Abstract types and those without a default constructor have no factory, so callers get null.
    if (!m_create) return nullptr;
    Component* c = m_create(*this);
    c->m_type = this;
    return ComponentPtr(c);
}

void ComponentDeleter::operator()(Component* c) const {
    // Read before the destructor runs, because the member is gone afterwards and the type is still
    // needed to return the memory.
    const ComponentType* type = c->m_type;
    c->~Component();
    type->deallocate(c);
}

namespace detail {
bool convertOpArg(const OpArg& in, OpArgType want, OpArg& out) {
    switch (want) {
    case OpArgType::None:
        out = std::monostate{};
        return true;
    case OpArgType::Int:
        if (auto* i = std::get_if<int>(&in)) return out = *i, true;
        if (auto* f = std::get_if<float>(&in)) {
            // Casting a float outside int's range is undefined, so NaN, infinities and magnitudes
            // above the limit are refused. The rest truncate toward zero: 2.9 gives 2, -2.9 gives
            // -2.
            if (!std::isfinite(*f) || std::fabs(*f) > 2.1e9f) return false;
            return out = int(*f), true;
        }
        return false;
    case OpArgType::Float:
        if (auto* f = std::get_if<float>(&in)) return out = *f, true;
        if (auto* i = std::get_if<int>(&in)) return out = float(*i), true;
        return false;
    case OpArgType::String:
        if (auto* s = std::get_if<std::string>(&in)) return out = *s, true;
        return false;
    case OpArgType::Bool:
        if (auto* b = std::get_if<bool>(&in)) return out = *b, true;
        return false;
    case OpArgType::Object:
        if (auto* o = std::get_if<Ref<SceneObject>>(&in)) return out = *o, true;
        if (std::holds_alternative<std::monostate>(in)) return out = Ref<SceneObject>(), true;
        return false;
    }
    return false;
}

void startRoutineByName(Component& c, Routine r, std::string_view name) {
    c.startRoutine(std::move(r), name);
}
} // namespace detail

bool invokeOp(Component& component, std::string_view op, const OpArg& arg) {
    // No argument travels as an empty value: operations without arguments ignore it, an object
    // argument reads it as none, any other argument refuses it.
    return invokeOp(component, op, std::span<const OpArg>(&arg, 1));
}

bool invokeOp(Component& component, std::string_view op, std::span<const OpArg> args, OpArg* result) {
    const OpInfo* info = nullptr;
    size_t given = args.size() == 1 && std::holds_alternative<std::monostate>(args[0]) ? 0 : args.size();
    for (auto& candidate : component.type().ops()) {
        if (candidate.name != op) continue;
        // The first overload of the name is held as a fallback until one with the exact count
        // turns up. With Open(int) declared before Open(), an empty value counts as 0 arguments
        // and selects Open(); with Open(int) alone, that one is chosen and its conversion then
        // fails.
        if (!info || candidate.args.size() == given) info = &candidate;
        if (candidate.args.size() == given) break;
    }
    if (!info) {
        Log::warning(component.type().name() + " has no operation '" + std::string(op) + "'",
                     component.object().path());
        return false;
    }
    if (!info->call(component, args, result)) {
        std::string want;
        for (OpArgType t : info->args)
            want += (want.empty() ? "" : ", ") + std::string(toString(t));
        Log::warning("operation " + component.type().name() + "." + std::string(op) + " takes (" + want +
                         "); the arguments do not fit",
                     component.object().path());
        return false;
    }
    return true;
}

} // namespace engine
