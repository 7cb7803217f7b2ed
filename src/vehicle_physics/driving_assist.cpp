/*
 * Derives a steering limit and a stabilising angular acceleration from the arguments and tuning
 * fields alone, keeping no state between calls.
 */
#include "vehicle_physics/driving_assist.h"

#include <algorithm>
#include <cmath>

namespace nr {

float DrivingAssist::steerShare(float speedMs) const {
    const float v = std::max(0.f, std::abs(speedMs));
    // With the defaults, 40 m/s gives 0.5 and the 0.3 floor takes over near 93 m/s.
    const float share = halfSteerSpeedMs > 0.f ? 1.f / (1.f + v / halfSteerSpeedMs) : 1.f;
    return std::clamp(share, minSteerShare, 1.f);
}

glm::vec3 DrivingAssist::angularAcceleration(const glm::vec3& w, float desiredYawRate,
                                             bool grounded, bool handbrake) const {
    glm::vec3 a{0.f};
    if (!grounded) return a;
    if (!handbrake) a.y -= yawStability * (w.y - desiredYawRate);
    a.z -= rollDamping * w.z;
    return a;
}

}  // namespace nr
