/*
 * Gives out and takes back slots of the one table that handle lookups read, keeping slot 0 unused
 * so that a zero index can mean null, and raising a slot's generation on release so that old ids
 * stop matching.
 */
#include "engine/scene/Handle.h"

#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace detail {
const RefRemap* g_refRemap = nullptr;

std::vector<HandleSlot>& handleSlots() {
    static std::vector<HandleSlot> slots(1);
    return slots;
}

HandleId handleOf(const SceneObject* object) {
    return object ? object->handle() : HandleId{};
}
HandleId handleOf(const Component* component) {
    return component ? component->handle() : HandleId{};
}
} // namespace detail

namespace {
std::vector<uint32_t>& freeSlots() {
    static std::vector<uint32_t> free;
    return free;
}
} // namespace

HandleId HandleTable::allocate(HandleKind kind, void* ptr) {
    auto& slots = detail::handleSlots();
    auto& free = freeSlots();
    uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = uint32_t(slots.size());
        slots.emplace_back();
    }
    auto& s = slots[index];
    s.ptr = ptr;
    s.kind = kind;
    return {index, s.generation};
}

void HandleTable::release(HandleId id) {
    auto& slots = detail::handleSlots();
    // A second release of the same id fails the generation test, so the slot is not put on the
    // free list twice.
    if (id.index == 0 || id.index >= slots.size() || slots[id.index].generation != id.generation) return;
    auto& s = slots[id.index];
    s.ptr = nullptr;
    s.kind = HandleKind::None;
    // Releasing {5, 1} leaves slot 5 at generation 2, and the next allocation from it returns {5,
    // 2}. A wrap skips 0.
    if (++s.generation == 0) s.generation = 1;
    freeSlots().push_back(id.index);
}

} // namespace engine
