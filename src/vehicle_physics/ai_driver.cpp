#include "vehicle_physics/ai_driver.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "vehicle_physics/driver_path.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"

namespace nr {

namespace {
// A car further than this from where the tracker expects it is searched for
// along the whole path (it was placed somewhere else).
constexpr float kLostM = 25.f;
// Path searched each way from the last segment while tracking, m.
constexpr float kTrackSearchM = 20.f;
// Game seconds between two plans of the target speed.
constexpr float kPlanIntervalS = 0.02f;
// An overturned car moving slower than this, m/s, is not going to land on its
// wheels by itself.
constexpr float kOverturnedSpeedMs = 2.f;

// Rotation whose forward (+Z) is `forward` and whose up is as near `up` as it
// can be.
glm::quat facing(glm::vec3 forward, glm::vec3 up) {
    glm::vec3 right = glm::cross(up, forward);
    if (glm::dot(right, right) < 1e-8f) right = glm::cross(glm::vec3(0.f, 0.f, 1.f), forward);
    if (glm::dot(right, right) < 1e-8f) right = glm::vec3(1.f, 0.f, 0.f);
    right = glm::normalize(right);
    const glm::vec3 trueUp = glm::cross(forward, right);
    return glm::normalize(glm::quat_cast(glm::mat3(right, trueUp, forward)));
}
}  // namespace

void AIDriver::setFollowTarget(Object* target) {
    target_ = target;
    tracking_ = false;
    hint_ = -1;
}

void AIDriver::setSpeedFactor(float f) {
    speedFactor_ = std::isfinite(f) && f > 0.f ? f : 0.f;
}

DriverPath* AIDriver::path() const {
    Object* t = target_.get();
    return t ? t->component<DriverPath>() : nullptr;
}

int AIDriver::laps() const {
    const DriverPath* p = path();
    if (!p || !p->loop() || p->lengthM() <= 0.f) return 0;
    return int(std::floor(progress_ / double(p->lengthM())));
}

void AIDriver::start() {
    root_ = object().component<VehicleRoot>();
}

void AIDriver::onEnable() {
    if (!root_) root_ = object().component<VehicleRoot>();
    if (VehicleRoot* car = root_.get()) {
        car->setBrakeIsReverse(true);
        if (Transmission* t = car->transmission()) t->setAutoShift(true);
    }
    mode_ = Mode::Driving;
    stuckTimer_ = modeTimer_ = planTimer_ = overturnedTimer_ = 0.f;
    stuckRun_ = 0;
}

void AIDriver::onDisable() {
    letGo();
}

void AIDriver::letGo() {
    if (VehicleRoot* car = root_.get()) {
        car->setAccelerator(0.f);
        car->setBrake(0.f);
        car->setSteering(0.f);
        car->setEmergencyBrake(0.f);
        car->setBoostButton(false);
    }
}

void AIDriver::track(DriverPath& p) {
    const glm::vec3 pos = object().position();
    DriverPath::Projection proj = p.project(pos, tracking_ ? hint_ : -1, kTrackSearchM);
    if (tracking_ && proj.lateralM > kLostM) proj = p.project(pos, -1);
    hint_ = proj.segment;
    if (!tracking_) {
        tracking_ = true;
        progress_ = proj.distanceM;
    } else {
        float delta = proj.distanceM - lastDistance_;
        const float len = p.lengthM();
        if (p.loop() && len > 0.f) {
            if (delta < -0.5f * len) delta += len;
            if (delta > 0.5f * len) delta -= len;
        }
        progress_ += delta;
    }
    lastDistance_ = proj.distanceM;
}

void AIDriver::fixedUpdate() {
    VehicleRoot* car = root_.get();
    DriverPath* p = path();
    if (!car) return;
    car->setBoostButton(false);
    if (!p || p->segmentCount() == 0 || car->frozen()) {
        letGo();
        stuckTimer_ = overturnedTimer_ = 0.f;
        return;
    }
    const float dt = time().deltaTime();
    track(*p);

    const VehicleTuning& tune = car->tuning();
    const float v = car->forwardSpeedMs();
    const float along = p->wrap(float(progress_));

    // ---- on its side or roof: back onto the path ----
    const bool tipped = glm::dot(object().up(), car->worldUp()) < 0.5f;
    const bool wheelsUp = car->wheelsGrounded() < std::max(1, car->wheelCount() / 2);
    if (tipped && wheelsUp && car->speedMs() < kOverturnedSpeedMs)
        overturnedTimer_ += dt;
    else
        overturnedTimer_ = 0.f;
    if (overturnedTimer_ > overturnedResetS && putBack(*car, *p, along)) {
        letGo();
        return;
    }
    if (stuckRun_ > 0 && progress_ - progressAtStuck_ >= double(stuckGainM))
        stuckRun_ = 0;  // it got free

    // ---- steering: pure pursuit on a point ahead ----
    const float look =
        std::clamp(lookAheadMinM + lookAheadPerMs * std::max(v, 0.f), lookAheadMinM, lookAheadMaxM);
    const glm::vec3 aim = p->pointAt(along + look);
    const glm::vec3 local = object().inverseTransformPoint(aim);
    const float dist = std::max(1.f, std::sqrt(local.x * local.x + local.z * local.z));
    const float alpha = std::atan2(local.x, local.z);  // + the aim is to the right
    const float maxSteer = std::max(1e-3f, glm::radians(tune.maxSteerDeg));
    float steer;
    if (std::abs(alpha) > 0.5f * kPi) {
        steer = alpha > 0.f ? 1.f : -1.f;  // facing away: full lock towards it
    } else {
        const float curvature = 2.f * std::sin(alpha) / dist;
        steer = std::atan(curvature * car->wheelbaseM()) / maxSteer;
    }
    steer = std::clamp(steer, -1.f, 1.f);

    // ---- speed: the path's speed, capped by every corner within braking reach ----
    // Planned every kPlanIntervalS of game time; the corners ahead change slowly.
    planTimer_ -= dt;
    if (planTimer_ <= 0.f) {
        planTimer_ = kPlanIntervalS;
        const float grip = std::min(tune.frontGrip, tune.rearGrip) * kGravityMs2;
        const float latAccel = std::max(1.f, cornerGripShare * grip);
        const float decel = brakeDecelMs2 > 0.f ? brakeDecelMs2 : std::max(2.f, 0.55f * grip);
        float want = p->speedAt(along) * speedFactor_;
        const float horizon = std::max(v, 0.f) * std::max(v, 0.f) / (2.f * decel) + look + 10.f;
        for (float x = 0.f; x <= horizon; x += 4.f) {
            const DriverPath::Sample ahead = p->sampleAt(along + x);
            const float corner = std::sqrt(latAccel / std::max(ahead.curvature, 1e-4f));
            const float limit = std::min(corner, ahead.speedMs * speedFactor_);
            const float reach = std::sqrt(limit * limit + 2.f * decel * std::max(0.f, x - 3.f));
            want = std::min(want, reach);
        }
        plannedSpeed_ = want;
    }
    float want = plannedSpeed_;
    if (std::abs(alpha) > 0.5f * kPi) want = std::min(want, 6.f);
    targetSpeed_ = want;

    const float err = want - v;
    float throttle = std::clamp(0.3f + 0.35f * err, 0.f, 1.f);
    float brake = std::clamp(0.3f * (-err - 1.5f), 0.f, 1.f);
    if (brake > 0.f) throttle = 0.f;

    // ---- stuck: back out with the wheel turned the other way, then retry ----
    if (mode_ == Mode::Driving) {
        if (throttle > 0.3f && std::abs(v) < 0.8f)
            stuckTimer_ += dt;
        else
            stuckTimer_ = std::max(0.f, stuckTimer_ - 2.f * dt);
        if (stuckTimer_ > stuckTimeS) {
            stuckTimer_ = 0.f;
            ++timesStuck_;
            // Backing out has failed often enough here: start again on the path.
            if (stuckResetAfter > 0 && stuckRun_ >= stuckResetAfter && putBack(*car, *p, along)) {
                letGo();
                return;
            }
            mode_ = Mode::Reversing;
            modeTimer_ = 0.f;
            ++stuckRun_;
            progressAtStuck_ = progress_;
        }
    }
    if (mode_ == Mode::Reversing) {
        modeTimer_ += dt;
        car->setBrakeIsReverse(true);
        throttle = 0.f;
        brake = 1.f;
        steer = alpha > 0.f ? -1.f : 1.f;  // backing up swings the nose towards the aim
        const bool blocked = modeTimer_ > 0.8f && std::abs(v) < 0.3f;
        if (modeTimer_ > reverseTimeS || blocked) {
            mode_ = Mode::Driving;
            modeTimer_ = 0.f;
        }
    }

    car->setAccelerator(throttle);
    car->setBrake(brake);
    car->setSteering(steer);
    car->setEmergencyBrake(0.f);
}

bool AIDriver::putBack(VehicleRoot& car, const DriverPath& p, float along) {
    RigidBody* body = car.body();
    if (!body) return false;
    const glm::vec3 up = car.worldUp();
    const glm::vec3 forward = p.directionAt(along);
    const glm::vec3 at = p.pointAt(along) + up * resetLiftM;
    // Another car on the spot (rays down over its length) means wait.
    if (const PhysicsWorld* world = engine().system<PhysicsWorld>()) {
        const float half = 0.5f * std::max(car.tuning().chassisSize.z, 1.f);
        for (float ahead : {-half, 0.f, half}) {
            const PhysicsWorld::RayHit hit = world->raycast(
                at + forward * ahead + up * 3.f, -up, 4.f, kDefaultRaycastLayers, false, body);
            if (hit.hit && hit.collider && hit.collider->attachedRigidBody()) return false;
        }
    }
    body->teleport(at, facing(forward, up));
    body->setVelocity(glm::vec3(0.f));
    body->setAngularVelocity(glm::vec3(0.f));
    mode_ = Mode::Driving;
    stuckTimer_ = modeTimer_ = overturnedTimer_ = 0.f;
    stuckRun_ = 0;
    ++timesReset_;
    return true;
}

}  // namespace nr
