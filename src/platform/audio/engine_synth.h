// The engine-sound synthesiser: a combustion engine made from harmonics of the
// firing frequency (rpm / 60 x cylinders / 2), a few half orders for the
// uneven beat of the cylinders, and exhaust noise pulsing with the firings.
// Load (the throttle) brightens the harmonics and raises the noise; off the
// throttle the engine is softer and darker. The main thread hands the inputs
// over once a frame (EngineSynthParams); the audio callback renders them with
// EngineSynth, which smooths them so a frame step never clicks.
#pragma once

#include <cstdint>
#include <type_traits>

namespace nr {

// What the game tells the synthesiser about one engine. Plain data: it is
// copied to the audio thread as it is.
struct EngineSynthParams {
    float rpm = 0.f;             // engine speed; below idleRpm reads as idle
    float rpmLimit = 7000.f;     // rev limit, rpm; the top of the tone range
    float idleRpm = 800.f;       // rpm the engine never drops below while it runs
    float throttle = 0.f;        // load, 0..1 (the gas pedal)
    float speedKmh = 0.f;        // road speed, for the reverse-gear whine
    float maxSpeedKmh = 250.f;   // top speed, km/h
    bool shifting = false;       // a gear change is under way (the load drops)
    bool reversing = false;      // in reverse: a gear whine rides on the engine
    int cylinders = 4;           // 1..16
};
static_assert(std::is_trivially_copyable_v<EngineSynthParams>);

// The game-side inputs as the engine-sound bridge writes them. T is any type
// with the fields speedKmh, shifting, rpm, gasPedalPressed, reversing,
// maxSpeed (km/h) and rpmLimit.
template <class T>
EngineSynthParams engineSynthParamsOf(const T& s) {
    EngineSynthParams p;
    p.rpm = s.rpm;
    p.rpmLimit = s.rpmLimit;
    p.throttle = s.gasPedalPressed ? 1.f : 0.f;
    p.speedKmh = s.speedKmh;
    p.maxSpeedKmh = s.maxSpeed;
    p.shifting = s.shifting;
    p.reversing = s.reversing;
    return p;
}

// One engine voice. Not thread-safe: it lives on the audio thread.
class EngineSynth {
  public:
    EngineSynth() : EngineSynth(0x9e3779b9u) {}
    explicit EngineSynth(std::uint32_t noiseSeed);

    // Forgets the smoothed state: the next render starts from the parameters.
    void reset();

    // Writes frames mono samples (about -1..1) for the parameters, gliding
    // from the previous call's parameters.
    void render(const EngineSynthParams& params, float* out, int frames, int sampleRate);

    // The firing frequency in Hz the parameters ask for (after idle and the
    // limits), the fundamental of the tone.
    static float firingFrequencyHz(const EngineSynthParams& params);

  private:
    static constexpr int kOrders = 12;  // multiples of half the firing frequency
    static constexpr int kBlock = 32;   // samples between updates of the tone

    void updateTone(const EngineSynthParams& p, int sampleRate);
    float noise();

    bool primed_ = false;
    double phase_ = 0.0;     // 0..1 over two firing periods
    float rpm_ = 0.f;        // smoothed
    float load_ = 0.f;       // smoothed throttle, 0..1
    float level_ = 0.f;      // smoothed loudness
    float whine_ = 0.f;      // smoothed reverse-whine amplitude
    double whinePhase_ = 0.0;
    float amp_[kOrders + 1] = {};
    float norm_ = 1.f;
    float noiseAmp_ = 0.f;
    float noiseCoef_ = 0.f;  // one-pole low-pass coefficient
    float noiseState_ = 0.f;
    float noiseState2_ = 0.f;
    float dcIn_ = 0.f, dcOut_ = 0.f;
    std::uint32_t seed_;
    std::uint32_t rng_;
};

}  // namespace nr
