// Flip control: how the car turns in the air, and what keeps it the right way
// up. Vectors are in the car's axes as angular acceleration: x pitch (the
// accelerator minus the brake; + pitches the nose down), y yaw (the steering;
// + turns right), z roll (the steering; + rolls left).
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

class VehicleRoot;

struct FlipInput {
    float pitch = 0.f;                      // -1..1 (accelerator − brake)
    float steer = 0.f;                      // -1..1
    glm::vec3 localAngularVelocity{0.f};    // rad/s, car frame
    glm::vec3 localWorldUp{0.f, 1.f, 0.f};  // world up seen from the car (unit)
    bool airborne = false;                  // no wheel on the ground
    bool resting = false;                   // no wheel on the ground and nearly still for a while
};

class FlipControl : public Component {
  public:
    glm::vec3 flipPower{0.f};  // rad/s² per unit of input while airborne
    glm::vec3 rotationCorrection{
        0.f};               // x, z: 1/s² pull towards upright in the air; y: 1/s yaw-rate damping
    bool stopFlip = false;  // damp tumbling with no input, right a car left on its side or roof
    float maxFlipRateRadPerS = 6.f;  // input torque stops above this spin
    float stopFlipDamping = 3.f;     // 1/s
    float rightingAccel = 12.f;      // rad/s², for a car resting on its side or roof
    float restTimeS = 1.2f;          // s nearly still with no wheel down before righting

    // Angular acceleration in the car's axes for this step (rad/s²).
    glm::vec3 angularAcceleration(const FlipInput& in) const;

  private:
    friend class VehicleRoot;
    float restTimer_ = 0.f;
};

}  // namespace nr
