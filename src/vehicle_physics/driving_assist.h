// Driving assist: gentler steering at speed, yaw and roll stability on the
// ground. Switched on and off with the component's enabled flag; the car's
// VehicleRoot applies it while it is enabled.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

class DrivingAssist : public Component {
  public:
    float halfSteerSpeedMs = 40.f;  // m/s at which the steering limit has dropped by half
    float minSteerShare = 0.3f;     // least share of full lock kept at any speed
    float yawStability = 2.f;       // 1/s, pulls the yaw rate towards what the steering asks
    float rollDamping = 3.f;        // 1/s, damps body roll while the wheels are down

    // Share of the full steering angle allowed at speedMs.
    float steerShare(float speedMs) const;
    // Angular acceleration in the car's axes (rad/s²); desiredYawRate from the
    // steering geometry.
    glm::vec3 angularAcceleration(const glm::vec3& localAngularVelocity, float desiredYawRate,
                                  bool grounded, bool handbrake) const;
};

}  // namespace nr
