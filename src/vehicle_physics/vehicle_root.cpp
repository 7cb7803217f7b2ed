#include "vehicle_physics/vehicle_root.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/driving_assist.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/propulsion.h"
#include "vehicle_physics/time_keeper.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/wheel.h"

namespace nr {

namespace {

constexpr float kPedalOn = 0.1f;
// |cos| of the angle between a contact normal and world up above which the
// contact is the body meeting the ground, not an impact.
constexpr float kGroundCos = 0.75f;

float clampInput(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.f; }

}  // namespace

namespace detail {

// Wheel rays through the physics world: triggers and the car itself are not
// ground.
class WheelRaycaster : public btVehicleRaycaster {
public:
    WheelRaycaster(PhysicsWorld& world, const RigidBody* self) : world_(world), self_(self) {}

    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        const glm::vec3 a = toGlm(from), b = toGlm(to);
        const glm::vec3 d = b - a;
        const float len = glm::length(d);
        if (len < 1e-6f) return nullptr;
        const PhysicsWorld::RayHit hit = world_.raycast(a, d / len, len, kDefaultRaycastLayers, false, self_);
        if (!hit.hit) return nullptr;
        glm::vec3 n = hit.normal;
        const float nl = glm::length(n);
        n = nl > 1e-6f ? n / nl : glm::vec3(0.f, 1.f, 0.f);
        result.m_hitPointInWorld = toBt(hit.point);
        result.m_hitNormalInWorld = toBt(n);
        result.m_distFraction = std::clamp(hit.distance / len, 0.f, 1.f);
        // Bullet's vehicle only needs to know that something was hit; it treats
        // the ground as fixed.
        return &btTypedConstraint::getFixedBody();
    }

private:
    PhysicsWorld& world_;
    const RigidBody* self_;
};

// Runs the car inside the world step, once per Bullet step.
class VehicleAction : public btActionInterface {
public:
    explicit VehicleAction(VehicleRoot& root) : root_(root) {}
    void updateAction(btCollisionWorld*, btScalar dt) override { root_.simulate(float(dt)); }
    void debugDraw(btIDebugDraw*) override {}

private:
    VehicleRoot& root_;
};

struct VehicleSim {
    PhysicsWorld* world = nullptr;
    btRigidBody* chassis = nullptr;
    glm::vec3 comOffset{0.f};
    std::unique_ptr<WheelRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    std::unique_ptr<VehicleAction> action;
    float drivenSpin = 0.f;  // mean spin of the driven wheels, rad/s

    ~VehicleSim() {
        if (world && action) world->bullet().removeAction(action.get());
    }
};

}  // namespace detail

// ---- construction and parts -------------------------------------------------

VehicleRoot::VehicleRoot() = default;
VehicleRoot::VehicleRoot(const VehicleTuning& tuning) : tuning_(tuning) {}
VehicleRoot::~VehicleRoot() = default;

void VehicleRoot::setAccelerator(float v) { accel_ = clampInput(v, -1.f, 1.f); }
void VehicleRoot::setBrake(float v) { brake_ = clampInput(v, 0.f, 1.f); }
void VehicleRoot::setSteering(float v) { steer_ = clampInput(v, -1.f, 1.f); }
void VehicleRoot::setEmergencyBrake(float v) { ebrake_ = clampInput(v, 0.f, 1.f); }

void VehicleRoot::setWorldUp(glm::vec3 up) {
    const float len = glm::length(up);
    if (len > 1e-6f && std::isfinite(len)) worldUp_ = up / len;
}

void VehicleRoot::markCrash(float seconds) { crashTimeLeft_ = std::max(crashTimeLeft_, seconds); }

Transmission* VehicleRoot::transmission() const { return transmission_.get(); }
GearBox* VehicleRoot::gearBox() const { return dynamic_cast<GearBox*>(transmission_.get()); }
ContinuousTransmission* VehicleRoot::continuousTransmission() const {
    return dynamic_cast<ContinuousTransmission*>(transmission_.get());
}
DriveForce* VehicleRoot::driveForce() const { return drive_.get(); }
RigidBody* VehicleRoot::body() const { return body_.get(); }
btRaycastVehicle* VehicleRoot::bulletVehicle() const { return sim_ ? sim_->vehicle.get() : nullptr; }

bool VehicleRoot::reversing() const {
    if (Transmission* t = transmission_.get()) return t->inReverse();
    return localVelocity_.z < -0.5f;
}

int VehicleRoot::gear() const {
    Transmission* t = transmission_.get();
    if (!t) return GearBox::kNeutral;
    if (auto* g = dynamic_cast<GearBox*>(t)) return g->gear();
    return t->inReverse() ? GearBox::kReverse : GearBox::kFirst;
}

float VehicleRoot::rpm() const {
    DriveForce* d = drive_.get();
    return d ? d->feedbackRpm() : 0.f;
}

bool VehicleRoot::shifting() const {
    Transmission* t = transmission_.get();
    return t && t->shifting();
}

float VehicleRoot::timeFactor() const {
    if (VehicleTimeKeeper* k = keeper_.get()) return k->timeFactor();
    const float step = ownStep_ > 0.f ? ownStep_ : time().fixedDeltaTime();
    return step / VehicleTimeKeeper::kReferenceStepS;
}

Propulsion* VehicleRoot::propulsion() const {
    if (propulsionTracked_ && propulsionLife_.expired()) return nullptr;
    return propulsion_;
}

void VehicleRoot::assignPropulsion(Propulsion* p, std::weak_ptr<void> life, bool tracked) {
    propulsion_ = p;
    propulsionLife_ = std::move(life);
    propulsionTracked_ = tracked;
    propulsionExplicit_ = p != nullptr;
}

Propulsion* VehicleRoot::findPropulsion() const {
    for (Component* c : object().componentsInChildren<Component>(true))
        if (auto* p = dynamic_cast<Propulsion*>(c)) return p;
    return nullptr;
}

void VehicleRoot::findParts() {
    body_ = object().component<RigidBody>();
    transmission_ = object().componentInChildren<Transmission>(true);
    drive_ = object().componentInChildren<DriveForce>(true);
    assist_ = object().component<DrivingAssist>();
    flip_ = object().component<FlipControl>();
    wheels_ = object().componentsInChildren<Wheel>(true);
    wheelHandles_.clear();
    for (Wheel* w : wheels_) wheelHandles_.emplace_back(w);
    if (!propulsionExplicit_ || !propulsion()) {
        if (Propulsion* p = findPropulsion()) {
            propulsion_ = p;
            if (auto* c = dynamic_cast<Component*>(p)) {
                propulsionLife_ = c->lifetime().watch();
                propulsionTracked_ = true;
            } else {
                propulsionTracked_ = false;
            }
        }
    }
}

// ---- lifecycle ----------------------------------------------------------------

void VehicleRoot::awake() { findParts(); }

void VehicleRoot::start() {
    findParts();
    ownStep_ = time().fixedDeltaTime();
    keeper_ = engine().findFirst<VehicleTimeKeeper>();
}

void VehicleRoot::onEnable() { frozen_ = true; }

void VehicleRoot::onDisable() { sim_.reset(); }

void VehicleRoot::onDestroy() { sim_.reset(); }

void VehicleRoot::fixedUpdate() {
    // Wheels added or removed since: take the new set into the simulation.
    bool wheelsChanged = false;
    for (const auto& h : wheelHandles_) wheelsChanged = wheelsChanged || !h;
    if (wheelsChanged) {
        findParts();
        sim_.reset();
    }

    RigidBody* rb = body_.get();
    PhysicsWorld* world = engine().system<PhysicsWorld>();
    btRigidBody* chassis = rb ? rb->bulletBody() : nullptr;
    if (!rb || !world || !chassis || !chassis->isInWorld()) {
        sim_.reset();
        frozen_ = true;
        return;
    }
    if (sim_ && sim_->chassis != chassis) sim_.reset();
    if (sim_) return;

    // Put the car into the world: Bullet's vehicle over the chassis body, one
    // wheel per Wheel, all run by our action.
    auto sim = std::make_unique<detail::VehicleSim>();
    sim->world = world;
    sim->chassis = chassis;
    sim->comOffset = rb->centerOfMassOffset();
    sim->raycaster = std::make_unique<detail::WheelRaycaster>(*world, rb);
    btRaycastVehicle::btVehicleTuning bt;
    sim->vehicle = std::make_unique<btRaycastVehicle>(bt, chassis, sim->raycaster.get());
    sim->vehicle->setCoordinateSystem(0, 1, 2);
    chassis->setActivationState(DISABLE_DEACTIVATION);
    for (Wheel* w : wheels_) {
        glm::vec3 mount = w->object().parent() == &object() ? w->object().localPosition()
                                                             : object().inverseTransformPoint(w->object().position());
        mount -= sim->comOffset;  // Bullet's chassis frame sits on the centre of mass
        bt.m_suspensionStiffness = w->stiffness;
        bt.m_suspensionCompression = w->compressionDamping;
        bt.m_suspensionDamping = w->relaxationDamping;
        bt.m_maxSuspensionTravelCm = w->restLengthM * 100.f;
        bt.m_frictionSlip = w->grip;
        bt.m_maxSuspensionForce = w->maxSuspensionForceN;
        btWheelInfo& info = sim->vehicle->addWheel(toBt(mount), btVector3(0, -1, 0), btVector3(-1, 0, 0), w->restLengthM,
                                                   w->radiusM, bt, w->steers);
        info.m_rollInfluence = w->rollInfluence;
        w->index_ = sim->vehicle->getNumWheels() - 1;
    }
    sim->vehicle->resetSuspension();
    sim->action = std::make_unique<detail::VehicleAction>(*this);
    world->bullet().addAction(sim->action.get());
    sim_ = std::move(sim);
}

// ---- the step -----------------------------------------------------------------

void VehicleRoot::simulate(float dt) {
    if (!sim_ || dt <= 0.f) return;
    btRigidBody* chassis = sim_->chassis;
    btRaycastVehicle& veh = *sim_->vehicle;
    if (!chassis->isInWorld()) return;
    RigidBody* rb = body_.get();
    crashTimeLeft_ = std::max(0.f, crashTimeLeft_ - dt);
    frozen_ = !rb || rb->isKinematic() || chassis->isStaticOrKinematicObject() || chassis->getInvMass() <= 0.f;
    if (frozen_) {
        readState();
        return;
    }

    // ---- pedals and transmission ----
    const float accelPedal = std::max(accel_, 0.f);
    const float brakePedal = std::max(brake_, std::max(-accel_, 0.f));
    const float fwd = localVelocity_.z;
    Transmission* tr = transmission_.get();
    int drivenTotal = 0, drivenDown = 0;
    for (Wheel* w : wheels_)
        if (w->driven) {
            ++drivenTotal;
            if (w->grounded_) ++drivenDown;
        }
    DriveState ds;
    ds.throttle = accelPedal;
    ds.brake = brakePedal;
    ds.forwardSpeedMs = fwd;
    ds.wheelRevPerS = sim_->drivenSpin;
    ds.brakeIsReverse = brakeIsReverse_;
    ds.grounded = drivenDown > 0;
    if (tr) tr->step(ds, dt);

    float throttle = accelPedal, braking = brakePedal;
    if (tr && tr->inReverse() && brakeIsReverse_) std::swap(throttle, braking);  // backing up on the brake pedal
    // Brakes beat the throttle; both at low speed rev the engine on the spot.
    const bool pedalBurnout = throttle > kPedalOn && braking > kPedalOn && std::abs(fwd) < 3.f;
    const float driveThrottle = braking > kPedalOn ? 0.f : throttle;

    // ---- engine and drive force ----
    float driveForce = 0.f, engineBrake = 0.f;
    if (DriveForce* d = drive_.get()) {
        DriveInput di;
        di.throttle = pedalBurnout ? throttle : driveThrottle;
        di.wheelRevPerS = sim_->drivenSpin;
        di.totalRatio = tr ? tr->ratio() * tr->finalDrive() : 0.f;
        di.shifting = (tr && tr->shifting()) || pedalBurnout;
        di.grounded = drivenDown > 0;
        d->step(di, propulsion(), dt);
        driveForce = pedalBurnout ? 0.f : d->driveForceN();
        engineBrake = d->engineBrakeForceN();
    }
    const float speed = glm::length(velocity_);
    if (driveForce * fwd > 0.f) {
        // Drive fades out just above the top speed hint.
        const float band = 0.04f * tuning_.topSpeedMs + 0.5f;
        driveForce *= std::clamp((tuning_.topSpeedMs + band - std::abs(fwd)) / band, 0.f, 1.f);
    }

    // ---- steering ----
    float steerShare = 1.f;
    DrivingAssist* assist = assist_.get();
    const bool assistOn = assist && assist->isActiveAndEnabled();
    if (assistOn) steerShare = assist->steerShare(speed);
    const float wantDeg = steer_ * tuning_.maxSteerDeg * steerShare;
    const float stepDeg = std::max(0.f, tuning_.steerRateDegPerS) * dt;
    steerAngleDeg_ += std::clamp(wantDeg - steerAngleDeg_, -stepDeg, stepDeg);

    // ---- wheels ----
    const int n = int(wheels_.size());
    const bool anyPedal = throttle > 0.02f || braking > 0.02f;
    for (Wheel* w : wheels_) {
        btWheelInfo& info = veh.getWheelInfo(w->index_);
        const float r = std::max(0.05f, w->radiusM);
        float engineForce = (w->driven && drivenTotal > 0) ? driveForce / float(drivenTotal) : 0.f;
        float brakeN = braking * tuning_.brakeTorqueNm / r;
        float grip = w->grip;
        if (w->handbrake && ebrake_ > 0.f) {
            brakeN += ebrake_ * tuning_.handbrakeTorqueNm / r;
            grip *= 1.f + (tuning_.handbrakeGripFactor - 1.f) * ebrake_;
            engineForce = 0.f;
        }
        if (braking > kPedalOn) engineForce = 0.f;
        if (!anyPedal && n > 0) brakeN += tuning_.rollingResistanceN / float(n);
        if (w->driven && drivenTotal > 0) brakeN += engineBrake / float(drivenTotal);
        veh.applyEngineForce(engineForce, w->index_);
        veh.setBrake(brakeN * dt, w->index_);  // Bullet takes the brake as an impulse per step
        info.m_frictionSlip = grip;
        veh.setSteeringValue(w->steers ? glm::radians(steerAngleDeg_) : 0.f, w->index_);
        w->steerDeg_ = w->steers ? steerAngleDeg_ : 0.f;
    }

    // ---- body: air drag, flip control, driving assist ----
    const btVector3 v = chassis->getLinearVelocity();
    const float vlen = float(v.length());
    if (vlen > 1e-3f && tuning_.dragCoefficient > 0.f) {
        // Never more than stops the car in this step.
        const float dragImpulse = std::min(tuning_.dragCoefficient * vlen * vlen * dt, vlen / chassis->getInvMass());
        chassis->applyCentralImpulse(-v / vlen * dragImpulse);
    }
    glm::vec3 alpha{0.f};  // angular acceleration wanted, car frame
    const btMatrix3x3& basis = chassis->getCenterOfMassTransform().getBasis();
    const glm::vec3 wLocal = toGlm(basis.transpose() * chassis->getAngularVelocity());
    if (FlipControl* flip = flip_.get(); flip && flip->isActiveAndEnabled()) {
        FlipInput fi;
        fi.pitch = accelPedal - brakePedal;
        fi.steer = steer_;
        fi.localAngularVelocity = wLocal;
        fi.localWorldUp = toGlm(basis.transpose() * toBt(worldUp_));
        fi.airborne = grounded_ == 0;
        const bool still = speed < 1.5f && glm::length(wLocal) < 1.5f;
        const bool tipped = glm::dot(fi.localWorldUp, glm::vec3(0.f, 1.f, 0.f)) < 0.5f;
        flip->restTimer_ = (grounded_ < std::max(1, n / 2) && still && tipped) ? flip->restTimer_ + dt : 0.f;
        fi.resting = flip->restTimer_ > flip->restTimeS;
        alpha += flip->angularAcceleration(fi);
    }
    if (assistOn) {
        const float desiredYaw = fwd * std::tan(glm::radians(steerAngleDeg_)) / tuning_.wheelbaseM();
        alpha += assist->angularAcceleration(wLocal, desiredYaw, grounded_ >= std::max(1, n / 2), ebrake_ > kPedalOn);
    }
    if (glm::dot(alpha, alpha) > 0.f) {
        // Through the body's inertia, as an angular impulse for this step.
        const btVector3 inertia = chassis->getLocalInertia();
        const btVector3 torqueLocal(inertia.x() * alpha.x, inertia.y() * alpha.y, inertia.z() * alpha.z);
        chassis->applyTorqueImpulse(basis * torqueLocal * dt);
    }

    // ---- Bullet's vehicle: suspension, tyres ----
    veh.updateVehicle(dt);

    // ---- read back ----
    float spinSum = 0.f;
    int spinCount = 0;
    float slip = 0.f;
    for (Wheel* w : wheels_) {
        const btWheelInfo& info = veh.getWheelInfo(w->index_);
        w->grounded_ = info.m_raycastInfo.m_isInContact;
        w->contactPoint_ = toGlm(info.m_raycastInfo.m_contactPointWS);
        w->contactNormal_ = toGlm(info.m_raycastInfo.m_contactNormalWS);
        w->suspensionLength_ = float(info.m_raycastInfo.m_suspensionLength);
        w->skid_ = w->grounded_ ? float(info.m_skidInfo) : 1.f;
        w->spin_ = float(info.m_deltaRotation) / dt;
        w->rotation_ = float(std::fmod(info.m_rotation, 2.0 * SIMD_PI));
        if (w->driven) {
            if (w->grounded_) {
                spinSum += w->spin_;
                ++spinCount;
            }
            if (driveThrottle > 0.3f) slip = std::max(slip, 1.f - w->skid_);
        }
    }
    if (spinCount > 0) sim_->drivenSpin = spinSum / float(spinCount);
    else sim_->drivenSpin *= 0.99f;

    const float burnTarget = std::max(pedalBurnout ? std::min(throttle, braking) : 0.f, std::abs(fwd) < 8.f ? slip : 0.f);
    burnout_ += (burnTarget - burnout_) * std::min(1.f, 6.f * dt);
    burnout_ = std::clamp(burnout_, 0.f, 1.f);
    readState();
}

void VehicleRoot::readState() {
    if (!sim_) return;
    btRigidBody* chassis = sim_->chassis;
    const btMatrix3x3& basis = chassis->getCenterOfMassTransform().getBasis();
    const btMatrix3x3 inv = basis.transpose();
    velocity_ = toGlm(chassis->getLinearVelocity());
    angularVelocity_ = toGlm(chassis->getAngularVelocity());
    localVelocity_ = toGlm(inv * chassis->getLinearVelocity());
    localAngularVelocity_ = toGlm(inv * chassis->getAngularVelocity());
    int down = 0;
    for (Wheel* w : wheels_)
        if (w->grounded_) ++down;
    grounded_ = frozen_ ? grounded_ : down;
}

void VehicleRoot::onCollision(const Collision& c) {
    if (!std::isfinite(c.impulse) || std::abs(c.impulse) < tuning_.crashImpulseNs) return;
    const float len = glm::length(c.normal);
    if (len > 1e-6f && std::abs(glm::dot(c.normal / len, worldUp_)) > kGroundCos) return;
    markCrash(tuning_.crashTimeS);
}

}  // namespace nr
