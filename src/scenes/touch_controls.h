// The held buttons of the driving panels: each holds one control of the
// scene's on-screen touch input (accelerator, brake, steering left or right,
// emergency brake, boost) while it is held down. A finger or the mouse holds
// it through setHeld(); on a desktop its keyboard key does the same, changing
// the control only when the key goes down or up, so it never fights whoever
// else sets the touch input (the autopilot). Hiding the panel lets go.
#pragma once

#include <string>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nr {
class TouchInput;
}

namespace nitro::scenes {

class TouchHoldButton : public nr::Component {
  public:
    enum class Control { Accelerator, Brake, SteerLeft, SteerRight, EmergencyBrake, Boost };

    Control control = Control::Accelerator;
    nr::Handle<nr::TouchInput> touchInput;
    std::string key;  // key name as nr::Input knows it; empty: none

    void setHeld(bool held);
    bool held() const { return held_; }

    void update() override;
    void onDisable() override;

  private:
    bool held_ = false;
};

}  // namespace nitro::scenes
