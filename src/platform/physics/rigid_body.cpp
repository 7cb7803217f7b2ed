// RigidBody: component side. The world builds and places the Bullet body.
#include "platform/physics/rigid_body.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/physics/collider.h"
#include "platform/physics/internal/ray_index.h"
#include "platform/physics/physics_world.h"

namespace nr {

namespace {
constexpr float kMinMass = 0.001f;

// Zero, negative and tiny masses are raised to kMinMass because Bullet takes a mass of 0 to mean a
// static body. So -5 becomes 0.001, while NaN and infinity become 1.
float cleanMass(float kg) {
    return std::isfinite(kg) ? std::max(kg, kMinMass) : 1.f;
}
}  // namespace

RigidBody::RigidBody() {
    link_.body = this;
}

RigidBody::RigidBody(float massKg) : RigidBody() {
    mass_ = cleanMass(massKg);
}

RigidBody::~RigidBody() {
    if (world_) world_->unregisterBody(*this);
}

void RigidBody::attachToWorld() {
    // Registration happens once. While the engine has no PhysicsWorld, world_ stays null and each
    // later call looks again.
    if (!world_) {
        world_ = engine().system<PhysicsWorld>();
        if (world_) world_->registerBody(*this);
    }
    // Repeat calls mark the world too: a re-enabled body is already registered, but the world
    // still has to take it up.
    if (world_) world_->markDirty();
}

void RigidBody::awake() {
    attachToWorld();
}

void RigidBody::onEnable() {
    attachToWorld();
}

void RigidBody::onDisable() {
    // Without this flag, a disable and enable between two syncs would look like no change at all.
    cycled_ = true;
    if (world_) world_->markDirty();
}

btRigidBody* RigidBody::bulletBody() {
    // Covers a call made before awake or onEnable has attached the component.
    if (!world_ && isActiveAndEnabled()) attachToWorld();
    if (world_) world_->sync();
    return body_.get();
}

glm::vec3 RigidBody::localInertia() const {
    // A solid cube of side 1 has m * (1 + 1) / 12 = m / 6 about each axis, so 12 kg gives 2.
    if (children_.empty() || !shape_) return glm::vec3(mass_ / 6.f);  // a unit cube
    btVector3 inertia(0, 0, 0);
    shape_->calculateLocalInertia(mass_, inertia);
    return toGlm(inertia);
}

void RigidBody::setMass(float kg) {
    mass_ = cleanMass(kg);
    // A kinematic body just stores the mass here. Otherwise localInertia reads the new mass_, so
    // that must be set first, and updateInertiaTensor then carries the result into Bullet's
    // world-space tensor.
    if (body_ && !kinematic_) {
        body_->setMassProps(mass_, toBt(localInertia()));
        body_->updateInertiaTensor();
        body_->activate(true);
    }
}

void RigidBody::setKinematic(bool kinematic) {
    if (kinematic_ == kinematic) return;
    kinematic_ = kinematic;
    pendingVelocity_ = pendingAngular_ = glm::vec3(0.f);
    if (!body_ || !world_) return;
    if (inBullet_) {
        // Bullet sorts bodies into static and moving ones when they are added.
        world_->removeBodyFromBullet(*this);
        // The state changes while the body is out of Bullet, so that the re-add sorts it by its
        // new kind.
        world_->applyKinematicState(*this);
        world_->addBodyToBullet(*this);
    } else {
        world_->applyKinematicState(*this);
    }
}

glm::vec3 RigidBody::velocity() const {
    if (kinematic_) return glm::vec3(0.f);
    return body_ ? toGlm(body_->getLinearVelocity()) : pendingVelocity_;
}

void RigidBody::setVelocity(glm::vec3 v) {
    if (kinematic_ || !finite(v)) return;
    if (body_) {
        body_->setLinearVelocity(toBt(v));
        // Bullet does not move a sleeping body, so a non-zero velocity has to wake it. Writing
        // zero leaves a resting body asleep.
        if (v != glm::vec3(0.f)) body_->activate(true);
    } else {
        pendingVelocity_ = v;
    }
}

glm::vec3 RigidBody::angularVelocity() const {
    if (kinematic_) return glm::vec3(0.f);
    return body_ ? toGlm(body_->getAngularVelocity()) : pendingAngular_;
}

void RigidBody::setAngularVelocity(glm::vec3 w) {
    if (kinematic_ || !finite(w)) return;
    if (body_) {
        body_->setAngularVelocity(toBt(w));
        if (w != glm::vec3(0.f)) body_->activate(true);
    } else {
        pendingAngular_ = w;
    }
}

glm::vec3 RigidBody::worldCenterOfMass() const {
    if (body_ && inBullet_) return toGlm(body_->getCenterOfMassPosition());
    return object().position() + object().rotation() * centerOfMass_;
}

glm::vec3 RigidBody::pointVelocity(glm::vec3 worldPoint) const {
    // Spin adds w × r, with r taken from the centre of mass: w = (0, 2, 0) and r = (1, 0, 0) add
    // (0, 0, -2).
    return velocity() + glm::cross(angularVelocity(), worldPoint - worldCenterOfMass());
}

void RigidBody::addForce(glm::vec3 force) {
    // Syncing comes first so that pending changes are settled before inBullet_ is tested. The
    // other force and impulse methods keep the same order.
    if (world_) world_->sync();
    if (!body_ || !inBullet_ || kinematic_ || !finite(force)) return;
    body_->applyCentralForce(toBt(force));
    // Applying a force does not wake a body in Bullet, so this is needed for a sleeping one to
    // respond.
    body_->activate(true);
}

void RigidBody::addForceAtPosition(glm::vec3 force, glm::vec3 worldPoint) {
    if (world_) world_->sync();
    if (!body_ || !inBullet_ || kinematic_ || !finite(force) || !finite(worldPoint)) return;
    // Bullet wants the lever arm from the centre of mass, in world axes. 10 N along +Y applied 2 m
    // out on +X also gives a torque of 20 N·m about +Z.
    body_->applyForce(toBt(force), toBt(worldPoint) - body_->getCenterOfMassPosition());
    body_->activate(true);
}

void RigidBody::addTorque(glm::vec3 torque) {
    if (world_) world_->sync();
    if (!body_ || !inBullet_ || kinematic_ || !finite(torque)) return;
    body_->applyTorque(toBt(torque));
    body_->activate(true);
}

void RigidBody::addImpulse(glm::vec3 impulse) {
    if (world_) world_->sync();
    if (!body_ || !inBullet_ || kinematic_ || !finite(impulse)) return;
    body_->applyCentralImpulse(toBt(impulse));
    body_->activate(true);
}

void RigidBody::setCenterOfMassOffset(glm::vec3 local) {
    if (!finite(local) || local == centerOfMass_) return;
    centerOfMass_ = local;
    // Bullet puts a body's centre of mass at its local origin, so a new offset shifts the shape
    // against the body.
    shapeDirty_ = true;
    if (world_) world_->markDirty();
}

void RigidBody::setDamping(float linear, float angular) {
    linearDrag_ = std::isfinite(linear) ? std::max(linear, 0.f) : 0.f;
    angularDrag_ = std::isfinite(angular) ? std::max(angular, 0.f) : 0.f;
    // No real step length equals -1, so the next applyDamping works the factors out again even if
    // dt is unchanged.
    dampingDt_ = -1.f;
}

void RigidBody::applyDamping(float dt) {
    if (!body_ || dt == dampingDt_) return;
    dampingDt_ = dt;
    // Bullet scales the velocity by (1 - d)^dt each step; pick d so that this
    // equals 1 / (1 + drag * dt) at the current step length.
    auto perSecond = [dt](float drag) {
        if (drag <= 0.f) return 0.f;
        // With drag 1 and dt 0.5, the step should keep 1 / 1.5 = 0.667. Squared, that is 0.444 per
        // second, so d = 0.556, and Bullet's 0.444^0.5 gives 0.667 again.
        const double keep = std::pow(1.0 / (1.0 + double(drag) * dt), 1.0 / dt);
        return static_cast<float>(std::clamp(1.0 - keep, 0.0, 1.0));
    };
    body_->setDamping(perSecond(linearDrag_), perSecond(angularDrag_));
}

void RigidBody::teleport(glm::vec3 position, glm::quat rotation) {
    if (!finite(position)) return;
    object().setPositionAndRotation(position, rotation);
    if (!body_ || !inBullet_ || !world_) return;
    // Read back from the object, so that Bullet and the synced pose get what the object now
    // reports.
    const glm::vec3 p = object().position();
    const glm::quat q = object().rotation();
    // Bullet's transform sits at the centre of mass: an unrotated object at height 2 with offset
    // (0, -0.5, 0) puts it at 1.5.
    const glm::vec3 com = p + q * centerOfMass_;
    body_->setCenterOfMassTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), toBt(com)));
    // Setting the transform leaves the broadphase box at the old place, and queries made before
    // the next step would use it.
    world_->bullet().updateSingleAabb(body_.get());
    world_->rays_->markMoversStale();
    body_->activate(true);
    syncedPosition_ = p;
    syncedRotation_ = q;
}

bool RigidBody::isSleeping() const {
    return body_ && inBullet_ && body_->getActivationState() == ISLAND_SLEEPING;
}

void RigidBody::wakeUp() {
    if (body_) body_->activate(true);
}

void RigidBody::setCanSleep(bool canSleep) {
    canSleep_ = canSleep;
    if (body_ && inBullet_) applyActivation();
}

// Needs an existing body_. It can only clear canSleep_; setCanSleep(true) is the way back.
void RigidBody::noteOutsideHold() {
    // Code outside (the vehicle package) may tell Bullet directly to keep the
    // body awake; we never set that state ourselves unless canSleep_ is false,
    // so keep to it across our own re-adds.
    if (body_->getActivationState() == DISABLE_DEACTIVATION) canSleep_ = false;
}

// Needs an existing body_. The state is forced because Bullet's plain setter, which activate uses,
// will not leave DISABLE_DEACTIVATION.
void RigidBody::applyActivation() {
    if (!canSleep_)
        body_->forceActivationState(DISABLE_DEACTIVATION);
    else if (body_->getActivationState() == DISABLE_DEACTIVATION || !kinematic_)
        body_->forceActivationState(ACTIVE_TAG);
    // Also restarts Bullet's sleep timer, and keeps DISABLE_DEACTIVATION if it was set above.
    body_->activate(true);
}

}  // namespace nr
