/*
 * Moves an object by writing its position once a frame. start() fixes both ends of the fixed
 * route; update() then has chooseDestination() settle the target and step() work out the new
 * position. The target stays in currentDestination between frames and changes only when the object
 * is within kArrivalDistance of the start, the fixed destination or the current waypoint.
 */
#include "waypoint_ai/simple_waypoint_tween.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/log.h"
#include "platform/core/time.h"

namespace nitro {

namespace {

constexpr float kTiny = 1e-6f;

// Some unit vector perpendicular to the unit vector n.
glm::vec3 anyPerpendicular(glm::vec3 n) {
    // A helper almost parallel to n would give a cross product near zero, which cannot be
    // normalised, so the y axis takes over once |n.x| reaches 0.9.
    const glm::vec3 helper =
        std::abs(n.x) < 0.9f ? glm::vec3(1.f, 0.f, 0.f) : glm::vec3(0.f, 1.f, 0.f);
    return glm::normalize(glm::cross(n, helper));
}

}  // namespace

glm::vec3 slerpPositions(glm::vec3 a, glm::vec3 b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    const float lenA = glm::length(a);
    const float lenB = glm::length(b);
    // A vector of almost no length has no direction to turn from, so the points are mixed linearly
    // instead.
    if (lenA < kTiny || lenB < kTiny) return glm::mix(a, b, t);
    const glm::vec3 dirA = a / lenA;
    const glm::vec3 dirB = b / lenB;
    const float cosAngle = glm::dot(dirA, dirB);
    // Nearly equal directions leave no usable rotation axis, and a straight mix differs hardly at
    // all from the arc.
    if (cosAngle > 1.f - kTiny) return glm::mix(a, b, t);
    // Lengths 2 and 4 at t = 0.25 give 2.5, whatever the angle between the vectors.
    const float length = lenA + (lenB - lenA) * t;
    glm::vec3 axis;
    float angle;
    if (cosAngle < -1.f + kTiny) {
        // Opposite directions: any great circle will do.
        axis = anyPerpendicular(dirA);
        angle = glm::pi<float>();
    } else {
        axis = glm::normalize(glm::cross(dirA, dirB));
        angle = std::acos(std::clamp(cosAngle, -1.f, 1.f));
    }
    const glm::quat turn = glm::angleAxis(angle * t, axis);
    return (turn * dirA) * length;
}

glm::vec3 moveTowards(glm::vec3 current, glm::vec3 target, float maxDelta) {
    const glm::vec3 to = target - current;
    const float dist = glm::length(to);
    if (dist <= maxDelta || dist == 0.f) return target;
    // The negated test also catches NaN, so a NaN, zero or negative maxDelta leaves the position
    // unchanged.
    if (!(maxDelta > 0.f)) return current;
    return current + to * (maxDelta / dist);
}

void SimpleWaypointTween::start() {
    startingPosition = object().position();
    if (nr::Object* o = fixedDestinationOverride.get())
        finalFixedPosition = o->position();
    else
        finalFixedPosition = fixedDestination + startingPosition;
}

void SimpleWaypointTween::update() {
    if (!isActive) return;
    const glm::vec3 p = object().position();
    if (!chooseDestination(p)) return;
    object().setPosition(step(p, time().deltaTime()));
}

bool SimpleWaypointTween::chooseDestination(glm::vec3 p) {
    if (fixedOrWaypoint == 0) {
        // Between the two ends neither test matches and the earlier destination stands. The object
        // begins on startingPosition, so the second test normally sets the first destination.
        if (glm::distance(p, finalFixedPosition) < kArrivalDistance)
            currentDestination = startingPosition;
        else if (glm::distance(p, startingPosition) < kArrivalDistance)
            currentDestination = finalFixedPosition;
        return true;
    }
    if (fixedOrWaypoint != 1) return true;  // no destination is chosen in other modes

    const auto waypointAt = [this](int i) -> nr::Object* {
        if (i < 0 || i >= static_cast<int>(waypoints.size())) return nullptr;
        return waypoints[static_cast<std::size_t>(i)].get();
    };
    nr::Object* target = waypointAt(currentWaypoint);
    if (!target) {
        reportMissingWaypoint(currentWaypoint);
        return false;
    }
    if (glm::distance(p, target->position()) < kArrivalDistance) {
        ++currentWaypoint;
        if (currentWaypoint < static_cast<int>(waypoints.size())) {
            nr::Object* next = waypointAt(currentWaypoint);
            if (!next) {
                reportMissingWaypoint(currentWaypoint);
                return false;
            }
            currentDestination = next->position();
        } else {
            // After the last waypoint the route returns to the start; arriving there, the distance
            // test below aims the object at waypoint 0 again.
            currentDestination = startingPosition;
            currentWaypoint = 0;
        }
    } else if (glm::distance(p, startingPosition) < kArrivalDistance) {
        currentDestination = target->position();
    }
    return true;
}

glm::vec3 SimpleWaypointTween::step(glm::vec3 p, float dt) const {
    const float t = speed * dt;
    // With speed 1 and dt 0.02 this allows 10 × 0.02 = 0.2 units, while the damped branches below
    // cover 2 % of what remains, so their steps shrink on approach.
    if (!damperActive) return moveTowards(p, currentDestination, kConstantSpeedFactor * t);
    if (useArcs) return slerpPositions(p, currentDestination, t);
    return glm::mix(p, currentDestination, std::clamp(t, 0.f, 1.f));
}

void SimpleWaypointTween::reportMissingWaypoint(int index) {
    // A held mover gets here again on the next frame; remembering the slot keeps the log to one
    // warning until a different slot is reported.
    if (reportedMissing_ == index) return;
    reportedMissing_ = index;
    nr::logWarn("SimpleWaypointTween on '" + object().path() + "': waypoint " +
                std::to_string(index) + " of " + std::to_string(waypoints.size()) +
                " is not set, so the mover holds still; fill every slot of waypoints");
}

void SimpleWaypointTween::drawGizmos(Gizmos& out) const {
    const glm::vec3 p = object().position();
    out.spheres.push_back({p, 1.f, kGizmoCyan, true});
    if (fixedOrWaypoint == 0) {
        const nr::Object* o = fixedDestinationOverride.get();
        // Before initialisation the offset is read from where the object stands.
        const glm::vec3 dest =
            o ? o->position() : (started() ? finalFixedPosition : p + fixedDestination);
        out.spheres.push_back({dest, 1.f, kGizmoRed, true});
        out.lines.push_back({p, dest, kGizmoRed});
        return;
    }
    glm::vec3 prev = p;
    bool any = false;
    for (const auto& w : waypoints) {
        const nr::Object* o = w.get();
        if (!o) continue;
        const glm::vec3 wp = o->position();
        out.spheres.push_back({wp, 1.f, kGizmoRed, true});
        out.lines.push_back({prev, wp, kGizmoRed});
        prev = wp;
        any = true;
    }
    // The loop is closed at the object's present position, where the first line began, not at
    // startingPosition.
    if (any) out.lines.push_back({prev, p, kGizmoRed});
}

void AINode::drawGizmos(Gizmos& out) const {
    out.spheres.push_back(
        {object().position(), 1.f, nodeSetting.brakeing ? kGizmoRed : GizmosColor, false});
}

}  // namespace nitro
