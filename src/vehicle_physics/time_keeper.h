// The package's time keeper. When it starts it captures the physics step; the
// time factor (that step ÷ 0.01 s) scales the per-step amounts that were
// tuned at 100 steps a second, such as the motor's boost burn.
//
// By default it leaves the physics step alone: the game writes the step it
// wants with every change of time scale. With followTimeScale on it sets the
// step to time scale × captured step on every physics step instead.
#pragma once

#include "platform/core/object.h"

namespace nr {

class VehicleTimeKeeper : public Component {
  public:
    static constexpr float kReferenceStepS = 0.01f;

    // Captured step ÷ 0.01 s; before start, from the current step.
    float timeFactor() const;
    float capturedStepS() const { return captured_; }
    bool followTimeScale = false;

    void start() override;
    void fixedUpdate() override;

  private:
    float captured_ = 0.f;
};

}  // namespace nr
