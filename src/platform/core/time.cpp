#include "time.h"

#include "platform/core/trace.h"

namespace nr {

void Time::setTimeScale(float s) {
    if (s < 0.f) s = 0.f;
    if (s == timeScale_) return;
    timeScale_ = s;
    if (trace_) trace_->event("timescale", {{"value", s}});
}

void Time::beginFrame(float realDt) {
    if (realDt < 0.f) realDt = 0.f;
    ++frameCount_;
    unscaledDeltaTime_ = realDt;
    deltaTime_ = realDt * timeScale_;
    realTime_ += realDt;
    time_ += deltaTime_;
    accumulator_ += deltaTime_;
}

int Time::takePhysicsSteps() {
    int steps = 0;
    // A tiny tolerance so that a frame of exactly one step is not lost to
    // rounding in the accumulator.
    const double step = fixedDeltaTime_;
    while (accumulator_ + 1e-9 >= step && steps < kMaxPhysicsStepsPerFrame) {
        accumulator_ -= step;
        ++steps;
    }
    if (steps == kMaxPhysicsStepsPerFrame && accumulator_ >= step) accumulator_ = 0.0;
    if (accumulator_ < 0.0) accumulator_ = 0.0;
    return steps;
}

}  // namespace nr
