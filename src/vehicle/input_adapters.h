// Input adapters: the player's touch, tilt, keyboard and pad input into the
// car, a key or bound action that presses an on-screen button, the player's
// rebindable controls, and an inert camera input.
//
// Controls (actions, their default keys and pad buttons; rebound through
// "nr.KeyBindings" / "nr.PadBindings", see platform/input/bindings.h):
//   Accelerate  Up, W             DpadUp        (and the right trigger)
//   Brake       Down, S           DpadDown      (and the left trigger)
//   SteerLeft   Left, A           DpadLeft      (and the left stick)
//   SteerRight  Right, D          DpadRight
//   Handbrake   Space             B, LeftShoulder
//   Boost       LeftShift, RightShift, N   A, RightShoulder
//   Camera      C                 Y
//   Reset       R                 X
//   Pause       Escape            Start
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/bindings.h"

namespace nr {
class VehicleRoot;
class TouchInput;
class ChaseCamera;
class Input;
class SaveStore;
}  // namespace nr

namespace nitro {

// The driving actions, as the bindings and the input's named buttons call them.
namespace actions {
inline constexpr const char* Accelerate = "Accelerate";
inline constexpr const char* Brake = "Brake";
inline constexpr const char* SteerLeft = "SteerLeft";
inline constexpr const char* SteerRight = "SteerRight";
inline constexpr const char* Handbrake = "Handbrake";
inline constexpr const char* Boost = "Boost";
inline constexpr const char* Camera = "Camera";
inline constexpr const char* Reset = "Reset";
inline constexpr const char* Pause = "Pause";
}  // namespace actions

const nr::Bindings& defaultKeyBindings();
const nr::Bindings& defaultPadBindings();

struct ControlBindings {
    nr::Bindings keys = defaultKeyBindings();
    nr::Bindings pads = defaultPadBindings();
    std::vector<std::string> problems;  // each names the setting and the entry
};

// The stored bindings over the defaults; bad entries are skipped (problems).
ControlBindings readControlBindings(const nr::SaveStore& prefs);
void storeControlBindings(nr::SaveStore& prefs, const ControlBindings& bindings);

// Maps the stored bindings onto the input's named buttons (the actions, and
// Reset onto the car's "Reset Rotation"); the problems are logged once per
// distinct stored text. The keyboard steering keys leave the "Horizontal"
// axis, so the axis is the pad's stick alone and a rebound key steers alone.
void applyControlBindings(nr::Engine& engine);

// What the bound keys, pad buttons, triggers and stick ask of the car now.
struct DriveControls {
    float accelerator = 0.f;  // 0..1
    float brake = 0.f;        // 0..1
    float handbrake = 0.f;    // 0..1
    bool boost = false;
    float keySteering = 0.f;    // -1, 0, +1 from the steering keys and buttons
    float stickSteering = 0.f;  // -1..1 from the "Horizontal" axis (the window cuts its dead zone)
};
DriveControls readDriveControls(const nr::Input& input);

// Copies the scene's on-screen touch input into the car every physics step;
// with the tilt scheme the steering comes from the device tilt instead,
// scaled by the menu's "Sensitivity" (a stored 0 counts as 1). The bound keys,
// pad buttons and triggers press the same controls (the stronger of the two
// wins); a held steering key steers over the tilt or the touch buttons, and
// with the buttons scheme the pad's stick does too. Applies the bindings at
// start.
class MobileInputGet : public nr::Component {
  public:
    nr::Handle<nr::VehicleRoot> vp;     // on the same object (set at start)
    nr::Handle<nr::TouchInput> setter;  // the scene's first touch input (set at start)
    bool useAccelerometer = true;       // steer by tilt; set by the spawner
    float sensitivity = 1.f;            // tilt steering factor, read at start

    void start() override;
    void fixedUpdate() override;
};

// Lets a key press the interface button on the same object: keyPress names
// an input button (a bound action such as "Pause") when the input has one of
// that name, else a key ("Space", "P", ...).
class RunButton : public nr::Component {
  public:
    std::string keyPress;

    void start() override;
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
