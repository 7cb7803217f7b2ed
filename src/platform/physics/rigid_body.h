// RigidBody: a simulated body. Its shape is made of the colliders on its
// object and on child objects up to the next body down the hierarchy, placed
// by their transforms relative to the body's object.
//
// Without a PhysicsWorld in the engine the component only keeps its settings.
// The body is in the world while the component is enabled and its object is
// active; a body taken out and put back keeps its pose and velocity.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/physics/internal/physics_link.h"

class btRigidBody;
class btCollisionShape;

namespace nr {

class PhysicsWorld;
class Collider;

class RigidBody : public Component {
  public:
    RigidBody();
    explicit RigidBody(float massKg);
    ~RigidBody() override;

    // Kilograms, > 0 (smaller values are raised to 0.001). Default 1.
    float mass() const { return mass_; }
    void setMass(float kg);

    // A kinematic body is moved only by code (its object's transform or
    // teleport) and holds still where it is otherwise; switching either way
    // zeroes its velocity. May change at any time.
    bool isKinematic() const { return kinematic_; }
    void setKinematic(bool kinematic);

    // World-space linear velocity of the centre of mass (m/s) and angular
    // velocity (rad/s). Writes are ignored while kinematic.
    glm::vec3 velocity() const;
    void setVelocity(glm::vec3 v);
    glm::vec3 angularVelocity() const;
    void setAngularVelocity(glm::vec3 w);
    // Velocity of a world point fixed to the body.
    glm::vec3 pointVelocity(glm::vec3 worldPoint) const;

    // Forces (N) and torques (N·m) act during the next physics step only;
    // impulses (N·s) change the velocity at once. World space. Ignored while
    // the body is kinematic or out of the world.
    void addForce(glm::vec3 force);
    void addForceAtPosition(glm::vec3 force, glm::vec3 worldPoint);
    void addTorque(glm::vec3 torque);
    void addImpulse(glm::vec3 impulse);

    // Centre of mass in the object's local frame (metres, unscaled). Default:
    // the object's origin.
    glm::vec3 centerOfMassOffset() const { return centerOfMass_; }
    void setCenterOfMassOffset(glm::vec3 local);
    glm::vec3 worldCenterOfMass() const;

    // Drag coefficients (1/s, >= 0): each step the velocity is multiplied by
    // 1 / (1 + drag * dt). Defaults: linear 0, angular 0.05.
    void setDamping(float linear, float angular);
    float linearDamping() const { return linearDrag_; }
    float angularDamping() const { return angularDrag_; }

    // Moves the body and its object at once, keeping the velocity; rays see the
    // new place straight away.
    void teleport(glm::vec3 position, glm::quat rotation);

    // Resting bodies fall asleep and cost nothing until something touches them.
    bool isSleeping() const;
    void wakeUp();
    // False keeps the body awake (a car that must answer its controls at once).
    // Setting DISABLE_DEACTIVATION on the Bullet body directly counts as false.
    bool canSleep() const { return canSleep_; }
    void setCanSleep(bool canSleep);

    // True while the body takes part in the simulation.
    bool inWorld() const { return inBullet_; }

    // The Bullet body once the body has been in the world (null before, and
    // always null without a PhysicsWorld). The same pointer for the life of the
    // component, also while it is out of the world.
    btRigidBody* bulletBody();

    void awake() override;
    void onEnable() override;
    void onDisable() override;

  private:
    friend class PhysicsWorld;
    void attachToWorld();
    void applyDamping(float dt);
    void applyActivation();
    void noteOutsideHold();
    glm::vec3 localInertia() const;  // of the current shape for mass_

    PhysicsWorld* world_ = nullptr;
    physics_internal::PhysicsLink link_;
    float mass_ = 1.f;
    bool kinematic_ = false;
    bool canSleep_ = true;
    glm::vec3 centerOfMass_{0.f};
    float linearDrag_ = 0.f;
    float angularDrag_ = 0.05f;
    glm::vec3 pendingVelocity_{0.f}, pendingAngular_{0.f};  // before the body exists

    // World side.
    std::unique_ptr<btRigidBody> body_;
    std::unique_ptr<btCollisionShape> shape_;  // the compound, or the single child
    std::vector<std::unique_ptr<btCollisionShape>> childShapes_;
    std::vector<Collider*> children_;  // collider of each compound child, in order
    bool want_ = false;
    bool inBullet_ = false;
    bool shapeDirty_ = true;
    bool cycled_ = false;  // disabled since the last sync: leave and re-enter
    float dampingDt_ = -1.f;
    glm::vec3 syncedPosition_{0.f};
    glm::quat syncedRotation_{1.f, 0.f, 0.f, 0.f};
    // Before the last step, for the relative velocity of contacts.
    glm::vec3 preLinear_{0.f}, preAngular_{0.f}, preCom_{0.f};
};

}  // namespace nr
