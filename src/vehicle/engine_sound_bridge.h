// The bridge between a car's vehicle physics and its engine-sound
// synthesiser (engine_synth.h). The synthesiser's player below holds its
// inputs; the bridge writes them every frame: speed, shifting, engine rpm,
// gas pedal and reversing, and the maximum speed once. At start the bridge
// removes the motor's own engine sound, which the synthesiser replaces.
#pragma once

#include <cstdint>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "vehicle/engine_synth.h"

namespace nr {
class VehicleRoot;
class DriveForce;
}  // namespace nr

namespace nitro {

class Motor;
class CombustionMotor;

// What the synthesiser is fed, and the one value it gives back. It plays the
// engine as a stream on its object (made only when a sound device hears it).
class EngineSoundSynth : public nr::StreamPlayer {
  public:
    float speedKmh = 0.f;
    bool shifting = false;
    float rpm = 0.f;
    bool gasPedalPressed = false;
    bool reversing = false;
    float maxSpeed = 0.f;     // km/h, set once by the bridge
    float rpmLimit = 7000.f;  // the synthesiser's rev limit (car data), read by the bridge

    // Car data: the engine's character, and the bridge's rpm at the motor's
    // lowest and highest pitch (engineSoundRpm of minPitch and maxPitch). The
    // span between the two is heard as idle to the red line.
    EngineCharacter character;
    float bridgeRpmLow = 0.f;
    float bridgeRpmHigh = 0.f;

    // What the synthesiser is told now.
    EngineSynthParams params() const;

  protected:
    std::shared_ptr<nr::AudioStream> makeStream() override;
    void feed(nr::AudioStream& s) override;
};

// The mobile edition of the synthesiser: the same inputs.
class MobileEngineSoundSynth : public EngineSoundSynth {};

enum class ReleaseGasPedalAtShifting : std::int32_t { True = 0, False = 1 };
enum class RPMRelease : std::int32_t { Fast = 0, Slow = 1 };

// Feeds the synthesiser on its own object from the car it sits in.
class EngineSoundBridge : public nr::Component {
  public:
    nr::Handle<EngineSoundSynth> synth;
    nr::Handle<nr::VehicleRoot> vp;
    nr::Handle<CombustionMotor> gm;
    nr::Handle<nr::DriveForce> targetDrive;
    nr::Handle<Motor> engine;
    ReleaseGasPedalAtShifting releaseGasPedalAtShifting = ReleaseGasPedalAtShifting::True;
    RPMRelease rpmRelease = RPMRelease::Fast;
    nr::Handle<nr::Object> engineGameobject;
    float pitch = 0.f;
    float airPitch = 0.f;
    float pitchFactor = 0.f;
    float targetPitch = 0.f;
    nr::Handle<nr::Object> car;
    float actualAccel = 0.f;
    float rpmSensity = 20.f;  // divisor of the rpm offset; never left below 10

    void start() override;
    void update() override;

    void ShiftType();
    void RPMReleseType();
};

// The same for the mobile edition of the synthesiser; the pedal always reads
// released through a shift.
class MobileEngineSoundBridge : public nr::Component {
  public:
    nr::Handle<MobileEngineSoundSynth> synth;
    nr::Handle<nr::VehicleRoot> vp;
    nr::Handle<CombustionMotor> gm;
    nr::Handle<nr::DriveForce> targetDrive;
    nr::Handle<Motor> engine;
    nr::Handle<nr::Object> engineGameobject;
    float pitch = 0.f;
    float airPitch = 0.f;
    float pitchFactor = 0.f;
    float targetPitch = 0.f;
    nr::Handle<nr::Object> car;
    float actualAccel = 0.f;
    RPMRelease rpmRelease = RPMRelease::Fast;
    float rpmSensity = 20.f;

    void start() override;
    void update() override;

    void RPMReleseType();
};

// The synthesiser rpm for a bridge pitch: the ratio minPitch / maxPitch is
// taken off the pitch (the division binds first), times the rpm limit, less
// the limit / rpmSensity.
float engineSoundRpm(float pitch, float minPitch, float maxPitch, float rpmLimit, float rpmSensity);

}  // namespace nitro
