// The routine scheduler: owns started routines and resumes them when their
// wait is over. Deterministic: equal due times resume in the order they waited.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "routine.h"

namespace nr {

struct RoutineState {
    Scheduler* scheduler = nullptr;
    Routine::Handle top;
    std::coroutine_handle<> waiting;  // the innermost frame, at its wait
    std::uint32_t slot = 0;
    std::uint32_t generation = 1;
    bool inUse = false;
    bool running = false;
    bool cancelled = false;
    bool finished = false;
};

class Scheduler {
  public:
    Scheduler() = default;
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the routine up to its first wait. Returns an empty id when it has
    // already ended by then.
    RoutineId start(Routine routine);
    // The same in two steps, so the owner can record the id before the routine
    // first runs (it may stop itself on that first run).
    RoutineId prepare(Routine routine);
    // Returns false when the routine ended or was stopped during this first run.
    bool run(RoutineId id);
    void stop(RoutineId id);
    bool isRunning(RoutineId id) const;
    void stopAll();
    std::size_t liveCount() const { return live_; }

    // The clocks that waits are measured against (set by the engine each frame).
    void setClocks(double scaledNow, double realNow) {
        scaledNow_ = scaledNow;
        realNow_ = realNow;
    }
    // Resume the routines waiting for a frame and those whose time is due.
    void resumeFrame();
    // Resume the routines waiting for a physics step.
    void resumePhysics();

    // Called by the wait awaiters.
    void enqueue(RoutineState* state, std::coroutine_handle<> inner, WaitKind kind, double seconds);

  private:
    struct Entry {
        double due;
        std::uint64_t seq;
        std::uint32_t slot;
        std::uint32_t generation;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };
    // Min-heaps kept with std::push_heap / std::pop_heap and Later.
    using Heap = std::vector<Entry>;

    void resume(const Entry& e);
    void drain(Heap& heap, double now);
    void release(RoutineState& s);
    RoutineState* live(std::uint32_t slot, std::uint32_t generation);

    std::deque<RoutineState> slots_;
    std::vector<std::uint32_t> free_;
    std::vector<Entry> nextFrame_, nextFrameSwap_;
    std::vector<Entry> physics_, physicsSwap_;
    Heap scaled_, real_;
    std::vector<Entry> batch_;
    std::uint64_t seq_ = 0;
    std::size_t live_ = 0;
    double scaledNow_ = 0.0;
    double realNow_ = 0.0;
};

}  // namespace nr
