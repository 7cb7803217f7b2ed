// The engine's few math constants and small helpers, defined once: pi, the
// gravity of the physics world, finiteness checks, and the conversions between
// glm (what the engine and the game speak) and Bullet (what the physics world
// speaks). Bullet's scalar is single precision here, so a conversion is exact.
#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace nr {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr double kPiD = 3.14159265358979323846;
inline constexpr float kTwoPi = 2.f * kPi;
inline constexpr double kTwoPiD = 2.0 * kPiD;

// m/s², the pull of the physics world, pointing down -Y.
inline constexpr float kGravityMs2 = 9.81f;

inline bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

inline btVector3 toBt(glm::vec3 v) {
    return btVector3(v.x, v.y, v.z);
}
inline btQuaternion toBt(glm::quat q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline btTransform toBt(glm::vec3 position, glm::quat rotation) {
    return btTransform(toBt(rotation), toBt(position));
}
inline glm::vec3 toGlm(const btVector3& v) {
    return glm::vec3(float(v.x()), float(v.y()), float(v.z()));
}
// Not normalised: Bullet's own rotations are unit length up to its rounding.
inline glm::quat toGlm(const btQuaternion& q) {
    return glm::quat(float(q.w()), float(q.x()), float(q.y()), float(q.z()));
}

// Share of the way to close in dt at a rate (1/s): the same at any frame rate.
inline float approach(float rate, float dt) {
    return rate > 0.f ? 1.f - std::exp(-rate * dt) : 1.f;
}

// An angle in radians brought into [-pi, pi).
inline float wrapPi(float a) {
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0.f) a += kTwoPi;
    return a - kPi;
}

// Yaw of a direction about +Y, 0 along +Z, positive towards +X.
inline float yawOf(glm::vec3 dir) {
    return std::atan2(dir.x, dir.z);
}

inline glm::vec3 dirOfYaw(float yaw) {
    return {std::sin(yaw), 0.f, std::cos(yaw)};
}

}  // namespace nr
