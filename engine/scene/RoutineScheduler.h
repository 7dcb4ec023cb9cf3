/*
 * Each started routine has a State holding its coroutine frame, its owner and the condition it
 * waits on, and the resume passes pick states by their wait kind. Waits reach suspendCurrent()
 * only while a routine is being run. Delayed calls are kept apart from routines and run only from
 * runDelayedCalls().
 */
#pragma once
// Runs the routines and delayed calls of one world.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/Routine.h"

namespace engine {

class World;

class RoutineScheduler {
public:
    explicit RoutineScheduler(World& world) : m_world(world) {}
    ~RoutineScheduler();

    RoutineHandle start(Component& owner, Routine routine, std::string_view name);
    void stop(RoutineHandle handle);
    void stop(Component& owner, std::string_view name);
    void stopAll(Component& owner);
    bool running(RoutineHandle handle) const;
    size_t count() const { return m_live; }

    // Frame passes.
    void resumeFrame();
    void resumeEndOfFrame();
    void resumePhysicsStep();

    // Called by waits.
    void suspendCurrent(std::coroutine_handle<> h, WaitKind kind, float seconds, std::function<bool()> pred);

    // Delayed calls.
    void invoke(Component& owner, std::string_view op, float delay, float rate);
    void cancelInvoke(Component& owner, std::string_view op); // empty op: all of the owner
    bool isInvoking(const Component& owner, std::string_view op) const;
    void runDelayedCalls();

private:
    struct State {
        uint32_t id = 0;
        // Tells whether the owner still exists; ownerPtr may outlive it and is not proof of that.
        HandleId owner;
        Component* ownerPtr = nullptr;
        std::string name;
        Routine root;
        // The innermost waiting frame, which differs from root while a child routine is awaited.
        std::coroutine_handle<> resumePoint;
        std::function<bool()> predicate;
        // Game time for Seconds, real time for RealSeconds; the other kinds do not use it.
        double until = 0;
        int64_t suspendFrame = 0;
        WaitKind kind = WaitKind::Frame;
        bool suspended = false;
        bool stopRequested = false;
        bool dead = false;
    };
    void run(State& s);
    void kill(State& s);
    void compact();
    bool ready(const State& s) const;

    struct DelayedCall {
        HandleId owner;
        std::string op;
        double at;
        float rate;
        bool cancelled;
    };

    World& m_world;
    // Held by pointer so that a State keeps its address when a running routine starts another and
    // the vector grows.
    std::vector<std::unique_ptr<State>> m_states;
    std::vector<std::unique_ptr<State>> m_spare; // of ended routines, for reuse
    State* m_current = nullptr;
    uint32_t m_nextId = 1;
    size_t m_live = 0;
    int m_passDepth = 0;
    bool m_needsCompact = false;
    std::vector<DelayedCall> m_calls;
};

} // namespace engine
