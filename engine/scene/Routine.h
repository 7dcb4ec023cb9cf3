#pragma once
// Routines: C++20 coroutines that wait across frames.
//
//   Routine blink() { while (true) { co_await wait(0.5f); toggle(); } }
//   startRoutine(blink(), "blink");
//
// A Routine may also co_await another Routine: the inner one runs at once and the outer one resumes
// when it ends. Waits only work inside a routine started with Component::startRoutine.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace engine {

class Routine {
public:
    struct promise_type {
        std::coroutine_handle<> parent;
        bool done = false;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                h.promise().done = true;
                if (h.promise().parent) return h.promise().parent;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames are kept for reuse by size, so a routine started on every hit costs no allocation
        // once a routine of its size has ended.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_handle(h) {}
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return bool(m_handle); }
    bool done() const { return !m_handle || m_handle.promise().done; }
    Handle handle() const { return m_handle; }
    void reset() {
        if (m_handle) m_handle.destroy();
        m_handle = {};
    }

    // Awaiting a routine runs it as a child of the awaiting one.
    struct ChildAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.promise().done; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept;
        void await_resume() const noexcept {}
    };
    ChildAwaiter operator co_await() && noexcept { return ChildAwaiter{m_handle}; }

private:
    Handle m_handle;
};

struct RoutineHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

enum class WaitKind : uint8_t { Seconds, RealSeconds, Frame, EndOfFrame, PhysicsStep, Until, While };

struct WaitAwaiter {
    WaitKind kind;
    float seconds = 0;
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

// Seconds of scaled game time: held while the time scale is 0.
WaitAwaiter wait(float seconds);
// Seconds of real time: goes on while the time scale is 0.
WaitAwaiter waitRealtime(float seconds);
// Until the next frame's routine pass.
WaitAwaiter nextFrame();
// Until the end of this frame (after the UI and tweens, before destroys).
WaitAwaiter endOfFrame();
// Until just after the next physics step.
WaitAwaiter nextPhysicsStep();
// Checked once per frame, from the next frame on.
WaitAwaiter waitUntil(std::function<bool()> predicate);
WaitAwaiter waitWhile(std::function<bool()> predicate);

} // namespace engine
