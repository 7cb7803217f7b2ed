#include "vehicle_physics/flip_control.h"

#include <algorithm>
#include <cmath>

namespace nr {

glm::vec3 FlipControl::angularAcceleration(const FlipInput& in) const {
    glm::vec3 a{0.f};
    const glm::vec3 w = in.localAngularVelocity;
    if (in.airborne) {
        const glm::vec3 input{in.pitch, in.steer, in.steer};
        for (int i = 0; i < 3; ++i) {
            const float want = flipPower[i] * input[i];
            // No more push once spinning fast that way.
            if (want * w[i] > 0.f && std::abs(w[i]) > maxFlipRateRadPerS) continue;
            a[i] += want;
        }
        // Pull the car's up towards the world's up: the axis that turns one into
        // the other, seen from the car, with damping so it settles.
        const glm::vec3 err = glm::cross(glm::vec3(0.f, 1.f, 0.f), in.localWorldUp);
        if (rotationCorrection.x > 0.f)
            a.x += rotationCorrection.x * err.x - 2.f * std::sqrt(rotationCorrection.x) * w.x;
        if (rotationCorrection.z > 0.f)
            a.z += rotationCorrection.z * err.z - 2.f * std::sqrt(rotationCorrection.z) * w.z;
        if (rotationCorrection.y > 0.f) a.y -= rotationCorrection.y * w.y;
        if (stopFlip) {
            if (std::abs(in.pitch) < 0.1f) a.x -= stopFlipDamping * w.x;
            if (std::abs(in.steer) < 0.1f) {
                a.y -= stopFlipDamping * w.y;
                a.z -= stopFlipDamping * w.z;
            }
        }
    }
    if (stopFlip && in.resting) {
        // On its side or roof: roll (or pitch) it back towards upright.
        glm::vec3 err = glm::cross(glm::vec3(0.f, 1.f, 0.f), in.localWorldUp);
        if (glm::length(err) < 1e-3f) err = {0.f, 0.f, 1.f};  // upside down exactly: pick roll
        a += glm::normalize(err) * rightingAccel;
    }
    return a;
}

}  // namespace nr
