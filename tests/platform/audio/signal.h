// Small measurements of rendered sound for the audio tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace nr::test {

// One channel of an interleaved stereo buffer.
inline std::vector<float> channel(const std::vector<float>& stereo, int which) {
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + std::size_t(which)];
    return out;
}

inline float peak(const std::vector<float>& x) {
    float p = 0.f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

inline float rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += double(v) * v;
    return x.empty() ? 0.f : float(std::sqrt(s / double(x.size())));
}

// Magnitude of the component at hz (Goertzel).
inline double magnitudeAt(const std::vector<float>& x, double hz, int sampleRate) {
    const double w = 2.0 * M_PI * hz / sampleRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(x.size());
}

// The strongest frequency between lo and hz (1 Hz steps).
inline double dominantFrequency(const std::vector<float>& x, int sampleRate, double lo, double hi) {
    double best = lo, bestMag = -1.0;
    for (double f = lo; f <= hi; f += 1.0) {
        const double m = magnitudeAt(x, f, sampleRate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    return best;
}

// Rising zero crossings per second.
inline double crossingRate(const std::vector<float>& x, int sampleRate) {
    int n = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f) ++n;
    return double(n) * sampleRate / double(x.size());
}

}  // namespace nr::test
