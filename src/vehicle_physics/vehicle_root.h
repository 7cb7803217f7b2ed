// VehicleRoot: the hub of one car, on the car's root object beside its rigid
// body. It holds the driver's inputs, runs the drivetrain and Bullet's
// ray-cast vehicle inside every physics step, and publishes what the rest of
// the game reads about the car: speeds, gear and engine speed, the crashing,
// hover and reversing flags, burnout and the wheels on the ground.
//
// The simulation runs as an action inside the physics world's step, so inputs
// written in any fixedUpdate of that step are used in the same step. A
// kinematic (frozen) car is not driven.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/core/object.h"
#include "vehicle_physics/vehicle_tuning.h"

class btRaycastVehicle;

namespace nr {

class RigidBody;
class PhysicsWorld;
class Propulsion;
class Transmission;
class GearBox;
class ContinuousTransmission;
class DriveForce;
class Wheel;
class DrivingAssist;
class FlipControl;
class VehicleTimeKeeper;

namespace detail {
struct VehicleSim;
class VehicleAction;
}  // namespace detail

class VehicleRoot : public Component {
  public:
    VehicleRoot();
    explicit VehicleRoot(const VehicleTuning& tuning);
    ~VehicleRoot() override;

    const VehicleTuning& tuning() const { return tuning_; }
    // tuning().wheelbaseM(), worked out once: the drivers and the steering
    // assist ask for it every step.
    float wheelbaseM() const { return wheelbaseM_; }

    // ---- inputs ----
    void setAccelerator(float v);     // -1..1; below 0 acts as brake
    void setBrake(float v);           // 0..1
    void setSteering(float v);        // -1..1, + steers right
    void setEmergencyBrake(float v);  // 0..1
    float accelerator() const { return accel_; }
    float brake() const { return brake_; }
    float steering() const { return steer_; }
    float emergencyBrake() const { return ebrake_; }
    void setBoostButton(bool held) { boostButton_ = held; }
    bool boostButton() const { return boostButton_; }
    // The brake pedal backs the car up from rest, and in reverse the
    // accelerator brakes.
    void setBrakeIsReverse(bool on) { brakeIsReverse_ = on; }
    bool brakeIsReverse() const { return brakeIsReverse_; }

    // ---- state (as of the last physics step) ----
    glm::vec3 velocity() const { return velocity_; }                          // world, m/s
    glm::vec3 localVelocity() const { return localVelocity_; }                // car frame, m/s
    glm::vec3 angularVelocity() const { return angularVelocity_; }            // world, rad/s
    glm::vec3 localAngularVelocity() const { return localAngularVelocity_; }  // car frame, rad/s
    float speedMs() const { return glm::length(velocity_); }
    float speedKmh() const { return speedMs() * 3.6f; }
    float forwardSpeedMs() const { return localVelocity_.z; }
    bool crashing() const { return crashTimeLeft_ > 0.f; }
    bool hover() const { return hover_; }
    void setHover(bool on) { hover_ = on; }
    bool reversing() const;
    float burnout() const { return burnout_; }  // 0..1
    int wheelsGrounded() const { return grounded_; }
    int wheelCount() const { return int(wheels_.size()); }
    glm::vec3 worldUp() const { return worldUp_; }
    void setWorldUp(glm::vec3 up);
    // The car is frozen (kinematic or not yet in the world).
    bool frozen() const { return frozen_; }

    // Gear index of the stepped gearbox (0 reverse, 1 neutral, 2.. forward);
    // with a continuous transmission 0 in reverse and 2 otherwise.
    int gear() const;
    float rpm() const;
    bool shifting() const;
    // Steering angle of the steered wheels, degrees, + right.
    float steerAngleDeg() const { return steerAngleDeg_; }

    // ---- parts ----
    Transmission* transmission() const;
    GearBox* gearBox() const;
    ContinuousTransmission* continuousTransmission() const;
    DriveForce* driveForce() const;
    RigidBody* body() const;
    const std::vector<Wheel*>& wheels() const { return wheels_; }

    // The propulsion, found among the car's components (root and children) at
    // start unless set here. The pointer must outlive the car or be cleared.
    Propulsion* propulsion() const;
    // A component that implements Propulsion reads as absent once destroyed.
    template <class C>
    void setPropulsion(C* p) {
        if constexpr (std::is_base_of_v<Component, C>)
            assignPropulsion(p, p ? p->lifetime().watch() : std::weak_ptr<void>(), p != nullptr);
        else
            assignPropulsion(p, {}, false);
    }

    // Physics step captured by the package's time keeper ÷ 0.01 s; without a
    // time keeper in the scene, the step this car found at its start.
    float timeFactor() const;

    // Marks a hard impact: the crashing flag stays set for seconds.
    void markCrash(float seconds);

    // Bullet's vehicle, null while the car is out of the world.
    btRaycastVehicle* bulletVehicle() const;

    // Hooks.
    void awake() override;
    void start() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    void fixedUpdate() override;
    void onCollision(const Collision& c) override;

  private:
    friend struct detail::VehicleSim;
    friend class detail::VehicleAction;
    void findParts();
    void simulate(float dt);  // one step, from inside the world step
    void readState();
    // The steps of simulate, in order; StepState carries what one step hands
    // to the next.
    struct StepState;
    void stepPedalsAndTransmission(StepState& s, float dt);
    void stepDriveForce(StepState& s, float dt);
    void stepSteering(StepState& s, float dt);
    void applyWheelForces(const StepState& s, float dt);
    void applyBodyForces(const StepState& s, float dt);
    void readWheels(const StepState& s, float dt);
    Propulsion* findPropulsion() const;
    void assignPropulsion(Propulsion* p, std::weak_ptr<void> life, bool tracked);

    VehicleTuning tuning_;
    float wheelbaseM_ = tuning_.wheelbaseM();
    float accel_ = 0.f, brake_ = 0.f, steer_ = 0.f, ebrake_ = 0.f;
    bool boostButton_ = false, brakeIsReverse_ = false, hover_ = false;

    glm::vec3 velocity_{0.f}, localVelocity_{0.f}, angularVelocity_{0.f},
        localAngularVelocity_{0.f};
    float crashTimeLeft_ = 0.f;
    float burnout_ = 0.f;
    int grounded_ = 0;
    glm::vec3 worldUp_{0.f, 1.f, 0.f};
    float steerAngleDeg_ = 0.f;
    bool frozen_ = true;
    float ownStep_ = 0.f;

    Handle<RigidBody> body_;
    Handle<Transmission> transmission_;
    Handle<DriveForce> drive_;
    Handle<DrivingAssist> assist_;
    Handle<FlipControl> flip_;
    Handle<VehicleTimeKeeper> keeper_;
    std::vector<Wheel*> wheels_;  // children of this car; refreshed at start
    std::vector<Handle<Wheel>> wheelHandles_;
    Propulsion* propulsion_ = nullptr;
    std::weak_ptr<void> propulsionLife_;
    bool propulsionTracked_ = false;   // propulsionLife_ watches it
    bool propulsionExplicit_ = false;  // set by the game, not found

    std::unique_ptr<detail::VehicleSim> sim_;
};

}  // namespace nr
