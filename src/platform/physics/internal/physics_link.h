// What a Bullet collision object points back to (the glm <-> Bullet conversions
// are in platform/core/math.h). Not for use outside src/platform/physics.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace nr {

class RigidBody;
class Collider;

namespace physics_internal {

// Stored in every collision object we put in the Bullet world (user pointer),
// marked by kLinkTag in its user index so foreign objects are told apart.
// A body's object has body set and collider null; a collider that stands on
// its own (static, trigger or mesh) has collider set and body = the rigid body
// it moves with, if any.
struct PhysicsLink {
    std::uint64_t seq = 0;  // creation order in the world, shared by bodies and colliders
    RigidBody* body = nullptr;
    Collider* collider = nullptr;
    // A mesh collider under a rigid body stays static but never collides with
    // the body whose object carries it.
    const RigidBody* host = nullptr;
};

constexpr int kLinkTag = 0x4e52;  // user index of our collision objects

}  // namespace physics_internal
}  // namespace nr
