// The narrow interface between the vehicle package and whatever turns the
// wheels. The package asks for torque once per physics step and feeds the
// engine speed back; the game's motors (combustion, hover) implement it.
#pragma once

namespace nr {

class Propulsion {
  public:
    virtual ~Propulsion() = default;

    // Crankshaft torque in N·m for this physics step. engineRpm is the speed fed
    // back through the transmission (free-revving while declutched), throttle is
    // the pedal after the package's reverse logic (0..1), dt the step in seconds.
    // A negative value brakes the engine. The package cuts drive above the
    // tuning's maxRpm on its own.
    virtual float torqueNm(float engineRpm, float throttle, float dt) = 0;

    // Boost earned by stunts, added to the reserve. Cars without one ignore it.
    virtual void addBoostReserve(float amount) { (void)amount; }
};

}  // namespace nr
