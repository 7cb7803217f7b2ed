/*
 * Turns the car's driving state into the inputs of the engine synthesiser. Both bridges share two
 * templates: setUpBridge() finds the parts once at start, and stepBridge() works out pedal, pitch
 * and rpm every frame and writes them to the synth. The synth's params() then rescales that rpm to
 * the engine's own red line, and feed() passes the result to the audio stream. Pitch and airPitch
 * carry over from frame to frame, so the order of steps within a frame matters.
 */
#include "vehicle/engine_sound_bridge.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/core/math.h"
#include "vehicle/motor.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

namespace {

constexpr float kMaxSpeedKmh = 250.f;
constexpr float kMinRpmSensity = 10.f;

float lerp01(float a, float b, float t) {
    return a + (b - a) * std::clamp(t, 0.f, 1.f);
}

// Initialisation shared by both bridges.
template <class Bridge, class Synth>
void setUpBridge(Bridge& b) {
    nr::Object& self = b.object();
    nr::Object* root = self.root();
    b.car = root;
    // The engine object may sit directly under the root or under the chassis. If neither is found,
    // the motor handles stay empty and stepBridge() returns early every frame.
    nr::Object* eng = root->findChild("engine");
    if (!eng) eng = root->findChild("chassis/engine");
    b.engineGameobject = eng;
    b.synth = self.component<Synth>();
    b.vp = root->component<nr::VehicleRoot>();
    if (eng) {
        b.gm = eng->component<CombustionMotor>();
        b.targetDrive = eng->component<nr::DriveForce>();
        b.engine = eng->component<Motor>();
        // The synthesiser replaces the motor's own engine sound.
        if (nr::AudioSource* s = eng->component<nr::AudioSource>()) self.engine().destroy(s);
    }
    if (b.synth) b.synth->maxSpeed = kMaxSpeedKmh;
}

// The frame step shared by both bridges.
template <class Bridge>
void stepBridge(Bridge& b, bool releaseAtShift) {
    EngineSoundSynth* synth = b.synth.get();
    nr::VehicleRoot* vp = b.vp.get();
    CombustionMotor* gm = b.gm.get();
    Motor* engine = b.engine.get();
    if (!synth || !vp || !gm || !engine) return;  // not a car this bridge can feed

    const float dt = b.time().deltaTime();
    const float throttle = vp->accelerator();
    const float brake = vp->brake();
    const float burnout = vp->burnout();
    const bool reversing = vp->reversing();
    const bool grounded = vp->wheelsGrounded() > 0;
    const bool shifting = gm->shifting();

    synth->speedKmh = vp->speedMs() * 3.6f;
    synth->shifting = shifting;

    // Fast follows the pedal, or the brake while that drives the car backwards, and burnout blends
    // it upwards: throttle 0.2 with burnout 0.5 gives 0.35. Slow ignores the pedal and stays at
    // 0.1 or more, so the coasting cases below, which test for exactly 0, do not arise.
    if (b.rpmRelease == RPMRelease::Fast) {
        const float a = (vp->brakeIsReverse() && reversing && throttle <= 0.f) ? brake : throttle;
        b.actualAccel = lerp01(a, std::max(throttle, burnout), burnout);
    } else {
        b.actualAccel = lerp01(0.1f, std::max(0.1f, burnout), burnout);
    }

    if (!engine->ignition) b.targetPitch = 0.f;

    if (engine->ignition && engine->health > 0.f) {
        // Off the ground with no pedal the pitch sinks slowly, losing about half of what is left
        // per second; touching down or pressing the pedal restores it at once.
        if (grounded || b.actualAccel != 0.f)
            b.airPitch = 1.f;
        else
            b.airPitch = lerp01(b.airPitch, 0.f, 0.5f * dt);

        const float gasFactor = (b.actualAccel == 0.f && grounded) ? 0.5f : 1.f;

        float shiftFactor = 1.f;
        if (shifting) {
            const nr::GearBox* box = gm->gearbox();
            const float delay = box ? box->shiftDelay() : 0.f;
            const float left = box ? box->shiftTimeLeft() : 0.f;
            // With a delay of 0.4 s and 0.2 s left, the sine gives 1, a swell that starts and ends
            // at 0; the other branch gives 0.04 / 0.4 = 0.1 and falls to 0 as the time runs out. A
            // delay of 0 leaves the factor at 1, which avoids the division.
            if (delay > 0.f) {
                shiftFactor = gm->pitchIncreaseBetweenShift ? std::sin(left / delay * nr::kPi)
                                                            : std::min(delay, left * left) / delay;
            }
        }

        b.pitchFactor = gasFactor * shiftFactor * b.airPitch;
        const float feedback = b.targetDrive ? b.targetDrive->feedbackRpm() : gm->engineRPM;
        const float maxK = gm->maxRPM > 0.f ? gm->maxRPM : 1.f;
        // A feedback of 6000 with maxRPM 8 gives 0.75 before the factor. The inner lerp01 below
        // holds the result to the range from minPitch to maxPitch.
        b.targetPitch = std::fabs(feedback * 0.001f / maxK) * b.pitchFactor;
        b.pitch =
            lerp01(b.pitch, lerp01(engine->minPitch, engine->maxPitch, b.targetPitch), 20.f * dt);
    } else {
        // Out of ignition or health: the engine falls silent for good.
        b.object().setActive(false);
        return;
    }

    synth->rpm =
        engineSoundRpm(b.pitch, engine->minPitch, engine->maxPitch, synth->rpmLimit, b.rpmSensity);
    if (b.rpmSensity < kMinRpmSensity) b.rpmSensity = kMinRpmSensity;

    bool pressed = throttle != 0.f && !(releaseAtShift && shifting);
    synth->reversing = reversing;
    // Comes after the shift test on purpose of order: reversing on the brake reads as a pressed
    // pedal even while a shift would release it.
    if (vp->brakeIsReverse() && reversing && brake > 0.f) pressed = true;
    synth->gasPedalPressed = pressed;
}

}  // namespace

EngineSynthParams EngineSoundSynth::params() const {
    EngineSynthParams p;
    p.character = character;
    const float span = bridgeRpmHigh - bridgeRpmLow;
    // The bridge's rpm runs well past the limit at the top of the pitch range
    // (its offset is not normalised); the share of the span is what counts.
    const float share = span > 0.f ? (rpm - bridgeRpmLow) / span : rpm / std::max(1.f, rpmLimit);
    p.rpm = std::max(0.f, share) * character.redlineRpm;
    p.throttle = gasPedalPressed ? 1.f : 0.f;
    p.speedKmh = speedKmh;
    p.shifting = shifting;
    p.reversing = reversing;
    return p;
}

std::shared_ptr<nr::AudioStream> EngineSoundSynth::makeStream() {
    // Each car's voice its own noise, the same from run to run.
    return std::make_shared<EngineSynthStream>(0x9e3779b9u +
                                               7919u * std::uint32_t(creationOrder()));
}

void EngineSoundSynth::feed(nr::AudioStream& s) {
    // The cast is unchecked, so s must be a stream that makeStream() built. set() fills only the
    // sender's copy; publish() and receive() carry it on to the rendering side.
    static_cast<EngineSynthStream&>(s).set(params());
}

float engineSoundRpm(float pitch, float minPitch, float maxPitch, float rpmLimit,
                     float rpmSensity) {
    // Pitch 1 with minPitch 0.5, maxPitch 2, limit 7000 and sensity 20 gives 0.75 * 7000 - 350 =
    // 4900. A zero divisor drops its term. The result can be negative at low pitch and above the
    // limit at high pitch; params() deals with both through the span.
    const float ratio = maxPitch != 0.f ? minPitch / maxPitch : 0.f;
    const float offset = rpmSensity != 0.f ? rpmLimit / rpmSensity : 0.f;
    return (pitch - ratio) * rpmLimit - offset;
}

void EngineSoundBridge::start() {
    setUpBridge<EngineSoundBridge, EngineSoundSynth>(*this);
}
void EngineSoundBridge::update() {
    stepBridge(*this, releaseGasPedalAtShifting == ReleaseGasPedalAtShifting::True);
}
void EngineSoundBridge::ShiftType() {
    // stepBridge() is handed this setting anew each frame, so a switch takes effect at the next
    // update.
    releaseGasPedalAtShifting = releaseGasPedalAtShifting == ReleaseGasPedalAtShifting::True
                                    ? ReleaseGasPedalAtShifting::False
                                    : ReleaseGasPedalAtShifting::True;
}
void EngineSoundBridge::RPMReleseType() {
    rpmRelease = rpmRelease == RPMRelease::Slow ? RPMRelease::Fast : RPMRelease::Slow;
}

void MobileEngineSoundBridge::start() {
    setUpBridge<MobileEngineSoundBridge, MobileEngineSoundSynth>(*this);
}
void MobileEngineSoundBridge::update() {
    stepBridge(*this, true);
}
void MobileEngineSoundBridge::RPMReleseType() {
    rpmRelease = rpmRelease == RPMRelease::Slow ? RPMRelease::Fast : RPMRelease::Slow;
}

}  // namespace nitro
