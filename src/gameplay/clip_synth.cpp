// Tones and envelopes for the game's code-made sounds.
#include "clip_synth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/math.h"

namespace nitro::synth {
namespace {

enum class Wave { Sine, Square, Triangle };

struct Note {
    double startS;     // from the clip's start
    double lengthS;
    double freqHz;     // 0 = rest
    float gain;
    Wave wave = Wave::Sine;
};

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

float oscillator(Wave w, double phase) {
    switch (w) {
        case Wave::Sine: return float(std::sin(nr::kTwoPiD * phase));
        case Wave::Square: return phase - std::floor(phase) < 0.5 ? 0.6f : -0.6f;
        case Wave::Triangle: {
            double f = phase - std::floor(phase);
            return float(4.0 * std::abs(f - 0.5) - 1.0);
        }
    }
    return 0.f;
}

// Attack, then an exponential-ish fall to the end of the note.
float envelope(double t, double length) {
    const double attack = std::min(0.01, length * 0.2);
    if (t < attack) return float(t / attack);
    const double rest = (t - attack) / std::max(1e-6, length - attack);
    return float(std::pow(1.0 - std::min(1.0, rest), 2.0));
}

nr::ClipRef render(const char* name, double lengthS, const std::vector<Note>& notes) {
    auto clip = std::make_shared<nr::AudioClip>();
    clip->name = name;
    clip->sampleRate = kSampleRate;
    clip->samples.assign(std::size_t(lengthS * kSampleRate), 0.f);
    for (const Note& n : notes) {
        if (n.freqHz <= 0.0) continue;
        const auto first = std::size_t(n.startS * kSampleRate);
        const auto count = std::size_t(n.lengthS * kSampleRate);
        for (std::size_t i = 0; i < count && first + i < clip->samples.size(); ++i) {
            const double t = double(i) / kSampleRate;
            clip->samples[first + i] += n.gain * envelope(t, n.lengthS) *
                                        oscillator(n.wave, n.freqHz * t);
        }
    }
    for (float& s : clip->samples) s = std::clamp(s, -1.f, 1.f);
    return clip;
}

// A loop of bars: a bass line on the beat and an arpeggio over it.
nr::ClipRef musicLoop(const char* name, double bpm, const std::vector<int>& roots, Wave lead) {
    const double beat = 60.0 / bpm;
    const double bar = beat * 4.0;
    std::vector<Note> notes;
    for (std::size_t b = 0; b < roots.size(); ++b) {
        const double t0 = double(b) * bar;
        const int root = roots[b];
        for (int k = 0; k < 4; ++k)
            notes.push_back({t0 + k * beat, beat * 0.9, midiHz(root - 12), 0.35f, Wave::Triangle});
        const int arp[8] = {0, 4, 7, 12, 7, 4, 0, 7};
        for (int k = 0; k < 8; ++k)
            notes.push_back({t0 + k * beat * 0.5, beat * 0.45, midiHz(root + 12 + arp[k]), 0.15f, lead});
    }
    return render(name, bar * double(roots.size()), notes);
}

}  // namespace

nr::ClipRef click() {
    static const nr::ClipRef c = render("click", 0.06, {{0.0, 0.05, 1760.0, 0.5f, Wave::Square}});
    return c;
}

nr::ClipRef transition() {
    static const nr::ClipRef c = [] {
        std::vector<Note> n;
        for (int k = 0; k < 6; ++k) n.push_back({k * 0.04, 0.08, midiHz(72 + k * 2), 0.3f, Wave::Sine});
        return render("transition", 0.35, n);
    }();
    return c;
}

nr::ClipRef levelCompleteJingle() {
    static const nr::ClipRef c = render("levelComplete", 1.6,
                                        {{0.00, 0.18, midiHz(72), 0.4f, Wave::Square},
                                         {0.18, 0.18, midiHz(76), 0.4f, Wave::Square},
                                         {0.36, 0.18, midiHz(79), 0.4f, Wave::Square},
                                         {0.54, 1.00, midiHz(84), 0.45f, Wave::Square},
                                         {0.54, 1.00, midiHz(76), 0.25f, Wave::Sine}});
    return c;
}

nr::ClipRef levelFailJingle() {
    static const nr::ClipRef c = render("levelFail", 1.6,
                                        {{0.00, 0.30, midiHz(67), 0.4f, Wave::Square},
                                         {0.30, 0.30, midiHz(66), 0.4f, Wave::Square},
                                         {0.60, 0.30, midiHz(65), 0.4f, Wave::Square},
                                         {0.90, 0.70, midiHz(64), 0.45f, Wave::Square}});
    return c;
}

nr::ClipRef menuMusic() {
    static const nr::ClipRef c = musicLoop("menuMusic", 100.0, {60, 57, 53, 55}, Wave::Sine);
    return c;
}

nr::ClipRef raceMusic() {
    static const nr::ClipRef c = musicLoop("raceMusic", 140.0, {57, 57, 53, 55, 57, 57, 60, 55}, Wave::Square);
    return c;
}

}  // namespace nitro::synth
