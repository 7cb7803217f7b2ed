#include "waypoint_ai/path_avoidance.h"

#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "waypoint_ai/simple_waypoint_tween.h"

namespace nitro {

// The probes and nudges use the object's own axes once. Applying the object's
// rotation to its already rotated axes would aim every ray at twice the yaw,
// so a turned car would probe beside the track instead of ahead.
glm::vec3 SimplePathAvoidance::frontDirection() const {
    return object().forward();
}
glm::vec3 SimplePathAvoidance::backDirection() const {
    return -object().forward();
}
glm::vec3 SimplePathAvoidance::rightDirection() const {
    return object().right();
}
glm::vec3 SimplePathAvoidance::leftDirection() const {
    return -object().right();
}

bool SimplePathAvoidance::drawRoute() {
    return random().range(0, 10) > 4;
}

void SimplePathAvoidance::start() {
    ABRouteSelection = drawRoute();
    tween = nr::Handle<SimpleWaypointTween>(component<SimpleWaypointTween>());
}

nr::PhysicsWorld* SimplePathAvoidance::world() const {
    if (!world_) world_ = engine().system<nr::PhysicsWorld>();
    return world_;
}

void SimplePathAvoidance::fixedUpdate() {
    if (!world()) return;
    CalculateAvoidance();
    CheckHitPoints();
    if (timerActive)
        timer += time().fixedDeltaTime();
    else
        timer = 0.f;
}

void SimplePathAvoidance::CalculateAvoidance() {
    const nr::PhysicsWorld* w = world();
    if (!w) return;
    // The car's own body is where the rays start, not an obstacle.
    const nr::RigidBody* own = object().componentInParent<nr::RigidBody>();
    probe(*w, own, Ray::Front, frontDirection(), hitFront);
    probe(*w, own, Ray::Back, backDirection(), hitBack);
    probe(*w, own, Ray::Right, rightDirection(), hitRight);
    probe(*w, own, Ray::Left, leftDirection(), hitLeft);
}

void SimplePathAvoidance::probe(const nr::PhysicsWorld& world, const nr::RigidBody* own, Ray ray,
                                glm::vec3 direction, bool& flag) {
    const bool hit = world
                         .raycast(object().position() + object().up() * probeHeight, direction,
                                  searchRadius, nr::kDefaultRaycastLayers, true, own)
                         .hit;
    if (hit) {
        CorrectPosition(nudgeDirection(ray));
        flag = true;
    } else if (flag) {
        timerActive = true;
        if (timer >= lastStepTimer) {
            flag = false;
            timerActive = false;
        }
        CorrectPosition(nudgeDirection(ray));
    }
}

// Front and back rays dodge sideways, side rays lengthwise; the route selection
// picks the preferred side unless that side is flagged itself.
glm::vec3 SimplePathAvoidance::nudgeDirection(Ray ray) const {
    if (ray == Ray::Front || ray == Ray::Back) {
        if (ABRouteSelection) return hitLeft ? rightDirection() : leftDirection();
        return hitRight ? leftDirection() : rightDirection();
    }
    if (ABRouteSelection) return hitFront ? backDirection() : frontDirection();
    return hitBack ? frontDirection() : backDirection();
}

void SimplePathAvoidance::CorrectPosition(glm::vec3 direction) {
    const glm::vec3 p = object().position();
    const glm::vec3 target = p + direction * searchRadius;
    object().setPosition(moveTowards(p, target, correctionSpeed * time().fixedDeltaTime()));
}

void SimplePathAvoidance::CheckHitPoints() {
    SimpleWaypointTween* mover = tween.get();
    if (!mover) return;
    if (anyFlagged()) {
        if (mover->isActive) mover->isActive = false;
    } else if (!mover->isActive) {
        mover->isActive = true;
        ABRouteSelection = drawRoute();
    }
}

void SimplePathAvoidance::drawGizmos(Gizmos& out) const {
    const glm::vec3 p = object().position();
    for (glm::vec3 d : {frontDirection(), backDirection(), rightDirection(), leftDirection()})
        out.lines.push_back({p, p + d * searchRadius, kGizmoCyan});
}

}  // namespace nitro
