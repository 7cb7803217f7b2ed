// The motor of every car: the game's layer over the vehicle package's drive.
//
// Motor holds what the game adds on top of the package: the boost reserve the
// player burns with its overlay, colour filter, wider view, flame, trails,
// particles and sounds; the automatic opening of a NOS bottle once the reserve
// has run dry; the car's health with its damage smoke; and the engine sound's
// pitch and volume. The two concrete motors below compute the torque the
// package asks for (nr::Propulsion) and set the engine sound's target pitch.
//
// A derived motor calls Motor::start() and Motor::fixedUpdate() first, before
// its own work, and Motor::update() last, after it.
//
// Scene builders: add the car's input adapter (MobileInputGet) before the
// motor, so that in one physics step the motor's throttle override of the
// boost comes after the player's input.
#pragma once

#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/render/render_model.h"
#include "vehicle/curve.h"
#include "vehicle_physics/propulsion.h"

namespace nr {
class VehicleRoot;
class GearBox;
}  // namespace nr

namespace nitro {

class Motor : public nr::Component, public nr::Propulsion {
  public:
    // ---- fields, in the car data's order ----
    nr::Handle<nr::VehicleRoot> vp;  // the topmost vehicle root above the motor (set at start)
    bool ignition = true;            // engine running: no boost and no engine sound without it
    float power = 1.f;               // drive power factor
    Curve inputCurve = Curve::easeInOut(0.f, 0.f, 1.f, 1.f);  // throttle -> drive input
    float actualInput = 0.f;                                  // the throttle after the curve
    nr::Handle<nr::AudioSource> snd;  // engine sound on the motor's own object (set at start)
    float minPitch = 0.5f;            // engine sound pitch at target pitch 0
    float maxPitch = 1.5f;            // ... and at target pitch 1
    float targetPitch = 0.f;          // 0..1 between minPitch and maxPitch; 0 without ignition
    float pitchFactor = 0.f;
    float airPitch = 0.f;
    bool canBoost = true;    // this car may boost at all
    bool boosting = false;   // the boost burns in this physics step
    float boost = 1.f;       // the reserve, kept within 0..maxBoost
    bool boostPrev = false;  // boosting at the end of the previous physics step
    Curve boostPowerCurve =
        Curve::easeInOut(0.f, 0.1f, 50.f, 0.2f);  // extra drive by forward speed (m/s)
    float maxBoost = 1.f;                         // capacity of the reserve
    float boostBurnRate = 0.01f;               // per step: rate x time scale x 0.05 x time factor
    nr::Handle<nr::AudioSource> boostLoopSnd;  // played while boosting
    nr::Handle<nr::AudioSource> boostSnd;      // one-shot player for the cues (made at start)
    nr::ClipRef boostStart;                    // cue when the boost starts
    nr::ClipRef boostEnd;                      // cue when it ends
    std::vector<nr::Handle<nr::ParticleSystem>> boostParticles;  // run only while boosting
    float strength = 1.f;                                        // not used by the motor
    float health = 1.f;                                          // 0..1, lowered by impacts
    nr::Handle<nr::ParticleSystem> smoke;                        // damage smoke
    float initialSmokeEmission = 0.f;  // the smoke's authored rate (taken at start)
    bool isBoostFOV = false;           // the boost effects are on

    // ---- the three overridable operations ----
    void start() override;        // initialisation
    void fixedUpdate() override;  // physics step: burn, effects, sounds
    void update() override;       // frame step: engine sound, particles, smoke

    // Stunt boost from the package's detector.
    void addBoostReserve(float amount) override { boost += amount; }

    // The extra drive share while boosting at this forward speed (0 when not).
    float boostFactor() const;

  protected:
    Motor() = default;

  private:
    void boostEffectsOn();
    void boostEffectsOff();
    void NOSBottleHandler();
};

// A combustion engine: torque from the car's torque curve at the engine speed
// the package feeds back, scaled by power, the throttle curve, the boost and
// the health; the pitch follows the engine speed.
class CombustionMotor : public Motor {
  public:
    float maxRPM = 0.f;                      // thousands of rpm; 0 takes the car's tuning at start
    float idleRPM = 0.f;                     // thousands of rpm; 0 takes the car's tuning at start
    bool pitchIncreaseBetweenShift = false;  // the engine sound rises through a shift
    float engineRPM = 0.f;                   // engine speed of the last physics step, rpm
    float targetRPM = 0.f;  // the speed the throttle asks for (boost included), rpm

    bool shifting() const;
    // The car's stepped gearbox, null with a continuous transmission.
    nr::GearBox* gearbox() const;

    float torqueNm(float engineRpm, float throttle, float dt) override;

    void start() override;
    void fixedUpdate() override;
    void update() override;
};

// A hover drive: a flat thrust with no torque curve; it marks the car as a
// hover car, so the boost starts from rolling either way.
class HoverMotor : public Motor {
  public:
    float thrustTorqueNm = 400.f;  // N·m at full input

    float torqueNm(float engineRpm, float throttle, float dt) override;

    void start() override;
    void fixedUpdate() override;
    void update() override;
};

}  // namespace nitro
