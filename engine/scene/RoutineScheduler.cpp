/*
 * Starts coroutines, parks them at their waits and resumes them from the frame, end-of-frame and
 * physics passes. start() runs a routine at once; a wait inside it reaches suspendCurrent()
 * through g_activeScheduler, which records the resume point and the condition, and a later pass
 * calls run() again. kill() marks a routine dead and destroys its frame, while compact() takes the
 * state out of the list once no pass or routine is running. Delayed calls by operation name have
 * their own list, and coroutine frames are recycled through per-thread free lists.
 */
#include "engine/scene/RoutineScheduler.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace engine {

namespace {
RoutineScheduler* g_activeScheduler = nullptr;

// Ended routine frames by size class, each list linked through the frames' first word. Trivially
// destructible, so frames freed late in the thread's exit still find it; the releaser below empties
// it first and closes it.
constexpr std::size_t kFrameStep = 64;
constexpr std::size_t kFrameClasses = 32; // frames up to 2 KiB are kept
struct FrameLists {
    void* free[kFrameClasses];
    bool closed;
};
thread_local FrameLists t_frames{};
struct FrameListsReleaser {
    ~FrameListsReleaser() {
        for (void*& head : t_frames.free)
            while (head) {
                // The link lives inside the block itself, so it has to be read before the block is
                // freed.
                void* next = *static_cast<void**>(head);
                ::operator delete(head);
                head = next;
            }
        t_frames.closed = true;
    }
};
thread_local FrameListsReleaser t_framesReleaser;

std::size_t frameClass(std::size_t size) {
    // Sizes 1 to 64 give class 1 and 65 gives class 2; 2048 gives 32, the last class that is kept.
    return (size + kFrameStep - 1) / kFrameStep; // 1-based; 0 never happens for a frame
}
} // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kFrameClasses || t_frames.closed) return ::operator new(size);
    (void)&t_framesReleaser; // made with the thread's first frame, so it runs at the thread's end
    void*& head = t_frames.free[c - 1];
    if (void* frame = head) {
        head = *static_cast<void**>(frame);
        return frame;
    }
    // The whole class size is allocated, not just `size`, because the block may later serve a
    // larger frame of its class: a 130-byte frame gets 192 bytes, which a 190-byte frame can
    // reuse.
    return ::operator new(c* kFrameStep);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kFrameClasses || t_frames.closed) {
        ::operator delete(frame);
        return;
    }
    void*& head = t_frames.free[c - 1];
    *static_cast<void**>(frame) = head;
    head = frame;
}

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrown only to sort it by type. Nothing leaves this function, so the coroutine goes on
        // to its final suspend, and a parent awaiting it resumes as if the child had ended
        // normally.
        throw;
    } catch (const std::exception& e) {
        Log::error(std::string("routine stopped by an exception: ") + e.what());
    } catch (...) {
        Log::error("routine stopped by an exception");
    }
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(std::coroutine_handle<> parent) noexcept {
    // The child's final suspend reads this to hand control back. Returning the child's handle
    // starts it at once in place of the parent, so the scheduler still sees one routine, whose
    // resume point may be a nested frame.
    child.promise().parent = parent;
    return child;
}

void WaitAwaiter::await_suspend(std::coroutine_handle<> h) {
    if (!g_activeScheduler) {
        Log::error("a routine waited outside a running routine; it will not resume");
        return;
    }
    g_activeScheduler->suspendCurrent(h, kind, seconds, std::move(predicate));
}

WaitAwaiter wait(float seconds) {
    return {WaitKind::Seconds, seconds, {}};
}
WaitAwaiter waitRealtime(float seconds) {
    return {WaitKind::RealSeconds, seconds, {}};
}
WaitAwaiter nextFrame() {
    return {WaitKind::Frame, 0, {}};
}
WaitAwaiter endOfFrame() {
    return {WaitKind::EndOfFrame, 0, {}};
}
WaitAwaiter nextPhysicsStep() {
    return {WaitKind::PhysicsStep, 0, {}};
}
WaitAwaiter waitUntil(std::function<bool()> predicate) {
    return {WaitKind::Until, 0, std::move(predicate)};
}
WaitAwaiter waitWhile(std::function<bool()> predicate) {
    return {WaitKind::While, 0, std::move(predicate)};
}

RoutineScheduler::~RoutineScheduler() {
    // Frames are destroyed here; their owners are gone or going.
    for (auto& s : m_states)
        s->root.reset();
}

RoutineHandle RoutineScheduler::start(Component& owner, Routine routine, std::string_view name) {
    if (!routine.valid()) return {};
    // A state of an ended routine is taken first: its name keeps its room.
    std::unique_ptr<State> state;
    if (m_spare.empty()) {
        state = std::make_unique<State>();
    } else {
        state = std::move(m_spare.back());
        m_spare.pop_back();
    }
    State& s = *state;
    s.id = m_nextId++;
    // Id 0 means "no routine" in a RoutineHandle, so the counter skips it when it wraps.
    if (m_nextId == 0) m_nextId = 1;
    s.owner = owner.handle();
    s.ownerPtr = &owner;
    s.name.assign(name);
    s.root = std::move(routine);
    s.resumePoint = s.root.handle();
    m_states.push_back(std::move(state));
    ++m_live;
    ++owner.m_routineCount;
    RoutineHandle handle{s.id};
    // Runs up to the first wait before returning, so the handle given back may belong to a routine
    // that has already ended.
    run(s);
    return handle;
}

void RoutineScheduler::run(State& s) {
    // A running routine may start another, which nests this call; the outer routine and scheduler
    // are put back afterwards so that its next wait is recorded on its own state.
    State* previousState = m_current;
    RoutineScheduler* previousScheduler = g_activeScheduler;
    m_current = &s;
    g_activeScheduler = this;
    s.suspended = false;
    auto h = std::exchange(s.resumePoint, {});
    h.resume();
    m_current = previousState;
    g_activeScheduler = previousScheduler;
    if (s.dead) return;
    // A routine stays only if it reached a wait of this scheduler. One that suspended on something
    // else has no resume point here and is ended, as is one that was asked to stop while it ran.
    if (s.root.done() || s.stopRequested || !s.suspended) kill(s);
}

void RoutineScheduler::kill(State& s) {
    if (s.dead) return;
    if (m_current == &s) {
        // A routine cannot destroy its own running frame; it ends at its next wait.
        s.stopRequested = true;
        return;
    }
    // Set before the frame is destroyed: destructors of the routine's locals may call stop again,
    // and that call must return early.
    s.dead = true;
    --m_live;
    // ownerPtr may point to a destroyed component, so it is followed only while the owner's handle
    // still resolves.
    if (detail::lookupHandle(s.owner, HandleKind::Component)) --s.ownerPtr->m_routineCount;
    s.predicate = nullptr;
    s.root.reset();
    m_needsCompact = true;
}

void RoutineScheduler::suspendCurrent(std::coroutine_handle<> h, WaitKind kind, float seconds,
                                      std::function<bool()> pred) {
    State* s = m_current;
    if (!s) return;
    s->resumePoint = h;
    s->kind = kind;
    s->predicate = std::move(pred);
    s->suspendFrame = m_world.time().frameCount();
    // The time counts from the co_await, not from the call that made the awaiter: wait(0.5f)
    // reached at time 10 is due at 10.5.
    if (kind == WaitKind::Seconds) s->until = m_world.time().time() + seconds;
    if (kind == WaitKind::RealSeconds) s->until = m_world.time().realtimeSinceStartup() + seconds;
    s->suspended = true;
}

void RoutineScheduler::stop(RoutineHandle handle) {
    if (!handle) return;
    for (auto& s : m_states)
        if (s->id == handle.id && !s->dead) kill(*s);
}

void RoutineScheduler::stop(Component& owner, std::string_view name) {
    if (owner.m_routineCount == 0) return;
    // The address alone is not enough, since a new component may be placed where a destroyed one
    // was; the handle tells them apart. Every live routine of that name is stopped.
    for (auto& s : m_states)
        if (!s->dead && s->ownerPtr == &owner && s->owner == owner.handle() && s->name == name) kill(*s);
}

void RoutineScheduler::stopAll(Component& owner) {
    if (owner.m_routineCount == 0) return;
    for (auto& s : m_states)
        if (!s->dead && s->ownerPtr == &owner && s->owner == owner.handle()) kill(*s);
}

bool RoutineScheduler::running(RoutineHandle handle) const {
    for (auto& s : m_states)
        if (s->id == handle.id) return !s->dead && !s->stopRequested;
    return false;
}

bool RoutineScheduler::ready(const State& s) const {
    const Time& t = m_world.time();
    // A routine that waited in frame 10 is ready in frame 11 at the earliest, even for a wait of
    // zero seconds or a predicate that already holds.
    if (t.frameCount() <= s.suspendFrame) return false;
    switch (s.kind) {
    case WaitKind::Seconds:
        return t.time() + 1e-7 >= s.until;
    case WaitKind::RealSeconds:
        return t.realtimeSinceStartup() + 1e-7 >= s.until;
    case WaitKind::Frame:
        return true;
    case WaitKind::Until:
        return !s.predicate || s.predicate();
    case WaitKind::While:
        return !s.predicate || !s.predicate();
    default:
        return false;
    }
}

void RoutineScheduler::resumeFrame() {
    ++m_passDepth;
    // The count is fixed here, so routines started during the pass are left for a later one.
    // Growth of m_states does not disturb `s`, because the states are held by pointer.
    const size_t n = m_states.size();
    for (size_t i = 0; i < n; ++i) {
        State& s = *m_states[i];
        if (s.dead || !s.suspended || s.kind == WaitKind::EndOfFrame || s.kind == WaitKind::PhysicsStep)
            continue;
        if (ready(s)) run(s);
    }
    --m_passDepth;
    compact();
}

void RoutineScheduler::resumeEndOfFrame() {
    ++m_passDepth;
    const size_t n = m_states.size();
    for (size_t i = 0; i < n; ++i) {
        State& s = *m_states[i];
        if (!s.dead && s.suspended && s.kind == WaitKind::EndOfFrame) run(s);
    }
    --m_passDepth;
    compact();
}

void RoutineScheduler::resumePhysicsStep() {
    ++m_passDepth;
    const size_t n = m_states.size();
    for (size_t i = 0; i < n; ++i) {
        State& s = *m_states[i];
        if (!s.dead && s.suspended && s.kind == WaitKind::PhysicsStep) run(s);
    }
    --m_passDepth;
    compact();
}

void RoutineScheduler::compact() {
    // Passes walk m_states by index and run() holds a reference to its state, so entries may not
    // move or be reset until both are finished. The outermost pass then does the work.
    if (!m_needsCompact || m_passDepth > 0 || m_current) return;
    size_t kept = 0;
    for (size_t i = 0; i < m_states.size(); ++i) {
        std::unique_ptr<State>& s = m_states[i];
        if (!s->dead) {
            if (kept != i) m_states[kept] = std::move(s);
            ++kept;
            continue;
        }
        // The name's room stays for the next routine that takes this state.
        std::string name = std::move(s->name);
        name.clear();
        *s = State{};
        s->name = std::move(name);
        m_spare.push_back(std::move(s));
    }
    m_states.resize(kept);
    m_needsCompact = false;
}

void RoutineScheduler::invoke(Component& owner, std::string_view op, float delay, float rate) {
    if (!owner.type().findOp(op)) {
        Log::warning("delayed call of unknown operation '" + std::string(op) + "' on " + owner.type().name());
        return;
    }
    // A negative delay counts as 0. A rate of 0 or less makes the call run once.
    m_calls.push_back(
        {owner.handle(), std::string(op), m_world.time().time() + std::max(0.0f, delay), rate, false});
}

void RoutineScheduler::cancelInvoke(Component& owner, std::string_view op) {
    // Calls are only marked here, because the operation being run by runDelayedCalls() may be the
    // one cancelling; that pass erases them when its loop is over.
    for (auto& c : m_calls)
        if (c.owner == owner.handle() && (op.empty() || c.op == op)) c.cancelled = true;
}

bool RoutineScheduler::isInvoking(const Component& owner, std::string_view op) const {
    for (auto& c : m_calls)
        if (!c.cancelled && c.owner == owner.handle() && (op.empty() || c.op == op)) return true;
    return false;
}

void RoutineScheduler::runDelayedCalls() {
    const double now = m_world.time().time();
    const size_t n = m_calls.size();
    for (size_t i = 0; i < n; ++i) {
        if (m_calls[i].cancelled || now + 1e-7 < m_calls[i].at) continue;
        auto* owner = static_cast<Component*>(detail::lookupHandle(m_calls[i].owner, HandleKind::Component));
        if (!owner) {
            m_calls[i].cancelled = true;
            continue;
        }
        std::string op = m_calls[i].op; // the call may add calls and move the vector
        // The next time is stepped from the due time, not from now, so lateness does not add up:
        // due at 2.0 with rate 1 and run at 2.3, it is next due at 3.0. A call runs at most once
        // per pass, however late it is. This is settled before the call, so the operation can
        // still cancel its own repeat.
        if (m_calls[i].rate > 0)
            m_calls[i].at += m_calls[i].rate;
        else
            m_calls[i].cancelled = true;
        invokeOp(*owner, op);
    }
    std::erase_if(m_calls, [](const DelayedCall& c) { return c.cancelled; });
}

} // namespace engine
