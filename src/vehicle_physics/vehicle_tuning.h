// Car tuning: every number that makes one car drive the way it does, with its
// default in one place. The game's car data (JSON) maps onto these fields one
// to one; buildVehicle() turns a tuning into a drivable object.
//
// The car's own frame: +X right, +Y up, +Z forward, origin on the ground
// between the wheels when the suspension is at rest.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace nr {

// One wheel of the car.
struct WheelTuning {
    std::string name;        // object name of the wheel ("wheel_fl")
    glm::vec3 mount{0.f};    // m, car frame: top of the suspension travel
    bool steers = false;     // turned by the steering input
    bool driven = false;     // receives engine torque
    bool handbrake = false;  // held by the emergency brake (and loses grip)
};

enum class TransmissionKind { Stepped = 0, Continuous = 1 };

struct VehicleTuning {
    // ---- body ----
    float massKg = 1300.f;                    // kg, > 0
    glm::vec3 chassisSize{1.8f, 0.9f, 4.3f};  // m, collision box width, height, length
    glm::vec3 chassisCenter{0.f, 0.8f, 0.f};  // m, car frame, centre of the collision box
    glm::vec3 centerOfMass{0.f, 0.45f, 0.f};  // m, car frame; low keeps the car on its wheels
    float angularDamping = 0.05f;             // 0..1, Bullet angular damping of the body
    float linearDamping = 0.f;                // 0..1, Bullet linear damping (drag is below)

    // ---- wheels and suspension ----
    std::vector<WheelTuning> wheels =
        defaultWheels(1.6f, 2.6f, 0.64f);  // default: four, rear-wheel drive
    float wheelRadius = 0.34f;             // m
    float suspensionRestLength = 0.30f;    // m, spring length with no load
    float suspensionStiffness = 30.f;      // N/m per kg of car (static sag = g / (wheels × this))
    float suspensionCompressionDamping = 2.4f;  // N·s/m per kg, while the spring shortens
    float suspensionRelaxationDamping = 3.3f;   // N·s/m per kg, while it lengthens
    float maxSuspensionForceN = 0.f;            // N per wheel; 0 = 2 × car weight
    float rollInfluence = 0.1f;                 // 0..1, how much tyre side force rolls the body
    float frontGrip = 1.6f;                     // tyre friction coefficient, front wheels
    float rearGrip = 1.6f;                      // tyre friction coefficient, rear wheels
    float handbrakeGripFactor =
        0.35f;                       // 0..1, grip left on handbrake wheels at full emergency brake
    float maxSteerDeg = 35.f;        // degrees, wheel angle at full steering input
    float steerRateDegPerS = 220.f;  // degrees per second the wheels turn towards the input

    // ---- engine (the torque itself comes from the car's propulsion) ----
    float idleRpm = 900.f;      // rpm
    float maxRpm = 7000.f;      // rpm, torque is cut above it
    float launchRpm = 3000.f;   // rpm the clutch lets the engine hold at full throttle from rest
    float maxTorqueNm = 420.f;  // N·m, peak of the torque curve
    // Torque curve as (rpm, share of maxTorqueNm) points, rpm ascending.
    std::vector<glm::vec2> torqueCurve{{0.f, 0.55f},  {1000.f, 0.7f},  {3000.f, 0.95f},
                                       {4500.f, 1.f}, {6000.f, 0.92f}, {7000.f, 0.75f}};
    float engineBrakeTorqueNm = 60.f;  // N·m at the crank with the throttle closed
    float engineInertiaRevPerS = 8.f;  // 1/s, how fast a free-revving engine follows the throttle

    // ---- transmission ----
    TransmissionKind transmission = TransmissionKind::Stepped;
    // Gear ratios, index 0 reverse, 1 neutral (0), 2.. forward gears; all positive.
    std::vector<float> gearRatios{3.3f, 0.f, 3.4f, 2.3f, 1.7f, 1.3f, 1.05f};
    float finalDrive = 3.7f;            // ratio after the gearbox
    float drivetrainEfficiency = 0.9f;  // 0..1, share of engine torque that reaches the wheels
    float shiftDelayS = 0.25f;          // s, torque is cut while a shift is under way
    float upshiftRpm = 0.f;             // rpm; 0 = 0.88 × maxRpm
    float downshiftRpm = 0.f;           // rpm; 0 = 0.45 × maxRpm
    bool autoShift = true;              // the gearbox shifts by itself
    float cvtMinRatio = 0.55f;          // continuous transmission, highest gear (overdrive)
    float cvtMaxRatio = 3.4f;           // continuous transmission, lowest gear
    float cvtReverseRatio = 3.3f;       // continuous transmission, reverse
    float cvtTargetRpm =
        0.f;  // rpm the continuous transmission holds under full throttle; 0 = 0.75 × maxRpm

    // ---- brakes and resistance ----
    float brakeTorqueNm = 1600.f;      // N·m per wheel at full brake
    float handbrakeTorqueNm = 2500.f;  // N·m per handbrake wheel at full emergency brake
    float rollingResistanceN = 180.f;  // N, whole car, while no pedal is pressed
    float dragCoefficient = 0.42f;     // N per (m/s)², air drag of the whole car
    float topSpeedMs = 62.f;           // m/s, top speed hint: drive fades out just above it

    // ---- impacts ----
    float damageImpulseNs =
        8000.f;  // N·s, contact impulse of a damaging impact (about a 5 m/s hit)
    float minTimeBetweenImpactsS = 0.75f;  // s of game time between two damaging impacts
    float crashImpulseNs = 8000.f;         // N·s, impulse that sets the crashing flag
    float crashTimeS = 0.6f;               // s the crashing flag stays set after a hard impact

    // Torque curve value at rpm, N·m (linear between points, flat beyond the ends).
    float torqueAt(float rpm) const;
    float resolvedUpshiftRpm() const { return upshiftRpm > 0.f ? upshiftRpm : 0.88f * maxRpm; }
    float resolvedDownshiftRpm() const {
        return downshiftRpm > 0.f ? downshiftRpm : 0.45f * maxRpm;
    }
    float resolvedCvtTargetRpm() const {
        return cvtTargetRpm > 0.f ? cvtTargetRpm : 0.75f * maxRpm;
    }
    float resolvedMaxSuspensionForceN() const;
    // Front axle z minus rear axle z, m (2.6 when the wheels say nothing).
    float wheelbaseM() const;

    // Plain-language problems with the values ("massKg must be above 0, got -3"); empty
    // when the tuning is usable. The car data loader reports these with the file name.
    std::vector<std::string> problems() const;
    // This tuning with every field that problems() objects to put back to its
    // default.
    VehicleTuning sanitized() const;

    // Four wheels: track width, wheelbase and mount height in metres, rear-wheel drive,
    // front steering, handbrake on the rear.
    static std::vector<WheelTuning> defaultWheels(float trackM, float wheelbaseM,
                                                  float mountHeightM);
};

}  // namespace nr
