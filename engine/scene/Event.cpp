/*
 * Carries out calls bound in data and keeps the listener list of an event consistent while it is
 * being raised. Event::invoke in the header runs the bound calls first, then walks the code
 * listeners by index between beginRaise and endRaise. Removals during that walk only set a flag,
 * so the indexes stay valid, and the entries are erased once the outermost raise ends.
 */
#include "engine/scene/Event.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace engine {

bool BoundCall::call(const OpArg& eventArg) const {
    SceneObject* object = target.get();
    if (!object) {
        Log::warning("bound call '" + op + "' has no target");
        return false;
    }
    const OpArg& a = passEventArgument ? eventArg : arg;
    if (component.empty()) {
        if (op == "SetActive") {
            if (auto* b = std::get_if<bool>(&a)) {
                object->setActive(*b);
                return true;
            }
        }
        Log::warning("objects have no operation '" + op + "' with that argument", object->path());
        return false;
    }
    // Matches the exact type name, not a base's, and only the first such component is called.
    for (auto& c : object->components())
        if (c->type().name() == component) return invokeOp(*c, op, a);
    Log::warning("bound call '" + op + "': no " + component + " on the target", object->path());
    return false;
}

void serialize(Archive& ar, BoundCall& call) {
    ar.beginRecord();
    RecordDescribe<BoundCall> d(ar, call);
    BoundCall::describe(d);
    ar.endRecord();
    ar.boundCall(call);
}

size_t EventBase::listenerCount() const {
    size_t n = bound.size();
    for (auto& e : m_entries)
        n += !e.removed;
    return n;
}

int EventBase::addEntry(std::shared_ptr<void> fn) {
    // Ids count up from 1 and are not reused after a removal.
    int id = m_nextId++;
    m_entries.push_back({id, std::move(fn), false});
    return id;
}

void EventBase::removeListener(int id) {
    for (auto& e : m_entries)
        if (e.id == id) e.removed = true;
    if (m_raising == 0) std::erase_if(m_entries, [](const Entry& e) { return e.removed; });
}

void EventBase::removeAllListeners() {
    for (auto& e : m_entries)
        e.removed = true;
    if (m_raising == 0) m_entries.clear();
}

void EventBase::endRaise() {
    // In a nested raise the count drops from 2 to 1 and nothing is erased, as the outer walk still
    // uses its indexes.
    if (--m_raising == 0) std::erase_if(m_entries, [](const Entry& e) { return e.removed; });
}

void EventBase::raiseBound(const OpArg& eventArg) const {
    // Copy: a call may change the bindings.
    auto calls = bound;
    // Results are ignored, so one failed binding does not stop the others.
    for (auto& b : calls)
        b.call(eventArg);
}

} // namespace engine
