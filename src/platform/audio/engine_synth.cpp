#include "engine_synth.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math.h"

namespace nr {

namespace {

// Time constants of the smoothing, seconds.
constexpr float kRpmTau = 0.035f;
constexpr float kLoadAttackTau = 0.06f;
constexpr float kLoadReleaseTau = 0.15f;
constexpr float kLevelTau = 0.05f;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float smoothing(float tau, int samples, int sampleRate) {
    return 1.f - std::exp(-float(samples) / (tau * float(sampleRate)));
}

struct Limits {
    float idle, limit, rpm;
    int cylinders;
};

Limits limitsOf(const EngineSynthParams& p) {
    Limits l;
    l.limit = std::max(1000.f, finiteOr(p.rpmLimit, 7000.f));
    l.idle = std::clamp(finiteOr(p.idleRpm, 800.f), 100.f, l.limit * 0.5f);
    // The bridge's rpm goes negative at a standstill: that is idle.
    l.rpm = std::clamp(finiteOr(p.rpm, l.idle), l.idle, l.limit * 1.1f);
    l.cylinders = std::clamp(p.cylinders, 1, 16);
    return l;
}

}  // namespace

EngineSynth::EngineSynth(std::uint32_t noiseSeed) : seed_(noiseSeed ? noiseSeed : 1u), rng_(seed_) {}

void EngineSynth::reset() {
    primed_ = false;
    phase_ = whinePhase_ = 0.0;
    noiseState_ = noiseState2_ = dcIn_ = dcOut_ = 0.f;
    rng_ = seed_;
}

float EngineSynth::firingFrequencyHz(const EngineSynthParams& p) {
    const Limits l = limitsOf(p);
    return l.rpm / 60.f * float(l.cylinders) / 2.f;
}

float EngineSynth::noise() {
    // xorshift32: cheap and allocation free, good enough for exhaust hiss.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return float(rng_) * (2.f / 4294967296.f) - 1.f;
}

void EngineSynth::updateTone(const EngineSynthParams& p, int sampleRate) {
    const Limits l = limitsOf(p);
    float load = std::clamp(finiteOr(p.throttle, 0.f), 0.f, 1.f);
    if (p.shifting) load *= 0.3f;
    const float speed = std::max(0.f, finiteOr(p.speedKmh, 0.f));
    const float whine = p.reversing ? 0.07f * std::min(1.f, speed / 30.f) : 0.f;

    if (!primed_) {
        rpm_ = l.rpm;
        load_ = load;
        primed_ = true;
        level_ = -1.f;  // set below without a glide
    } else {
        rpm_ += (l.rpm - rpm_) * smoothing(kRpmTau, kBlock, sampleRate);
        const float tau = load > load_ ? kLoadAttackTau : kLoadReleaseTau;
        load_ += (load - load_) * smoothing(tau, kBlock, sampleRate);
    }
    const float rev = std::clamp((rpm_ - l.idle) / (l.limit - l.idle), 0.f, 1.f);

    // Louder with revs and load; off the throttle clearly softer.
    const float level = (0.3f + 0.7f * load_) * (0.5f + 0.5f * rev);
    if (level_ < 0.f)
        level_ = level;
    else
        level_ += (level - level_) * smoothing(kLevelTau, kBlock, sampleRate);
    whine_ += (whine - whine_) * smoothing(kLevelTau, kBlock, sampleRate);

    // Even orders are the firing harmonics (order 2 is the firing frequency);
    // odd orders the half orders of cylinder imbalance, which grow into a
    // burble when the engine is revved off the throttle.
    const float firing = rpm_ / 60.f * float(l.cylinders) / 2.f;
    const float base = firing / 2.f;
    const float brightness = 0.75f * load_ + 0.25f * rev;
    const float nyquist = 0.45f * float(sampleRate);
    float sum = 0.f;
    for (int n = 1; n <= kOrders; ++n) {
        float a = 0.f;
        if (n % 2 == 0) {
            const int k = n / 2;  // harmonic of the firing frequency
            a = std::pow(0.55f, float(k - 1)) * (1.f + brightness * 0.35f * float(k - 1));
        } else {
            a = 0.12f * (1.f + (1.f - load_) * rev) / float(n);
        }
        if (base * float(n) >= nyquist) a = 0.f;
        amp_[n] = a;
        sum += a;
    }
    norm_ = sum > 0.f ? 1.f / sum : 0.f;

    // Exhaust noise: brighter with revs, much stronger under load.
    noiseAmp_ = (0.06f + 0.3f * load_) * (0.6f + 0.4f * rev);
    const float cutoff = std::min(nyquist, 350.f + 2600.f * rev + 1500.f * load_);
    noiseCoef_ = 1.f - std::exp(-float(kTwoPiD) * cutoff / float(sampleRate));
}

void EngineSynth::render(const EngineSynthParams& params, float* out, int frames, int sampleRate) {
    if (frames <= 0 || !out) return;
    if (sampleRate <= 0) {
        std::fill(out, out + frames, 0.f);
        return;
    }
    int i = 0;
    while (i < frames) {
        const bool wasPrimed = primed_;
        const float prevRpm = rpm_;
        const float prevLevel = level_;
        updateTone(params, sampleRate);
        const int n = std::min(kBlock, frames - i);
        const Limits l = limitsOf(params);
        const double cycles = double(l.cylinders) / 4.0 / 60.0;  // half-firing Hz per rpm
        const double inc1 = double(rpm_) * cycles / sampleRate;
        const double inc0 = wasPrimed ? double(prevRpm) * cycles / sampleRate : inc1;
        const float level0 = wasPrimed ? prevLevel : level_;
        const double whineInc = (200.0 + 12.0 * std::max(0.f, finiteOr(params.speedKmh, 0.f))) / sampleRate;

        for (int s = 0; s < n; ++s) {
            const float t = float(s) / float(n);
            phase_ += inc0 + (inc1 - inc0) * t;
            if (phase_ >= 1.0) phase_ -= std::floor(phase_);
            const double theta = kTwoPiD * phase_;
            const float s1 = float(std::sin(theta));
            const float c1 = float(std::cos(theta));
            // sin(n theta) by the Chebyshev recurrence: one sine a sample.
            float prev = 0.f, cur = s1, tone = amp_[1] * s1;
            for (int k = 2; k <= kOrders; ++k) {
                const float next = 2.f * c1 * cur - prev;
                prev = cur;
                cur = next;
                tone += amp_[k] * cur;
            }
            tone *= norm_;

            // Noise in pulses with the firings (cos of the firing phase).
            const float c2 = 2.f * c1 * c1 - 1.f;
            const float pulse = 0.5f + 0.5f * c2;
            noiseState_ += (noise() - noiseState_) * noiseCoef_;
            noiseState2_ += (noiseState_ - noiseState2_) * noiseCoef_;
            const float hiss = noiseState2_ * 2.5f * noiseAmp_ * (0.35f + 0.65f * pulse * pulse);

            float x = (tone + hiss) * (level0 + (level_ - level0) * t);
            if (whine_ > 0.f) {
                whinePhase_ += whineInc;
                if (whinePhase_ >= 1.0) whinePhase_ -= 1.0;
                x += whine_ * float(std::sin(kTwoPiD * whinePhase_));
            }
            // Remove any offset the pulses leave.
            const float y = x - dcIn_ + 0.995f * dcOut_;
            dcIn_ = x;
            dcOut_ = y;
            out[i + s] = y * 0.7f;
        }
        i += n;
    }
}

}  // namespace nr
