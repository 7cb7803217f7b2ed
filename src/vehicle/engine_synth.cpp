#include "vehicle/engine_synth.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math.h"

namespace nitro {

namespace {

constexpr int kBlock = 32;  // samples between updates of the smoothed inputs

// Time constants of the smoothing, seconds.
constexpr float kRpmTau = 0.03f;
constexpr float kLoadAttackTau = 0.05f;
constexpr float kLoadReleaseTau = 0.12f;
constexpr float kLevelTau = 0.05f;
constexpr float kShiftCutTau = 0.015f;  // the clutch opens at once

constexpr float kShiftLoad = 0.15f;  // share of the load left while a gear change is under way
constexpr float kShiftPop = 1.6f;    // extra pulse amplitude of the pop at a shift
constexpr float kLimiterStartShare = 0.985f;  // of the red line
constexpr double kLimiterHz = 12.0;           // ignition-cut bursts a second at the red line
constexpr double kLimiterCutShare = 0.5;      // of each burst the ignition is cut
constexpr float kOutputGain = 0.85f;          // the soft limit of the voice stays below full scale
constexpr float kVoiceGain = 0.55f;           // keeps full throttle mostly clear of the soft limit

// Each cylinder fires a little stronger or weaker: the engine's beat. A
// big, low-revving engine is far more uneven than a small high-revving one.
constexpr float kCylinderPattern[16] = {0.9f,  -0.6f, 0.3f,  -1.f, 0.7f,  -0.2f, 1.f,   -0.8f,
                                        -0.4f, 0.5f,  -0.9f, 0.2f, -0.1f, 0.8f,  -0.7f, 0.4f};

float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
float smoothing(float tau, int samples, int sampleRate) {
    return 1.f - std::exp(-float(samples) / (tau * float(sampleRate)));
}
float onePole(float cutoffHz, int sampleRate) {
    return 1.f - std::exp(-float(nr::kTwoPiD) * cutoffHz / float(sampleRate));
}

struct Sane {
    int cylinders;
    float idle, redline, rpm, tone;
};

Sane saneOf(const EngineSynthParams& p) {
    Sane s;
    s.cylinders = std::clamp(p.character.cylinders, 1, 16);
    s.redline = std::clamp(finiteOr(p.character.redlineRpm, 7000.f), 1000.f, 25000.f);
    s.idle = std::clamp(finiteOr(p.character.idleRpm, 850.f), 100.f, s.redline * 0.5f);
    s.rpm = std::clamp(finiteOr(p.rpm, s.idle), s.idle, s.redline * 1.02f);
    s.tone = std::clamp(finiteOr(p.character.tone, 0.5f), 0.f, 1.f);
    return s;
}

}  // namespace

EngineSynth::EngineSynth(std::uint32_t noiseSeed)
    : seed_(noiseSeed ? noiseSeed : 1u), rng_(seed_) {}

void EngineSynth::reset() {
    const std::uint32_t seed = seed_;
    *this = EngineSynth(seed);
}

float EngineSynth::heardRpm(const EngineSynthParams& p) {
    return saneOf(p).rpm;
}

float EngineSynth::firingFrequencyHz(const EngineSynthParams& p) {
    const Sane s = saneOf(p);
    return s.rpm / 60.f * float(s.cylinders) /
           2.f;  // four-stroke: each cylinder fires every second turn
}

float EngineSynth::noise() {
    // xorshift32: cheap and allocation free.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return float(rng_) * (2.f / 4294967296.f) - 1.f;
}

// The pressure of one firing at t pulse widths after it: a push, then a
// weaker pull as the gas behind it expands.
float EngineSynth::pulse(float t) const {
    if (t < 0.f || t >= 2.f) return 0.f;
    const float c = std::cos(2.f * nr::kPi * (t < 1.f ? t : t - 1.f));
    return t < 1.f ? 0.5f * (1.f - c) : -0.35f * 0.5f * (1.f - c);
}

void EngineSynth::updateBlock(const EngineSynthParams& p, int sampleRate) {
    const Sane s = saneOf(p);
    float load = std::clamp(finiteOr(p.throttle, 0.f), 0.f, 1.f);
    if (p.shifting) load *= kShiftLoad;
    const float speed = std::max(0.f, finiteOr(p.speedKmh, 0.f));
    const float whine = p.reversing ? 0.06f * std::min(1.f, speed / 30.f) : 0.f;

    if (!primed_) {
        rpm_ = s.rpm;
        load_ = load;
    } else {
        rpm_ += (s.rpm - rpm_) * smoothing(kRpmTau, kBlock, sampleRate);
        const float tau =
            load > load_ ? kLoadAttackTau : (p.shifting ? kShiftCutTau : kLoadReleaseTau);
        load_ += (load - load_) * smoothing(tau, kBlock, sampleRate);
    }
    const float rev = std::clamp((rpm_ - s.idle) / (s.redline - s.idle), 0.f, 1.f);
    const float level = (0.45f + 0.55f * load_) * (0.6f + 0.4f * rev);
    level_ = primed_ ? level_ + (level - level_) * smoothing(kLevelTau, kBlock, sampleRate) : level;
    whine_ += (whine - whine_) * smoothing(kLevelTau, kBlock, sampleRate);

    if (p.shifting && !wasShifting_) popPending_ = kShiftPop;
    wasShifting_ = p.shifting;
    limiting_ = rpm_ >= s.redline * kLimiterStartShare && load_ > 0.3f;

    // The exhaust by the tone: a low rumble has long pipes, wide pulses and
    // a dark tailpipe; a high rasp short pipes, sharp pulses, a bright one.
    const float t = s.tone;
    const float nyquist = 0.45f * float(sampleRate);
    const float pipeHz = lerp(75.f, 420.f, t);
    pipeLength_ = std::clamp(int(float(sampleRate) / (2.f * pipeHz)), 8, kPipeSamples - 1);
    reflection_ = lerp(0.72f, 0.6f, t);
    pipeLossCoef_ = onePole(std::min(nyquist, lerp(1200.f, 5000.f, t)), sampleRate);
    const float firing = rpm_ / 60.f * float(s.cylinders) / 2.f;
    const float widthS = std::min(lerp(2.0e-3f, 0.3e-3f, t), 0.45f / std::max(1.f, firing));
    pulseWidth_ = std::max(2.f, widthS * float(sampleRate));
    // A sharp pulse carries as much energy as a wide one.
    pulseGain_ = std::sqrt(2.0e-3f * float(sampleRate) / pulseWidth_);
    // Muffler body: a band-pass (constant peak gain).
    const float mufflerHz = std::min(nyquist, lerp(160.f, 950.f, t) * (0.8f + 0.4f * rev));
    const float w0 = float(nr::kTwoPiD) * mufflerHz / float(sampleRate);
    const float alpha = std::sin(w0) / (2.f * 1.8f);
    const float a0 = 1.f + alpha;
    bpB0_ = alpha / a0;
    bpA1_ = -2.f * std::cos(w0) / a0;
    bpA2_ = (1.f - alpha) / a0;
    toneCoef_ = onePole(
        std::min(nyquist, lerp(900.f, 7000.f, t) * (0.6f + 0.4f * load_ + 0.2f * rev)), sampleRate);
    // A rasp is the pipe driven hard: its wave is bent into overtones.
    drive_ = 1.f + 5.f * t * (0.3f + 0.7f * load_);
    // The block's thump carries the firing frequency itself.
    thumpCoef_ = onePole(std::min(nyquist, std::max(120.f, 1.5f * firing)), sampleRate);
    primed_ = true;
}

void EngineSynth::render(const EngineSynthParams& params, float* out, int frames, int sampleRate) {
    if (frames <= 0 || !out) return;
    if (sampleRate <= 0) {
        std::fill(out, out + frames, 0.f);
        return;
    }
    const Sane s = saneOf(params);
    const float uneven = lerp(0.2f, 0.05f, s.tone);
    int i = 0;
    while (i < frames) {
        const bool wasPrimed = primed_;
        const float prevRpm = rpm_;
        const float prevLevel = level_;
        updateBlock(params, sampleRate);
        const int n = std::min(kBlock, frames - i);
        const double perRpm =
            double(s.cylinders) / 2.0 / 60.0 / sampleRate;  // firings a sample per rpm
        const double inc1 = double(rpm_) * perRpm;
        const double inc0 = wasPrimed ? double(prevRpm) * perRpm : inc1;
        const float level0 = wasPrimed ? prevLevel : level_;
        const double whineInc =
            (180.0 + 11.0 * std::max(0.f, finiteOr(params.speedKmh, 0.f))) / sampleRate;

        for (int k = 0; k < n; ++k) {
            const float f = float(k) / float(n);
            firePhase_ += inc0 + (inc1 - inc0) * f;
            limiterPhase_ += kLimiterHz / sampleRate;
            if (limiterPhase_ >= 1.0) limiterPhase_ -= 1.0;
            if (firePhase_ >= 1.0) {
                firePhase_ -= std::floor(firePhase_);
                const bool cut = limiting_ && limiterPhase_ < kLimiterCutShare;
                if (!cut) {
                    pulseAmp_ = (0.45f + 0.55f * load_) *
                                    (1.f + uneven * kCylinderPattern[cylinder_]) *
                                    (1.f + 0.04f * noise()) +
                                popPending_;
                    popPending_ = 0.f;
                    pulseAge_ = 0.f;
                }
                cylinder_ = (cylinder_ + 1) % s.cylinders;
            }
            const float e = pulseGain_ * pulseAmp_ * pulse(pulseAge_ / pulseWidth_);
            pulseAge_ += 1.f;

            // The pipe: what comes back from the open end returns inverted and duller.
            const float back =
                pipe_[std::size_t((pipeAt_ - pipeLength_ + kPipeSamples) % kPipeSamples)];
            pipeLoss_ += (back - pipeLoss_) * pipeLossCoef_;
            const float wave = e - reflection_ * pipeLoss_;
            pipe_[std::size_t(pipeAt_)] = wave;
            pipeAt_ = (pipeAt_ + 1) % kPipeSamples;

            const float muffled = bpB0_ * (wave - bpX2_) - bpA1_ * bpY1_ - bpA2_ * bpY2_;
            bpX2_ = bpX1_;
            bpX1_ = wave;
            bpY2_ = bpY1_;
            bpY1_ = muffled;
            thumpState_ += (e - thumpState_) * thumpCoef_;

            // Turbulence rides on the pulses, more under load.
            const float rush = noise() * (0.05f + 0.25f * load_) * (0.15f + e);
            float x = 0.45f * wave + 1.1f * muffled + 1.4f * thumpState_ + rush;
            x = std::tanh(drive_ * x) / std::sqrt(drive_);
            toneState_ += (x - toneState_) * toneCoef_;
            x = toneState_;

            // Remove the offset the pulses leave.
            const float y = x - dcIn_ + 0.995f * dcOut_;
            dcIn_ = x;
            dcOut_ = y;
            float v = kVoiceGain * y * (level0 + (level_ - level0) * f);
            if (whine_ > 0.f) {
                whinePhase_ += whineInc;
                if (whinePhase_ >= 1.0) whinePhase_ -= 1.0;
                v += whine_ * float(std::sin(nr::kTwoPiD * whinePhase_));
            }
            out[i + k] = kOutputGain * std::tanh(v);
        }
        i += n;
    }
}

}  // namespace nitro
