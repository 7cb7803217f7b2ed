// Input adapters: the player's touch and tilt input into the car, a keyboard
// key that presses an on-screen button, and an inert camera input.
#pragma once

#include <string>

#include "platform/core/engine.h"

namespace nr {
class VehicleRoot;
class TouchInput;
class ChaseCamera;
}  // namespace nr

namespace nitro {

// Copies the scene's on-screen touch input into the car every physics step;
// with the tilt scheme the steering comes from the device tilt instead,
// scaled by the menu's "Sensitivity" (a stored 0 counts as 1).
class MobileInputGet : public nr::Component {
  public:
    nr::Handle<nr::VehicleRoot> vp;      // on the same object (set at start)
    nr::Handle<nr::TouchInput> setter;   // the scene's first touch input (set at start)
    bool useAccelerometer = true;        // steer by tilt; set by the spawner
    float sensitivity = 1.f;             // tilt steering factor, read at start

    void start() override;
    void fixedUpdate() override;
};

// Lets a keyboard key press the interface button on the same object.
class RunButton : public nr::Component {
  public:
    std::string keyPress;  // key name as nr::Input knows it ("Space", "P", ...)

    void update() override;
};

// A camera input with nothing to do: kept for the scenes that carry it.
class BasicCameraInput : public nr::Component {
  public:
    nr::Handle<nr::ChaseCamera> cam;
    std::string xInputAxis;
    std::string yInputAxis;

    void start() override {}
    void fixedUpdate() override {}
};

}  // namespace nitro
