// Four-ray path avoidance: every physics step it probes ahead, behind, right
// and left along the object's own axes, nudges the object sideways (front and
// back rays) or lengthwise (side rays) away from whatever is close, and keeps
// nudging for `lastStepTimer` seconds after a ray clears. While any ray is
// flagged it holds the waypoint mover on the same object; when all clear it
// lets it go and tosses a new coin for the dodge side.
//
// Rays go through the scene's PhysicsWorld (every layer but the ignore-raycast
// one, trigger volumes included) and skip the object's own rigid body; with no
// physics world the avoidance does nothing.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/handle.h"
#include "platform/core/object.h"
#include "waypoint_ai/gizmos.h"

namespace nr {
class PhysicsWorld;
class RigidBody;
}  // namespace nr

namespace nitro {

class SimpleWaypointTween;

class SimplePathAvoidance : public nr::Component {
  public:
    float searchRadius = 2.f;     // ray length and reach of one nudge, units
    float correctionSpeed = 1.f;  // nudge speed, units per second
    float lastStepTimer = 1.f;    // seconds a cleared ray keeps its flag and nudge
    // Height of the probes above the object's origin along its up axis, units.
    // A car's origin sits on the road; probes level with it would graze the
    // road itself on every rise.
    float probeHeight = 0.f;

    // Coin flip for the dodge side and the mover look-up.
    void start() override;
    // CalculateAvoidance, CheckHitPoints, then the clear-down timer.
    void fixedUpdate() override;

    // Probes front, back, right, left in that order, each from the position the
    // nudges before it left, and nudges per ray.
    void CalculateAvoidance();
    // Moves the object toward position + direction × searchRadius by at most
    // correctionSpeed × the physics step.
    void CorrectPosition(glm::vec3 direction);
    // Holds the mover while any ray is flagged; releases it (and redraws the
    // route selection) when all are clear.
    void CheckHitPoints();

    // The object's own axes in world space, the directions of probes and nudges.
    glm::vec3 frontDirection() const;
    glm::vec3 backDirection() const;
    glm::vec3 rightDirection() const;
    glm::vec3 leftDirection() const;

    // Read-only views of the probe state.
    bool frontFlagged() const { return hitFront; }
    bool backFlagged() const { return hitBack; }
    bool rightFlagged() const { return hitRight; }
    bool leftFlagged() const { return hitLeft; }
    bool anyFlagged() const { return hitFront || hitBack || hitLeft || hitRight; }
    float clearDownTimer() const { return timer; }
    bool clearDownRunning() const { return timerActive; }
    nr::Handle<SimpleWaypointTween> mover() const { return tween; }
    // true: dodge left and forward; false: right and backward. Set by the coin
    // flip; scene data or a test may fix it after start.
    bool routeSelection() const { return ABRouteSelection; }
    void setRouteSelection(bool leftAndForward) { ABRouteSelection = leftAndForward; }

    // Four cyan lines of length searchRadius along the probe directions.
    void drawGizmos(Gizmos& out) const;

  private:
    enum class Ray { Front, Back, Right, Left };
    void probe(const nr::PhysicsWorld& world, const nr::RigidBody* own, Ray ray,
               glm::vec3 direction, bool& flag);
    // The scene's physics world, looked up until there is one (systems stay).
    nr::PhysicsWorld* world() const;
    glm::vec3 nudgeDirection(Ray ray) const;
    bool drawRoute();

    bool hitFront = false;
    bool hitBack = false;
    bool hitLeft = false;
    bool hitRight = false;
    nr::Handle<SimpleWaypointTween> tween;
    float timer = 0.f;
    bool timerActive = false;
    bool ABRouteSelection = false;
    mutable nr::PhysicsWorld* world_ = nullptr;
};

}  // namespace nitro
