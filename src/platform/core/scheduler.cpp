/*
 * Runs coroutine routines in reusable slots and resumes them when what they wait for arrives. A
 * wait reaches enqueue() through its awaiter, which files an entry in a frame list, a physics list
 * or one of two time heaps; resumeFrame() and resumePhysics() take the entries out and resume the
 * stored handles. Entries hold a slot and a generation instead of a pointer, so one left behind by
 * a stopped routine is dropped by live(). The clocks must be set before resumeFrame(), which
 * compares due times with them.
 */
#include "scheduler.h"

#include <cstdio>
#include <exception>

#include "log.h"

namespace nr {

// With a continuation set, control passes straight to it. Without one the whole routine is over:
// finished is set and the no-op handle returns control to run() or resume(), which then frees the
// slot.
std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    if (p.state) p.state->finished = true;
    return std::noop_coroutine();
}

// Rethrowing gives access to the active exception's type and message. The process ends after
// logging, so the exception never reaches a continuation or the scheduler's caller.
void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        logError(std::string("uncaught exception in a routine: ") + e.what());
    } catch (...) {
        logError("uncaught exception in a routine");
    }
    std::terminate();
}

void WaitAwaiter::await_suspend(Routine::Handle h) const {
    RoutineState* s = h.promise().state;
    s->scheduler->enqueue(s, h, kind, seconds);
}

Scheduler::~Scheduler() {
    stopAll();
}

// Null once the slot has been released. Slot 3 handed out at generation 1 moves to generation 2 on
// release, so the old id {3, 1} no longer matches even when slot 3 is in use again.
RoutineState* Scheduler::live(std::uint32_t slot, std::uint32_t generation) {
    if (slot >= slots_.size()) return nullptr;
    RoutineState& s = slots_[slot];
    return (s.inUse && s.generation == generation) ? &s : nullptr;
}

RoutineId Scheduler::start(Routine routine) {
    const RoutineId id = prepare(std::move(routine));
    return run(id) ? id : RoutineId{};
}

RoutineId Scheduler::prepare(Routine routine) {
    if (!routine.valid()) return {};
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        // Growing a deque at the end keeps references to its elements valid, so a running routine
        // may start others while run() or resume() still holds its state.
        slots_.emplace_back();
        slots_.back().slot = slot;
    }
    RoutineState& s = slots_[slot];
    s.scheduler = this;
    s.top = routine.release();
    s.inUse = true;
    s.running = false;
    s.cancelled = false;
    s.finished = false;
    s.top.promise().state = &s;
    ++live_;
    return RoutineId{slot, s.generation};
}

bool Scheduler::run(RoutineId id) {
    RoutineState* s = live(id.slot, id.generation);
    if (!s) return false;
    s->running = true;
    s->top.resume();
    s->running = false;
    // A routine that stopped itself has left an entry behind at its next wait; release() changes
    // the generation, so that entry is ignored later.
    if (s->finished || s->cancelled) {
        release(*s);
        return false;
    }
    return true;
}

void Scheduler::release(RoutineState& s) {
    if (s.top) s.top.destroy();
    s.top = {};
    s.inUse = false;
    s.running = false;
    // Zero is skipped on wrap-around, so no slot in use has generation 0.
    if (++s.generation == 0) s.generation = 1;
    free_.push_back(s.slot);
    --live_;
}

void Scheduler::stop(RoutineId id) {
    RoutineState* s = live(id.slot, id.generation);
    if (!s) return;
    // A running frame cannot be destroyed under itself, so it is only marked here; run() or
    // resume() releases it once control is back.
    if (s->running) {
        s->cancelled = true;  // ends when it next waits
        return;
    }
    release(*s);
}

// True also for a routine that is suspended at a wait or prepared but not yet run; false at once
// for one stopped during its own run.
bool Scheduler::isRunning(RoutineId id) const {
    if (id.slot >= slots_.size()) return false;
    const RoutineState& s = slots_[id.slot];
    return s.inUse && s.generation == id.generation && !s.cancelled;
}

void Scheduler::stopAll() {
    for (auto& s : slots_)
        if (s.inUse) {
            if (s.running)
                s.cancelled = true;
            else
                release(s);
        }
}

void Scheduler::enqueue(RoutineState* state, std::coroutine_handle<> inner, WaitKind kind,
                        double seconds) {
    state->waiting = inner;
    Entry e{0.0, seq_++, state->slot, state->generation};
    switch (kind) {
        case WaitKind::NextFrame:
            nextFrame_.push_back(e);
            break;
        case WaitKind::PhysicsStep:
            physics_.push_back(e);
            break;
        case WaitKind::ScaledSeconds:
            e.due = scaledNow_ + seconds;
            scaled_.push_back(e);
            std::push_heap(scaled_.begin(), scaled_.end(), Later{});
            break;
        case WaitKind::RealSeconds:
            e.due = realNow_ + seconds;
            real_.push_back(e);
            std::push_heap(real_.begin(), real_.end(), Later{});
            break;
    }
}

void Scheduler::resume(const Entry& e) {
    RoutineState* s = live(e.slot, e.generation);
    if (!s || s->cancelled) return;
    s->running = true;
    s->waiting.resume();
    s->running = false;
    if (s->finished || s->cancelled) release(*s);
}

void Scheduler::resumeFrame() {
    // Routines that wait again now wait for the next frame, not this one.
    nextFrameSwap_.clear();
    nextFrameSwap_.swap(nextFrame_);
    for (const Entry& e : nextFrameSwap_) resume(e);
    drain(scaled_, scaledNow_);
    drain(real_, realNow_);
}

// A wait due at 10.5 is resumed at clock 10.4999995, because limit is then 10.5000005. A routine
// that keeps waiting zero seconds is due again at once; the cap of 256 ends that loop, and waits
// made during the batch stay for the next call.
void Scheduler::drain(Heap& heap, double now) {
    // A small tolerance absorbs the rounding of summed frame steps.
    const double limit = now + 1e-6;
    // Few due: pop them one by one.
    for (int popped = 0; popped < 256; ++popped) {
        if (heap.empty() || heap.front().due > limit) return;
        std::pop_heap(heap.begin(), heap.end(), Later{});
        const Entry e = heap.back();
        heap.pop_back();
        resume(e);
    }
    if (heap.empty() || heap.front().due > limit) return;
    // Many due: take them all out at once, in (due, seq) order. Routines that
    // wait again during the batch go back into the heap as usual.
    auto mid =
        std::partition(heap.begin(), heap.end(), [limit](const Entry& e) { return e.due > limit; });
    batch_.assign(mid, heap.end());
    heap.erase(mid, heap.end());
    // Partitioning breaks the heap order. It must be restored before any routine resumes, because
    // enqueue() may push into this same heap.
    std::make_heap(heap.begin(), heap.end(), Later{});
    std::sort(batch_.begin(), batch_.end(),
              [](const Entry& a, const Entry& b) { return Later{}(b, a); });
    std::vector<Entry> batch;
    batch.swap(batch_);
    for (const Entry& e : batch) resume(e);
    batch.clear();
    // Handing the emptied vector back keeps its capacity for the next large batch.
    batch_.swap(batch);
}

void Scheduler::resumePhysics() {
    physicsSwap_.clear();
    physicsSwap_.swap(physics_);
    for (const Entry& e : physicsSwap_) resume(e);
}

}  // namespace nr
