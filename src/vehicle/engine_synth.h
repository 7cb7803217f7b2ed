// The engine-sound synthesiser: a combustion engine made the way a real one
// makes its sound. Each cylinder's firing is a short pressure pulse; the
// pulses run down an exhaust pipe (a delay line whose open end reflects them
// back, which gives the pipe its resonances) and through a muffler body (a
// band-pass), and the tailpipe's sound is shaped by a low-pass. The car's
// engine data sets the character: the number of cylinders (firings per
// revolution), the idle and red-line rpm, and a tone from a big engine's low
// rumble (long pipes, wide pulses, a dark tailpipe) to a small engine's high
// rasp (short pipes, sharp pulses, a bright one).
//
// What is heard besides the firings: load (the throttle) sharpens and
// strengthens the pulses; a gear change cuts the load for the shift and pops
// once in the pipe; at the red line the limiter cuts the ignition in bursts
// (the stutter of a limiter); in reverse a gear whine rides on the engine.
//
// The main thread hands the inputs over once a frame (EngineSynthParams,
// through EngineSynthStream); the audio thread renders them with EngineSynth,
// which smooths them so a frame step never clicks.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "platform/audio/audio.h"

namespace nitro {

// An engine's character, from the car's data ("engine" in cars.json).
struct EngineCharacter {
    int cylinders = 4;          // 1..16
    float idleRpm = 850.f;      // rpm the engine never drops below while it runs
    float redlineRpm = 7000.f;  // rpm where the limiter cuts in
    float tone = 0.5f;          // 0 a low rumble .. 1 a high rasp
};

// What the synthesiser is told about one engine. Plain data: it is copied to
// the audio thread as it is.
struct EngineSynthParams {
    float rpm = 0.f;         // engine speed as heard; below idle reads as idle
    float throttle = 0.f;    // load, 0..1 (the gas pedal)
    float speedKmh = 0.f;    // road speed, for the reverse-gear whine
    bool shifting = false;   // a gear change is under way
    bool reversing = false;  // in reverse
    EngineCharacter character;
};
static_assert(std::is_trivially_copyable_v<EngineSynthParams>);

// One engine voice. Not thread-safe: it lives on the audio thread.
class EngineSynth {
  public:
    EngineSynth() : EngineSynth(0x9e3779b9u) {}
    explicit EngineSynth(std::uint32_t noiseSeed);

    // Forgets the smoothed state: the next render starts from the parameters.
    void reset();

    // Writes frames mono samples (within -1..1) for the parameters, gliding
    // from the previous call's parameters.
    void render(const EngineSynthParams& params, float* out, int frames, int sampleRate);

    // The firing frequency in Hz the parameters ask for (after idle and the
    // limits): the fundamental of the sound.
    static float firingFrequencyHz(const EngineSynthParams& params);
    // The rpm the parameters come to after idle and the limits.
    static float heardRpm(const EngineSynthParams& params);

    // Samples of the exhaust pipe's delay line; the longest pipe must fit.
    static constexpr int kPipeSamples = 2048;

  private:
    void updateBlock(const EngineSynthParams& p, int sampleRate);
    float noise();
    float pulse(float t) const;

    bool primed_ = false;
    float rpm_ = 0.f;    // smoothed
    float load_ = 0.f;   // smoothed throttle, 0..1
    float level_ = 0.f;  // smoothed loudness
    float whine_ = 0.f;  // smoothed reverse-whine amplitude
    bool wasShifting_ = false;
    double firePhase_ = 0.0;   // 0..1 between two firings
    int cylinder_ = 0;         // the cylinder that fires next
    float pulseAge_ = 1e9f;    // samples since the last firing
    float pulseAmp_ = 0.f;     // of the last firing
    float pulseWidth_ = 40.f;  // samples
    float pulseGain_ = 1.f;
    float popPending_ = 0.f;     // a shift's pop, fired with the next firing
    double limiterPhase_ = 0.0;  // 0..1, the ignition-cut cycle at the red line
    bool limiting_ = false;
    double whinePhase_ = 0.0;

    // exhaust: pipe (delay line with an inverting, lossy open end), muffler
    // (band-pass), tailpipe (one-pole low-pass), and the block's own thump
    std::array<float, kPipeSamples> pipe_{};
    int pipeAt_ = 0;
    int pipeLength_ = 100;
    float pipeLoss_ = 0.f;  // one-pole low-pass in the reflection
    float pipeLossCoef_ = 0.5f;
    float reflection_ = 0.6f;
    float bpB0_ = 0.f, bpA1_ = 0.f, bpA2_ = 0.f, bpX1_ = 0.f, bpX2_ = 0.f, bpY1_ = 0.f, bpY2_ = 0.f;
    float toneCoef_ = 0.5f, toneState_ = 0.f;
    float drive_ = 1.f;  // how hard the pipe's wave is bent
    float thumpCoef_ = 0.1f, thumpState_ = 0.f;
    float dcIn_ = 0.f, dcOut_ = 0.f;
    std::uint32_t seed_;
    std::uint32_t rng_;
};

// An engine as a mixer stream: the main thread sets the parameters, the audio
// thread renders them (see nr::AudioStream for the hand-over).
class EngineSynthStream : public nr::AudioStream {
  public:
    explicit EngineSynthStream(std::uint32_t noiseSeed = 0x9e3779b9u) : synth_(noiseSeed) {}
    void set(const EngineSynthParams& p) { wanted_ = p; }
    void publish() override { handed_ = wanted_; }
    void receive() override { live_ = handed_; }
    void render(float* out, int frames, int sampleRate) override {
        synth_.render(live_, out, frames, sampleRate);
    }

  private:
    EngineSynthParams wanted_, handed_, live_;
    EngineSynth synth_;
};

}  // namespace nitro
