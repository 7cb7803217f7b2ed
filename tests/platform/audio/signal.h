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

// The fundamental frequency between lo and hi Hz, by autocorrelation: the
// shortest period whose correlation comes within 15% of the best one (so a
// strong overtone or a slow beat over several periods is not taken for it).
inline double fundamentalHz(const std::vector<float>& x, int sampleRate, double lo, double hi) {
    const int minLag = std::max(2, int(sampleRate / hi));
    const int maxLag = int(sampleRate / lo);
    const std::size_t n = x.size();
    if (n <= std::size_t(maxLag) * 2) return 0.0;
    std::vector<double> r(std::size_t(maxLag) + 2, 0.0);
    double energy = 0.0;
    for (std::size_t i = 0; i + std::size_t(maxLag) < n; ++i) energy += double(x[i]) * x[i];
    if (energy <= 0.0) return 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double s = 0.0;
        for (std::size_t i = 0; i + std::size_t(maxLag) + 1 < n; ++i)
            s += double(x[i]) * x[i + std::size_t(lag)];
        r[std::size_t(lag)] = s / energy;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[std::size_t(lag)]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double v = r[std::size_t(lag)];
        if (v >= 0.85 * best && v >= r[std::size_t(lag - 1)] && v >= r[std::size_t(lag + 1)]) {
            // Parabolic interpolation between the lags around the peak.
            const double a = r[std::size_t(lag - 1)], b = v, c = r[std::size_t(lag + 1)];
            const double den = a - 2.0 * b + c;
            const double shift = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
            return sampleRate / (double(lag) + shift);
        }
    }
    return 0.0;
}

// RMS of consecutive windows of the given length.
inline std::vector<float> windowRms(const std::vector<float>& x, std::size_t window) {
    std::vector<float> out;
    for (std::size_t i = 0; i + window <= x.size(); i += window)
        out.push_back(rms(std::vector<float>(x.begin() + std::ptrdiff_t(i),
                                             x.begin() + std::ptrdiff_t(i + window))));
    return out;
}

// The mean frequency of the spectrum between lo and hi Hz (in steps),
// weighted by the power there: higher for a brighter sound.
inline double spectralCentroid(const std::vector<float>& x, int sampleRate, double lo, double hi,
                               double step) {
    double sum = 0.0, weighted = 0.0;
    for (double f = lo; f <= hi; f += step) {
        const double m = magnitudeAt(x, f, sampleRate);
        sum += m * m;
        weighted += m * m * f;
    }
    return sum > 0.0 ? weighted / sum : 0.0;
}

}  // namespace nr::test
