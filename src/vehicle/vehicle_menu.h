// The race scene's vehicle spawner and driving display: creates the player's
// car from its template at the level's spawn point, hooks it into the ranking
// and the chase camera, sets up its transmission, driving assist and flip
// control, applies the stored control scheme, and every frame writes the
// speed, gear and boost meter and the stunt text. AddBoost is the one entry
// through which pickups and NOS bottles raise the player's reserve.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace nr {
class VehicleRoot;
class Transmission;
class GearBox;
class ContinuousTransmission;
class StuntDetector;
}  // namespace nr

namespace nitro {

class Motor;

// Stored under "CONTROL_TYPE".
enum class ControlType : std::int32_t { Buttons = 0, Accelerometer = 1 };

// A notification for a change of controller. Nothing in the game raises or
// hears it yet; components that want to know of a control change register.
struct EventManager {
    static inline std::vector<std::function<void()>> onControllerChanged;
    static void ControllerChanged() {
        const auto listeners = onControllerChanged;
        for (const auto& fn : listeners)
            if (fn) fn();
    }
};

// Speedometer text: m/s as whole miles per hour.
std::string formatSpeedMph(float speedMs);
// Gear display of a stepped gearbox by gear index (0 R, 1 N, 2 -> 1, ...).
std::string formatGear(int gearIndex);
// Ratio display of a continuous transmission ("Ratio: 1.50").
std::string formatRatio(float ratio);

class VehicleMenu : public nr::Component {
  public:
    // ---- fields, in the scene's order ----
    nr::Handle<nr::Object> newVehicle;  // the player's car, once spawned
    bool autoShift = false;             // forced on every frame
    bool assist = false;                // forced on every frame
    bool stuntMode = false;             // forced on every frame
    nr::Handle<nr::Text> speedText;
    nr::Handle<nr::Text> gearText;
    nr::Handle<nr::Image> boostMeter;  // fill amount = boost / maxBoost
    nr::Handle<nr::Text> stuntText;
    nr::Handle<nr::Object> stuntObject;
    nr::Handle<nr::VehicleRoot> vp;
    nr::Handle<Motor> engine;
    nr::Handle<nr::Transmission> trans;
    nr::Handle<nr::GearBox> gearbox;
    nr::Handle<nr::ContinuousTransmission> varTrans;
    nr::Handle<nr::StuntDetector> stunter;
    ControlType controlType = ControlType::Buttons;
    float stuntEndTime = -1.f;  // seconds the stunt text stays after a stunt
    nr::Handle<nr::Object> ControlButtons;
    nr::Handle<nr::Object> ControlTilt;
    std::vector<nr::ObjectTemplate> vehicles;  // player car templates by car index
    static inline nr::Handle<VehicleMenu> VM;

    void start() override;   // registers VM
    void update() override;  // the driving display

    void SpawnVehicle(int vehicle);
    void AddBoost(float value);
    void ChangeControls();  // bound to the control toggle

  private:
    void SetController();
};

}  // namespace nitro
