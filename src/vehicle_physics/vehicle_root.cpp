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

// std::fmod(x, y) to the bit for a positive y with few bits (a float's
// doubled, like 2 pi) and |x| below a million, in a few operations instead of
// the library's exact long division: n * y and x - n * y are exact in double
// there, and a quotient rounded to the neighbouring integer is put right by
// one y either way. Anything else goes to std::fmod.
double fmodShort(double x, double y) {
    if (!(std::fabs(x) < 1e6)) return std::fmod(x, y);
    const double n = std::trunc(x / y);
    double r = x - n * y;
    if (x >= 0) {
        if (r < 0)
            r += y;
        else if (r >= y)
            r -= y;
    } else {
        if (r > 0)
            r -= y;
        else if (r <= -y)
            r += y;
    }
    return r == 0 ? std::copysign(0.0, x) : r;  // fmod's zero takes x's sign
}

constexpr float kPedalOn = 0.1f;        // pedal travel 0..1 that counts as pressed
constexpr float kPedalTouched = 0.02f;  // pedal travel 0..1 below which rolling resistance applies
// Both pedals below this forward speed rev the engine on the spot, m/s.
constexpr float kBurnoutMaxSpeedMs = 3.f;
// The drive fades out over a band above the top speed hint: this share of
// the top speed plus a floor, m/s.
constexpr float kTopSpeedBandShare = 0.04f;
constexpr float kTopSpeedBandMinMs = 0.5f;
constexpr float kMinWheelRadiusM = 0.05f;  // m, a smaller wheel counts as this (no division by 0)
constexpr float kMinDragSpeedMs = 1e-3f;   // m/s, no air drag below
// A car resting on its side or roof: this slow (m/s), turning this little
// (rad/s), its up this far from world up (cos of the angle).
constexpr float kRestMaxSpeedMs = 1.5f;
constexpr float kRestMaxTurnRadS = 1.5f;
constexpr float kTippedMaxUpCos = 0.5f;
constexpr float kSlipThrottle = 0.3f;  // throttle 0..1 above which wheel slip counts as burnout
// Share of the driven wheels' spin kept per step with none of them on the ground.
constexpr float kAirborneSpinKeptPerStep = 0.99f;
constexpr float kSlipBurnoutMaxSpeedMs = 8.f;  // m/s, wheel slip above it is not a burnout
constexpr float kBurnoutFollowPerS = 6.f;  // 1/s, how fast the burnout amount follows its target
// |cos| of the angle between a contact normal and world up above which the
// contact is the body meeting the ground, not an impact.
constexpr float kGroundCos = 0.75f;

float clampInput(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.f;
}

}  // namespace

namespace detail {

// Wheel rays through the physics world: triggers and the car itself are not
// ground.
class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(PhysicsWorld& world, const RigidBody* self) : world_(world), self_(self) {}

    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        const glm::vec3 a = toGlm(from), b = toGlm(to);
        const glm::vec3 d = b - a;
        const float len = glm::length(d);
        if (len < 1e-6f) return nullptr;
        const PhysicsWorld::RayHit hit =
            world_.raycast(a, d / len, len, kDefaultRaycastLayers, false, self_);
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

void VehicleRoot::setAccelerator(float v) {
    accel_ = clampInput(v, -1.f, 1.f);
}
void VehicleRoot::setBrake(float v) {
    brake_ = clampInput(v, 0.f, 1.f);
}
void VehicleRoot::setSteering(float v) {
    steer_ = clampInput(v, -1.f, 1.f);
}
void VehicleRoot::setEmergencyBrake(float v) {
    ebrake_ = clampInput(v, 0.f, 1.f);
}

void VehicleRoot::setWorldUp(glm::vec3 up) {
    const float len = glm::length(up);
    if (len > 1e-6f && std::isfinite(len)) worldUp_ = up / len;
}

void VehicleRoot::markCrash(float seconds) {
    crashTimeLeft_ = std::max(crashTimeLeft_, seconds);
}

Transmission* VehicleRoot::transmission() const {
    return transmission_.get();
}
GearBox* VehicleRoot::gearBox() const {
    return dynamic_cast<GearBox*>(transmission_.get());
}
ContinuousTransmission* VehicleRoot::continuousTransmission() const {
    return dynamic_cast<ContinuousTransmission*>(transmission_.get());
}
DriveForce* VehicleRoot::driveForce() const {
    return drive_.get();
}
RigidBody* VehicleRoot::body() const {
    return body_.get();
}
btRaycastVehicle* VehicleRoot::bulletVehicle() const {
    return sim_ ? sim_->vehicle.get() : nullptr;
}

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

void VehicleRoot::awake() {
    findParts();
}

void VehicleRoot::start() {
    findParts();
    ownStep_ = time().fixedDeltaTime();
    keeper_ = engine().findFirst<VehicleTimeKeeper>();
}

void VehicleRoot::onEnable() {
    frozen_ = true;
}

void VehicleRoot::onDisable() {
    sim_.reset();
}

void VehicleRoot::onDestroy() {
    sim_.reset();
}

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
        glm::vec3 mount = w->object().parent() == &object()
                              ? w->object().localPosition()
                              : object().inverseTransformPoint(w->object().position());
        mount -= sim->comOffset;  // Bullet's chassis frame sits on the centre of mass
        bt.m_suspensionStiffness = w->stiffness;
        bt.m_suspensionCompression = w->compressionDamping;
        bt.m_suspensionDamping = w->relaxationDamping;
        bt.m_maxSuspensionTravelCm = w->restLengthM * 100.f;
        bt.m_frictionSlip = w->grip;
        bt.m_maxSuspensionForce = w->maxSuspensionForceN;
        btWheelInfo& info =
            sim->vehicle->addWheel(toBt(mount), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                   w->restLengthM, w->radiusM, bt, w->steers);
        info.m_rollInfluence = w->rollInfluence;
        w->index_ = sim->vehicle->getNumWheels() - 1;
    }
    sim->vehicle->resetSuspension();
    sim->action = std::make_unique<detail::VehicleAction>(*this);
    world->bullet().addAction(sim->action.get());
    sim_ = std::move(sim);
}

// ---- the step -----------------------------------------------------------------

// What one step of simulate hands from one of its parts to the next.
struct VehicleRoot::StepState {
    float accelPedal = 0.f, brakePedal = 0.f;  // 0..1, as pressed
    float fwd = 0.f;                           // m/s, forward speed in the car's frame
    int drivenTotal = 0, drivenDown = 0;       // driven wheels, and those on the ground
    float throttle = 0.f, braking = 0.f;       // 0..1, after backing up on the brake pedal
    bool pedalBurnout = false;                 // both pedals at low speed: revving on the spot
    float driveThrottle = 0.f;                 // 0..1, what reaches the wheels
    float speed = 0.f;                         // m/s
    float driveForceN = 0.f, engineBrakeN = 0.f;
    bool assistOn = false;
};

void VehicleRoot::simulate(float dt) {
    if (!sim_ || dt <= 0.f) return;
    btRigidBody* chassis = sim_->chassis;
    if (!chassis->isInWorld()) return;
    RigidBody* rb = body_.get();
    crashTimeLeft_ = std::max(0.f, crashTimeLeft_ - dt);
    frozen_ = !rb || rb->isKinematic() || chassis->isStaticOrKinematicObject() ||
              chassis->getInvMass() <= 0.f;
    if (frozen_) {
        readState();
        return;
    }
    StepState s;
    stepPedalsAndTransmission(s, dt);
    stepDriveForce(s, dt);
    stepSteering(s, dt);
    applyWheelForces(s, dt);
    applyBodyForces(s, dt);
    sim_->vehicle->updateVehicle(dt);  // Bullet's vehicle: suspension, tyres
    readWheels(s, dt);
    readState();
}

void VehicleRoot::stepPedalsAndTransmission(StepState& s, float dt) {
    s.accelPedal = std::max(accel_, 0.f);
    s.brakePedal = std::max(brake_, std::max(-accel_, 0.f));
    s.fwd = localVelocity_.z;
    Transmission* tr = transmission_.get();
    for (Wheel* w : wheels_)
        if (w->driven) {
            ++s.drivenTotal;
            if (w->grounded_) ++s.drivenDown;
        }
    DriveState ds;
    ds.throttle = s.accelPedal;
    ds.brake = s.brakePedal;
    ds.forwardSpeedMs = s.fwd;
    ds.wheelRevPerS = sim_->drivenSpin;
    ds.brakeIsReverse = brakeIsReverse_;
    ds.grounded = s.drivenDown > 0;
    if (tr) tr->step(ds, dt);

    s.throttle = s.accelPedal;
    s.braking = s.brakePedal;
    if (tr && tr->inReverse() && brakeIsReverse_)
        std::swap(s.throttle, s.braking);  // backing up on the brake pedal
    // Brakes beat the throttle; both at low speed rev the engine on the spot.
    s.pedalBurnout =
        s.throttle > kPedalOn && s.braking > kPedalOn && std::abs(s.fwd) < kBurnoutMaxSpeedMs;
    s.driveThrottle = s.braking > kPedalOn ? 0.f : s.throttle;
}

void VehicleRoot::stepDriveForce(StepState& s, float dt) {
    Transmission* tr = transmission_.get();
    if (DriveForce* d = drive_.get()) {
        DriveInput di;
        di.throttle = s.pedalBurnout ? s.throttle : s.driveThrottle;
        di.wheelRevPerS = sim_->drivenSpin;
        di.totalRatio = tr ? tr->ratio() * tr->finalDrive() : 0.f;
        di.shifting = (tr && tr->shifting()) || s.pedalBurnout;
        di.grounded = s.drivenDown > 0;
        d->step(di, propulsion(), dt);
        s.driveForceN = s.pedalBurnout ? 0.f : d->driveForceN();
        s.engineBrakeN = d->engineBrakeForceN();
    }
    s.speed = glm::length(velocity_);
    if (s.driveForceN * s.fwd > 0.f) {
        // Drive fades out just above the top speed hint.
        const float band = kTopSpeedBandShare * tuning_.topSpeedMs + kTopSpeedBandMinMs;
        s.driveForceN *= std::clamp((tuning_.topSpeedMs + band - std::abs(s.fwd)) / band, 0.f, 1.f);
    }
}

void VehicleRoot::stepSteering(StepState& s, float dt) {
    float steerShare = 1.f;
    DrivingAssist* assist = assist_.get();
    s.assistOn = assist && assist->isActiveAndEnabled();
    if (s.assistOn) steerShare = assist->steerShare(s.speed);
    const float wantDeg = steer_ * tuning_.maxSteerDeg * steerShare;
    const float stepDeg = std::max(0.f, tuning_.steerRateDegPerS) * dt;
    steerAngleDeg_ += std::clamp(wantDeg - steerAngleDeg_, -stepDeg, stepDeg);
}

void VehicleRoot::applyWheelForces(const StepState& s, float dt) {
    btRaycastVehicle& veh = *sim_->vehicle;
    const int n = int(wheels_.size());
    const bool anyPedal = s.throttle > kPedalTouched || s.braking > kPedalTouched;
    for (Wheel* w : wheels_) {
        btWheelInfo& info = veh.getWheelInfo(w->index_);
        const float r = std::max(kMinWheelRadiusM, w->radiusM);
        float engineForce =
            (w->driven && s.drivenTotal > 0) ? s.driveForceN / float(s.drivenTotal) : 0.f;
        float brakeN = s.braking * tuning_.brakeTorqueNm / r;
        float grip = w->grip;
        if (w->handbrake && ebrake_ > 0.f) {
            brakeN += ebrake_ * tuning_.handbrakeTorqueNm / r;
            grip *= 1.f + (tuning_.handbrakeGripFactor - 1.f) * ebrake_;
            engineForce = 0.f;
        }
        if (s.braking > kPedalOn) engineForce = 0.f;
        if (!anyPedal && n > 0) brakeN += tuning_.rollingResistanceN / float(n);
        if (w->driven && s.drivenTotal > 0) brakeN += s.engineBrakeN / float(s.drivenTotal);
        veh.applyEngineForce(engineForce, w->index_);
        veh.setBrake(brakeN * dt, w->index_);  // Bullet takes the brake as an impulse per step
        info.m_frictionSlip = grip;
        veh.setSteeringValue(w->steers ? glm::radians(steerAngleDeg_) : 0.f, w->index_);
        w->steerDeg_ = w->steers ? steerAngleDeg_ : 0.f;
    }
}

// Air drag, flip control, driving assist.
void VehicleRoot::applyBodyForces(const StepState& s, float dt) {
    btRigidBody* chassis = sim_->chassis;
    const int n = int(wheels_.size());
    const btVector3 v = chassis->getLinearVelocity();
    const float vlen = float(v.length());
    if (vlen > kMinDragSpeedMs && tuning_.dragCoefficient > 0.f) {
        // Never more than stops the car in this step.
        const float dragImpulse =
            std::min(tuning_.dragCoefficient * vlen * vlen * dt, vlen / chassis->getInvMass());
        chassis->applyCentralImpulse(-v / vlen * dragImpulse);
    }
    glm::vec3 alpha{0.f};  // angular acceleration wanted, car frame
    const btMatrix3x3& basis = chassis->getCenterOfMassTransform().getBasis();
    const glm::vec3 wLocal = toGlm(basis.transpose() * chassis->getAngularVelocity());
    if (FlipControl* flip = flip_.get(); flip && flip->isActiveAndEnabled()) {
        FlipInput fi;
        fi.pitch = s.accelPedal - s.brakePedal;
        fi.steer = steer_;
        fi.localAngularVelocity = wLocal;
        fi.localWorldUp = toGlm(basis.transpose() * toBt(worldUp_));
        fi.airborne = grounded_ == 0;
        const bool still = s.speed < kRestMaxSpeedMs && glm::length(wLocal) < kRestMaxTurnRadS;
        const bool tipped = glm::dot(fi.localWorldUp, glm::vec3(0.f, 1.f, 0.f)) < kTippedMaxUpCos;
        flip->restTimer_ =
            (grounded_ < std::max(1, n / 2) && still && tipped) ? flip->restTimer_ + dt : 0.f;
        fi.resting = flip->restTimer_ > flip->restTimeS;
        alpha += flip->angularAcceleration(fi);
    }
    if (s.assistOn) {
        DrivingAssist* assist = assist_.get();
        const float desiredYaw = s.fwd * std::tan(glm::radians(steerAngleDeg_)) / wheelbaseM_;
        alpha += assist->angularAcceleration(wLocal, desiredYaw, grounded_ >= std::max(1, n / 2),
                                             ebrake_ > kPedalOn);
    }
    if (glm::dot(alpha, alpha) > 0.f) {
        // Through the body's inertia, as an angular impulse for this step.
        const btVector3 inertia = chassis->getLocalInertia();
        const btVector3 torqueLocal(inertia.x() * alpha.x, inertia.y() * alpha.y,
                                    inertia.z() * alpha.z);
        chassis->applyTorqueImpulse(basis * torqueLocal * dt);
    }
}

// The wheels' contact, spin and skid after Bullet's step; the driven wheels'
// spin for the next step, and the burnout amount.
void VehicleRoot::readWheels(const StepState& s, float dt) {
    btRaycastVehicle& veh = *sim_->vehicle;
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
        w->rotation_ = float(fmodShort(info.m_rotation, 2.0 * SIMD_PI));
        if (w->driven) {
            if (w->grounded_) {
                spinSum += w->spin_;
                ++spinCount;
            }
            if (s.driveThrottle > kSlipThrottle) slip = std::max(slip, 1.f - w->skid_);
        }
    }
    if (spinCount > 0)
        sim_->drivenSpin = spinSum / float(spinCount);
    else
        sim_->drivenSpin *= kAirborneSpinKeptPerStep;

    const float burnTarget = std::max(s.pedalBurnout ? std::min(s.throttle, s.braking) : 0.f,
                                      std::abs(s.fwd) < kSlipBurnoutMaxSpeedMs ? slip : 0.f);
    burnout_ += (burnTarget - burnout_) * std::min(1.f, kBurnoutFollowPerS * dt);
    burnout_ = std::clamp(burnout_, 0.f, 1.f);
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
