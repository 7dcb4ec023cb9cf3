#pragma once
// Configurable events: operations bound in data (target object, component type, operation,
// argument) plus listeners added by code. Listeners may be added or removed while the event is
// raised: one added then first hears the next raise; one removed is not called again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Archive.h"

namespace engine {

struct BoundCall {
    Ref<SceneObject> target;
    std::string component; // type name; empty for the object's own operations ("SetActive")
    std::string op;
    OpArg arg;
    bool passEventArgument = false; // call with the event's argument instead of `arg`

    template <class D>
    static void describe(D& d) {
        d.field("target", &BoundCall::target)
            .field("component", &BoundCall::component)
            .field("op", &BoundCall::op)
            .field("arg", &BoundCall::arg)
            .field("passEventArgument", &BoundCall::passEventArgument);
    }
    // Calls it; false (with a warning) when the target, component or operation is missing.
    bool call(const OpArg& eventArg) const;
};

// The record's fields, then Archive::boundCall so that readers can check the binding.
void serialize(Archive& ar, BoundCall& call);

class EventBase {
public:
    std::vector<BoundCall> bound;
    size_t listenerCount() const;
    void removeListener(int id);
    void removeAllListeners(); // code listeners only; bound calls are data

protected:
    EventBase() = default;
    EventBase(const EventBase& other) : bound(other.bound) {}
    EventBase& operator=(const EventBase& other) {
        bound = other.bound; // code listeners belong to the original
        return *this;
    }
    struct Entry {
        int id;
        std::shared_ptr<void> fn;
        bool removed = false;
    };
    int addEntry(std::shared_ptr<void> fn);
    void beginRaise() { ++m_raising; }
    void endRaise();
    void raiseBound(const OpArg& eventArg) const;
    std::vector<Entry> m_entries;
    int m_nextId = 1;
    int m_raising = 0;
};

template <class... Args>
class Event : public EventBase {
public:
    using Fn = std::function<void(Args...)>;
    int addListener(Fn fn) { return addEntry(std::make_shared<Fn>(std::move(fn))); }

    void invoke(Args... args) {
        OpArg eventArg;
        if constexpr (sizeof...(Args) == 1) eventArg = toOpArg(args...);
        raiseBound(eventArg);
        beginRaise();
        const size_t n = m_entries.size();
        for (size_t i = 0; i < n; ++i) {
            if (m_entries[i].removed) continue;
            auto keep = std::static_pointer_cast<Fn>(m_entries[i].fn);
            (*keep)(args...);
        }
        endRaise();
    }

private:
    template <class A>
    static OpArg toOpArg(const A& a) {
        if constexpr (std::is_same_v<A, bool>)
            return a;
        else if constexpr (std::is_integral_v<A>)
            return int(a);
        else if constexpr (std::is_floating_point_v<A>)
            return float(a);
        else if constexpr (std::is_convertible_v<A, std::string>)
            return std::string(a);
        else
            return std::monostate{};
    }
};

template <class... Args>
void serialize(Archive& ar, Event<Args...>& event) {
    serialize(ar, event.bound);
}

} // namespace engine
