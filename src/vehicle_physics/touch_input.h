// The on-screen touch input: the five values that the buttons of the control
// panels set and that the player's input adapter copies into the car.
// A disabled touch input reads as released on every control, so turning it off
// takes the player's hands off the car.
#pragma once

#include "platform/core/object.h"

namespace nr {

class TouchInput : public Component {
  public:
    void setAccelerator(float v);     // clamped to 0..1
    void setBrake(float v);           // clamped to 0..1
    void setSteering(float v);        // clamped to -1..1, + steers right
    void setEmergencyBrake(float v);  // clamped to 0..1
    void setBoost(bool held) { boost_ = held; }

    // Steering buttons: each held button adds its side; both cancel out.
    void setSteerLeftHeld(bool held);
    void setSteerRightHeld(bool held);

    float accelerator() const { return live() ? accelerator_ : 0.f; }
    float brake() const { return live() ? brake_ : 0.f; }
    float steering() const { return live() ? steering_ : 0.f; }
    float emergencyBrake() const { return live() ? emergencyBrake_ : 0.f; }
    bool boost() const { return live() && boost_; }

    // Releases every control (a panel closed under the player's finger).
    void releaseAll();

    void onDisable() override { releaseAll(); }

  private:
    bool live() const { return enabled(); }
    void refreshSteering();

    float accelerator_ = 0.f, brake_ = 0.f, steering_ = 0.f, emergencyBrake_ = 0.f;
    bool boost_ = false;
    bool leftHeld_ = false, rightHeld_ = false;
};

}  // namespace nr
