// The waypoint mover: moves its object by setting the position every frame, no
// physics, either back and forth between the starting point and one fixed
// destination or around a loop of waypoints that ends at the starting point.
// It eases into each destination (along a line or an arc) or travels at a
// constant speed. SimplePathAvoidance on the same object holds it through
// `isActive` while something is close.
//
// AINode is the node record of a node-following driver: next and previous
// node and whether to brake there.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/object.h"
#include "waypoint_ai/gizmos.h"

namespace nitro {

class SimpleWaypointTween : public nr::Component {
  public:
    // Within this distance (engine length units) a destination counts as reached.
    static constexpr float kArrivalDistance = 0.1f;
    // With the damper off the object travels this many units per second per
    // unit of `speed`.
    static constexpr float kConstantSpeedFactor = 10.f;

    bool isActive = true;  // the mover runs; the path avoidance clears and sets it
    float speed = 1.f;  // damper: share of the remaining way per second; else 10 × speed units/s
    int fixedOrWaypoint =
        0;  // 0 fixed destination and back, 1 waypoint loop; other values choose nothing
    bool useArcs = false;      // with the damper: arc about the world origin instead of a line
    bool damperActive = true;  // ease into the destination instead of a constant speed
    glm::vec3 fixedDestination{0.f};  // the fixed destination as an offset from the start
    std::vector<nr::Handle<nr::Object>> waypoints =
        std::vector<nr::Handle<nr::Object>>(1);  // travel order; one empty slot to begin with
    nr::Handle<nr::Object>
        fixedDestinationOverride;  // when set, its position is the fixed destination

    // Takes the starting position and the fixed destination in world space.
    void start() override;
    // One frame of travel while isActive.
    void update() override;

    // The point the object is moving to.
    glm::vec3 GetCurrentWaypoint() const { return currentDestination; }

    // Where the object was at initialisation, the fixed destination in world
    // space and the index of the waypoint being approached (read-only views).
    glm::vec3 startPosition() const { return startingPosition; }
    glm::vec3 fixedDestinationWorld() const { return finalFixedPosition; }
    int waypointIndex() const { return currentWaypoint; }

    // Cyan sphere at the object; red spheres at the fixed destination or each
    // waypoint, with red lines along the route.
    void drawGizmos(Gizmos& out) const;

  private:
    // Picks the destination for this frame; false when the waypoint loop is
    // missing a waypoint it needs, which holds the mover where it is.
    bool chooseDestination(glm::vec3 p);
    glm::vec3 step(glm::vec3 p, float dt) const;
    void reportMissingWaypoint(int index);

    glm::vec3 startingPosition{0.f};
    glm::vec3 finalFixedPosition{0.f};
    glm::vec3 currentDestination{0.f};
    int currentWaypoint = 0;
    int reportedMissing_ = -2;  // the slot last reported as missing (reported once)
};

// Interpolates two position vectors taken from the world origin: the direction
// turns from a's toward b's by the share t of the angle between them, and the
// length moves linearly from |a| to |b|. t is clamped to 0..1.
glm::vec3 slerpPositions(glm::vec3 a, glm::vec3 b, float t);
// Moves `current` straight toward `target` by at most maxDelta (>= 0), stopping
// exactly on it.
glm::vec3 moveTowards(glm::vec3 current, glm::vec3 target, float maxDelta);

struct NodeSetting {
    bool brakeing = false;  // the driver brakes at this node
};

class AINode : public nr::Component {
  public:
    nr::Handle<nr::Object> nextNode;
    nr::Handle<nr::Object> previousNode;
    NodeSetting nodeSetting;
    glm::vec4 GizmosColor{1.f, 1.f, 1.f, 1.f};

    // A solid sphere of radius 1 at the node, red when braking, else GizmosColor.
    void drawGizmos(Gizmos& out) const;
};

}  // namespace nitro
