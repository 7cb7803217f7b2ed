// The drive force: the link between the car's propulsion and its driven
// wheels. Every physics step it works out the engine speed that the wheels
// feed back through the transmission (with a slipping clutch at launch and a
// free-revving engine while declutched), asks the propulsion for torque at
// that speed and turns it into force at the tyres.
#pragma once

#include "platform/core/object.h"

namespace nr {

class Propulsion;
struct VehicleTuning;

struct DriveInput {
    float throttle = 0.f;      // pedal that drives, 0..1 (the brake pedal in brake-as-reverse)
    float wheelRevPerS = 0.f;  // mean angular speed of the driven wheels, rad/s, + forwards
    float totalRatio = 0.f;  // transmission ratio × final drive; negative in reverse, 0 in neutral
    bool shifting = false;   // a gear change cuts the drive
    bool grounded = true;    // a driven wheel touches the ground
};

class DriveForce : public Component {
  public:
    DriveForce() = default;
    explicit DriveForce(const VehicleTuning& t) { configure(t); }
    void configure(const VehicleTuning& t);

    // Engine speed fed back from the wheels through the transmission, rpm.
    float feedbackRpm() const { return rpm_; }
    // Speed of the driven wheels expressed at the engine, rpm (0 in neutral).
    float wheelSideRpm() const { return wheelRpm_; }
    float engineTorqueNm() const { return engineTorque_; }
    // Total tyre force from the engine this step, N, + pushes forwards.
    float driveForceN() const { return force_; }
    // Engine braking with the throttle closed, N, opposing the motion.
    float engineBrakeForceN() const { return engineBrake_; }
    bool clutchEngaged() const { return engaged_; }
    float idleRpm() const { return idleRpm_; }
    float maxRpm() const { return maxRpm_; }

    // One physics step. propulsion may be null (no torque).
    void step(const DriveInput& in, Propulsion* propulsion, float dt);

  private:
    float idleRpm_ = 900.f, maxRpm_ = 7000.f, launchRpm_ = 3000.f;
    float efficiency_ = 0.9f, wheelRadius_ = 0.34f, engineBrakeTorque_ = 60.f;
    float inertiaRate_ = 8.f;
    float rpm_ = 900.f, wheelRpm_ = 0.f, engineTorque_ = 0.f, force_ = 0.f, engineBrake_ = 0.f;
    bool engaged_ = false;
};

}  // namespace nr
