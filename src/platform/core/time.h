// Game time: scaled and real clocks, the fixed physics step, frame counting.
#pragma once

#include <cstdint>

namespace nr {

class Trace;

class Time {
  public:
    // The engine never runs more than this many physics steps in one frame; the
    // rest of the accumulated time is dropped so a stall cannot snowball.
    static constexpr int kMaxPhysicsStepsPerFrame = 8;

    float timeScale() const { return timeScale_; }
    // Negative scales count as 0. Every change (and only a change) writes the
    // trace's "timescale" event, whoever made it.
    void setTimeScale(float s);

    // Physics step in scaled seconds; may be changed at any time, takes effect on
    // the next step.
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    void setFixedDeltaTime(float dt) { fixedDeltaTime_ = dt > 1e-6f ? dt : 1e-6f; }

    // Scaled step of the current frame; inside a physics hook, the physics step.
    float deltaTime() const { return inPhysics_ ? fixedDeltaTime_ : deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    // Scaled seconds since start (at the start of this frame).
    double time() const { return time_; }
    // Real seconds since start.
    double realtimeSinceStartup() const { return realTime_; }
    double fixedTime() const { return fixedTime_; }
    std::int64_t frameCount() const { return frameCount_; }
    bool inPhysicsStep() const { return inPhysics_; }

    // Engine side.
    void beginFrame(float realDt);
    // Returns how many physics steps to run this frame and consumes them.
    int takePhysicsSteps();
    void setInPhysics(bool v) { inPhysics_ = v; }
    void advanceFixed() { fixedTime_ += fixedDeltaTime_; }
    // Where changes of the scale are written; none by default.
    void setTrace(Trace* trace) { trace_ = trace; }

  private:
    float timeScale_ = 1.f;
    float fixedDeltaTime_ = 0.02f;
    float deltaTime_ = 0.f;
    float unscaledDeltaTime_ = 0.f;
    double time_ = 0.0;
    double realTime_ = 0.0;
    double fixedTime_ = 0.0;
    double accumulator_ = 0.0;
    std::int64_t frameCount_ = 0;
    bool inPhysics_ = false;
    Trace* trace_ = nullptr;
};

}  // namespace nr
