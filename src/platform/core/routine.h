// Routines: timed sequences written as C++20 coroutines.
//
//   nr::Routine countdown(Racer* self) {
//       co_await nr::waitRealSeconds(1.f);
//       co_await otherRoutine();          // nesting: runs it to its end
//   }
//   component->startRoutine(countdown(this));
//
// A routine starts running at once, up to its first wait. It belongs to the
// component that started it and stops with it (object deactivated or
// destroyed, stopRoutine, stopAllRoutines). Waits:
//   nextFrame()         resumes in the routine phase of the next frame
//   nextPhysicsStep()   resumes after the next physics step
//   waitSeconds(s)      s seconds of scaled time (stretched by the time scale)
//   waitRealSeconds(s)  s seconds of real time
// Pass state by value: a capturing lambda coroutine called as a temporary
// dangles.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace nr {

class Scheduler;
struct RoutineState;

class Routine {
  public:
    struct promise_type {
        RoutineState* state = nullptr;  // the top-level routine this frame runs under
        std::coroutine_handle<> continuation;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { destroy(); }

    bool valid() const { return bool(h_); }
    Handle release() { return std::exchange(h_, {}); }

    // co_await on a child routine: runs it, resumes the caller when it ends.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        h_.promise().state = parent.promise().state;
        h_.promise().continuation = parent;
        return h_;
    }
    void await_resume() const noexcept {}

  private:
    void destroy() {
        if (h_) {
            h_.destroy();
            h_ = {};
        }
    }
    Handle h_;
};

// Identifies a started routine; stale once it has ended or was stopped.
struct RoutineId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0 = none
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(RoutineId a, RoutineId b) = default;
};

enum class WaitKind { NextFrame, PhysicsStep, ScaledSeconds, RealSeconds };

struct WaitAwaiter {
    WaitKind kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

inline WaitAwaiter nextFrame() {
    return {WaitKind::NextFrame, 0.0};
}
inline WaitAwaiter nextPhysicsStep() {
    return {WaitKind::PhysicsStep, 0.0};
}
inline WaitAwaiter waitSeconds(double s) {
    return {WaitKind::ScaledSeconds, s};
}
inline WaitAwaiter waitRealSeconds(double s) {
    return {WaitKind::RealSeconds, s};
}

}  // namespace nr
