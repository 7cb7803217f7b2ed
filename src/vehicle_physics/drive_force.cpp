#include "vehicle_physics/drive_force.h"

#include <algorithm>
#include <cmath>

#include "vehicle_physics/propulsion.h"
#include "vehicle_physics/vehicle_tuning.h"

namespace nr {

namespace {
constexpr float kRadPerSToRpm = 60.f / (2.f * 3.14159265f);
}

void DriveForce::configure(const VehicleTuning& t) {
    idleRpm_ = t.idleRpm;
    maxRpm_ = t.maxRpm;
    launchRpm_ = std::clamp(t.launchRpm, t.idleRpm, t.maxRpm);
    efficiency_ = t.drivetrainEfficiency;
    wheelRadius_ = t.wheelRadius > 0.f ? t.wheelRadius : 0.34f;
    engineBrakeTorque_ = t.engineBrakeTorqueNm;
    inertiaRate_ = t.engineInertiaRevPerS;
    rpm_ = idleRpm_;
}

void DriveForce::step(const DriveInput& in, Propulsion* propulsion, float dt) {
    const float pedal = std::clamp(in.throttle, 0.f, 1.f);
    wheelRpm_ = std::abs(in.wheelRevPerS * in.totalRatio) * kRadPerSToRpm;
    engaged_ = in.totalRatio != 0.f && !in.shifting && in.grounded;

    if (engaged_) {
        // The clutch slips below the launch speed, so a car at rest pulls away
        // with the engine held up there rather than stalling at idle.
        const float floor = idleRpm_ + pedal * (launchRpm_ - idleRpm_);
        rpm_ = std::max(wheelRpm_, floor);
    } else {
        // Declutched: the engine follows the pedal; during a shift it settles on
        // the speed the new gear will ask of it.
        float free = idleRpm_ + pedal * (maxRpm_ - idleRpm_);
        if (in.shifting && in.totalRatio != 0.f && in.grounded)
            free = std::max(idleRpm_, wheelRpm_);
        rpm_ += (free - rpm_) * std::min(1.f, inertiaRate_ * dt);
    }
    rpm_ = std::clamp(rpm_, 0.f, maxRpm_ * 1.1f);

    float torque = propulsion ? propulsion->torqueNm(rpm_, pedal, dt) : 0.f;
    if (!std::isfinite(torque)) torque = 0.f;
    if (rpm_ >= maxRpm_ && torque > 0.f) torque = 0.f;  // rev limiter
    engineTorque_ = torque;

    force_ = engaged_ ? torque * in.totalRatio * efficiency_ / wheelRadius_ : 0.f;
    engineBrake_ = (engaged_ && pedal < 0.05f)
                       ? engineBrakeTorque_ * std::abs(in.totalRatio) / wheelRadius_
                       : 0.f;
}

}  // namespace nr
