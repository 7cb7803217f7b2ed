// glm <-> Bullet conversions for the vehicle package.
#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace nr::vehicle_internal {

inline btVector3 toBt(glm::vec3 v) { return btVector3(v.x, v.y, v.z); }
// The casts also cover Bullet builds whose scalar is double.
inline glm::vec3 toGlm(const btVector3& v) { return glm::vec3(float(v.x()), float(v.y()), float(v.z())); }
// glm's constructor takes w first, while Bullet's own order is x, y, z, w; a mix-up would compile
// and rotate wrongly.
inline glm::quat toGlm(const btQuaternion& q) { return glm::quat(float(q.w()), float(q.x()), float(q.y()), float(q.z())); }

}  // namespace nr::vehicle_internal
