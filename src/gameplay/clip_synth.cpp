// Tones, noise and envelopes for the game's code-made sounds.
#include "clip_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/math.h"

namespace nitro::synth {
namespace {

// Computes the game's sounds as sample buffers from arithmetic alone. Note clips pass a list of
// Note to renderNotes, which sums oscillators, envelopes and drum formulas; musicLoop writes such
// a list from a Groove; the remaining effects shape Noise sample by sample, several of them
// through sweptNoise. Each public function keeps its clip in a function-local static, so the clip
// is set up on the first call and later calls return the same one, while its samples wait for the
// lazy callback. Scaling to a peak comes last, so gains inside a recipe only set the balance
// between its parts.
constexpr float kEffectPeak = 0.9f;  // effects are scaled to this peak
constexpr float kMusicPeak = 0.8f;   // music to this

// Sine to Saw are pitched and come from oscillator; Kick, Hat and Snare are drums worked out
// inside renderNotes. A new value needs a case in one of the two, or it falls to oscillator's
// default and stays silent.
enum class Wave { Sine, Square, Triangle, Saw, Kick, Hat, Snare };

// Lists fill this by position in braces, so the order of the fields is part of every recipe.
struct Note {
    double startS;  // from the clip's start
    double lengthS;
    double freqHz;  // 0 = rest (ignored by the drums)
    float gain;
    Wave wave = Wave::Sine;
};

// Equal temperament around note 69 at 440 Hz: 12 steps double the frequency. Note 72 gives 440 *
// 2^(3/12), about 523 Hz.
double midiHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Deterministic noise: the same clip every run.
class Noise {
  public:
    // Zero is replaced because shifts and xors of zero stay zero, which would turn the noise into
    // a constant -1.
    explicit Noise(std::uint32_t seed) : s_(seed ? seed : 1u) {}
    float next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        // Maps the 32-bit state onto -1 to 1; 4294967296 is 2^32.
        return float(s_) * (2.f / 4294967296.f) - 1.f;
    }

  private:
    std::uint32_t s_;
};

// The phase counts cycles, not radians, so 1.25 is a quarter of the way into the second cycle.
// Square stays at 0.6 and saw within 0.7, below the full swing of sine and triangle.
float oscillator(Wave w, double phase) {
    const double f = phase - std::floor(phase);
    switch (w) {
        case Wave::Sine:
            return float(std::sin(2.0 * nr::kPiD * phase));
        case Wave::Square:
            return f < 0.5 ? 0.6f : -0.6f;
        case Wave::Triangle:
            // Starts at its top: f = 0 gives 1, f = 0.25 gives 0 and f = 0.5 gives -1. The
            // envelope's attack hides that jump from silence.
            return float(4.0 * std::abs(f - 0.5) - 1.0);
        case Wave::Saw:
            return float(0.7 * (2.0 * f - 1.0));
        default:
            return 0.f;
    }
}

// Attack, then an exponential-ish fall to the end of the note.
float envelope(double t, double length) {
    // 10 ms at most, and a fifth of the note when it is shorter than 50 ms, so that short notes
    // still have room to fall.
    const double attack = std::min(0.01, length * 0.2);
    if (t < attack) return float(t / attack);
    // The share of the fall already done, 0 to 1; the floor of 1e-6 prevents a division by zero.
    // Halfway down the level is 0.5 squared, 0.25, and it reaches 0 at the note's end.
    const double rest = (t - attack) / std::max(1e-6, length - attack);
    return float(std::pow(1.0 - std::min(1.0, rest), 2.0));
}

// Drops a part frame. The seconds must not be negative, since the result is unsigned.
std::size_t framesOf(double seconds) {
    return std::size_t(seconds * kSampleRate);
}

// Raises quiet clips as well as lowering loud ones: the largest magnitude ends up at peak. Silence
// is left alone, as there is nothing to divide by.
void scaleToPeak(std::vector<float>& x, float peak) {
    float p = 0.f;
    for (float v : x) p = std::max(p, std::fabs(v));
    if (p > 0.f)
        for (float& v : x) v *= peak / p;
}

// Fades the tail into the head so the clip loops without a seam.
void makeLoopable(std::vector<float>& x, std::size_t overlap) {
    // With less than two overlaps of sound the head and tail would share samples, and the loop
    // below would read ones it had already mixed. Such a clip keeps its full length.
    if (x.size() < 2 * overlap || overlap == 0) return;
    const std::size_t n = x.size() - overlap;
    for (std::size_t i = 0; i < overlap; ++i) {
        const float a = float(i) / float(overlap);
        // At i = 0 this is purely x[n], the sample that followed x[n - 1], which becomes the last
        // one after the resize. The wrap from end to start therefore continues the original sound,
        // and the head's own samples take over across the overlap.
        x[i] = x[i] * a + x[n + i] * (1.f - a);
    }
    // The tail now lives in the head, so the clip comes out shorter by overlap; callers render
    // that much extra.
    x.resize(n);
}

// A clip made on first play from the function.
nr::ClipRef lazyClip(const char* name, std::size_t frames,
                     std::function<std::vector<float>()> make) {
    // The frame count is handed over separately from the function that makes the samples, so each
    // caller has to keep the two in agreement.
    return nr::AudioClip::lazy(name, kSampleRate, frames, std::move(make));
}

std::vector<float> renderNotes(double lengthS, const std::vector<Note>& notes, float peak) {
    std::vector<float> out(framesOf(lengthS), 0.f);
    // One generator serves all notes in list order, so adding, removing or moving a hat or snare
    // changes the noise of the drums after it.
    Noise rng(0x51ed27u);
    for (const Note& n : notes) {
        const auto first = framesOf(n.startS);
        const auto count = framesOf(n.lengthS);
        // A note running past the clip's end is cut there, and does not wrap round to the start.
        for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
            const double t = double(i) / kSampleRate;
            float v = 0.f;
            switch (n.wave) {
                case Wave::Kick: {  // a sine falling from 150 to 45 Hz
                    // The phase is the integral of a frequency of 45 + 105 * exp(-30t): 150 Hz at
                    // the start, about 50 Hz after 0.1 s. Multiplying the changing frequency by t
                    // instead would bend the pitch wrongly.
                    const double phase = 45.0 * t + (105.0 / 30.0) * (1.0 - std::exp(-30.0 * t));
                    v = float(std::sin(2.0 * nr::kPiD * phase)) * float(std::exp(-9.0 * t));
                    break;
                }
                case Wave::Hat:
                    // Drums fade by their own exponentials, and lengthS merely cuts them off. A
                    // hat of 0.08 s has fallen to exp(-4.8), under 1%, by then.
                    v = rng.next() * float(std::exp(-60.0 * t));
                    break;
                case Wave::Snare:
                    v = (0.7f * rng.next() + 0.3f * float(std::sin(2.0 * nr::kPiD * 190.0 * t))) *
                        float(std::exp(-18.0 * t));
                    break;
                default:
                    // The frequency is constant within a note, so frequency times time is the
                    // phase in cycles.
                    v = oscillator(n.wave, n.freqHz * t) * envelope(t, n.lengthS);
            }
            // Overlapping notes add up and may pass 1 here; the scaling after the loop brings the
            // sum back in range.
            out[first + i] += n.gain * v;
        }
    }
    // Since the whole mix is scaled, raising every gain alike changes nothing, and in a clip of
    // one note the gain drops out altogether.
    scaleToPeak(out, peak);
    return out;
}

nr::ClipRef notesClip(const char* name, double lengthS, std::vector<Note> notes,
                      float peak = kEffectPeak) {
    // The notes are captured by value because the function runs after this call has returned.
    return lazyClip(name, framesOf(lengthS), [lengthS, notes = std::move(notes), peak] {
        return renderNotes(lengthS, notes, peak);
    });
}

// How one environment's loop goes.
struct Groove {
    // Four beats make a bar. The tempo must be above zero, and chord must not be empty, as the
    // arpeggio takes a remainder by its size. Grooves are filled by position, so keep the order of
    // the fields.
    double bpm;
    std::vector<int> roots;  // one chord root (MIDI) a bar
    std::vector<int> chord;  // intervals over the root for the pad and arpeggio
    Wave bassWave, leadWave, padWave;
    float bassGain, leadGain, padGain;
    bool eighthBass;  // a driving bass in eighths rather than on the beat
    bool backbeat;    // snare on 2 and 4
    float hatGain;
    int leadOctave;  // semitones over the root for the arpeggio
};

// A loop of bars: a bass line, a pad, an arpeggio and drums over the roots.
nr::ClipRef musicLoop(const char* name, Groove g) {
    // At 100 bpm a beat is 0.6 s and a bar 2.4 s, so four roots make a loop of 9.6 s.
    const double beat = 60.0 / g.bpm;
    const double bar = beat * 4.0;
    const double length = bar * double(g.roots.size());
    // The lengths are worked out beforehand because g is moved into the function here; another
    // argument of this call that read g could find it already emptied.
    return lazyClip(name, framesOf(length), [g = std::move(g), beat, bar, length] {
        std::vector<Note> notes;
        for (std::size_t b = 0; b < g.roots.size(); ++b) {
            const double t0 = double(b) * bar;
            const int root = g.roots[b];
            const int steps = g.eighthBass ? 8 : 4;
            for (int k = 0; k < steps; ++k) {
                const double step = bar / steps;
                // The bass sits an octave under the root; in eighths the fourth and eighth notes
                // jump back up. Root 57 gives 45 45 45 57, twice.
                const int note = root - 12 + ((g.eighthBass && k % 4 == 3) ? 12 : 0);
                // Sounding for 85% of the step leaves a gap that keeps repeated notes apart.
                notes.push_back({t0 + k * step, step * 0.85, midiHz(note), g.bassGain, g.bassWave});
            }
            for (int iv : g.chord)
                notes.push_back({t0, bar * 0.98, midiHz(root + iv), g.padGain, g.padWave});
            for (int k = 0; k < 8; ++k) {
                // Cycles through the chord and lifts the second half of the bar an octave. Three
                // intervals 0 4 7 give 0 4 7 0 16 19 12 16, while four intervals simply repeat an
                // octave higher.
                const int iv = g.chord[std::size_t(k) % g.chord.size()] + (k >= 4 ? 12 : 0);
                notes.push_back({t0 + k * beat * 0.5, beat * 0.45, midiHz(root + g.leadOctave + iv),
                                 g.leadGain, g.leadWave});
            }
            for (int k = 0; k < 4; ++k) {
                // The kick's 0.4 s fits within a beat up to 150 bpm. With that, every note ends
                // before its bar does, which is why music needs no makeLoopable.
                notes.push_back({t0 + k * beat, 0.4, 0.0, 0.35f, Wave::Kick});
                if (g.backbeat && k % 2 == 1)
                    notes.push_back({t0 + k * beat, 0.3, 0.0, 0.25f, Wave::Snare});
            }
            // Hats fall a quarter beat after each eighth, between the arpeggio's notes.
            if (g.hatGain > 0.f)
                for (int k = 0; k < 8; ++k)
                    notes.push_back(
                        {t0 + k * beat * 0.5 + beat * 0.25, 0.08, 0.0, g.hatGain, Wave::Hat});
        }
        return renderNotes(length, notes, kMusicPeak);
    });
}

// Noise through a resonant band-pass whose centre and level follow the
// functions of time (seconds): the whooshes, the rush and the wind.
std::vector<float> sweptNoise(double lengthS, std::uint32_t seed,
                              const std::function<float(double)>& centreHz,
                              const std::function<float(double)>& level, float q) {
    std::vector<float> out(framesOf(lengthS));
    Noise rng(seed);
    float x1 = 0.f, x2 = 0.f, y1 = 0.f, y2 = 0.f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kSampleRate;
        // The centre is held below half the sample rate. Beyond that the sine turns negative,
        // alpha with it, and the filter's feedback would grow without limit.
        const float w0 =
            float(2.0 * nr::kPiD) * std::min(0.45f * kSampleRate, centreHz(t)) / float(kSampleRate);
        // A larger q narrows the band, roughly centre / q wide: 900 Hz at 1.2 passes about 750 Hz.
        // It must be above zero.
        const float alpha = std::sin(w0) / (2.f * q);
        const float a0 = 1.f + alpha;
        const float x = rng.next();
        // A two-pole band-pass with gain 1 at its centre. Its coefficients are recomputed for each
        // sample so that the centre can glide while the history carries on.
        const float y = (alpha * (x - x2) + 2.f * std::cos(w0) * y1 - (1.f - alpha) * y2) / a0;
        // The older values are shifted first; swapping these lines would lose a sample of history.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // The level is applied to the output alone, so the filter's memory stays independent of
        // the loudness curve.
        out[i] = y * level(t);
    }
    return out;
}

}  // namespace

nr::ClipRef click() {
    static const nr::ClipRef c =
        notesClip("click", 0.06, {{0.0, 0.05, 1760.0, 0.5f, Wave::Square}}, 0.5f);
    return c;
}

nr::ClipRef transition() {
    static const nr::ClipRef c = [] {
        std::vector<Note> n;
        // Six whole-tone steps, notes 72 to 82, each starting 0.04 s after the last but lasting
        // 0.08 s, so neighbours overlap.
        for (int k = 0; k < 6; ++k)
            n.push_back({k * 0.04, 0.08, midiHz(72 + k * 2), 0.3f, Wave::Sine});
        return notesClip("transition", 0.35, n, 0.5f);
    }();
    return c;
}

nr::ClipRef levelCompleteJingle() {
    // Rises through notes 72, 76, 79 and 84, the last held with a softer 76 beneath it until 1.54
    // s.
    static const nr::ClipRef c = notesClip("levelComplete", 1.6,
                                           {{0.00, 0.18, midiHz(72), 0.4f, Wave::Square},
                                            {0.18, 0.18, midiHz(76), 0.4f, Wave::Square},
                                            {0.36, 0.18, midiHz(79), 0.4f, Wave::Square},
                                            {0.54, 1.00, midiHz(84), 0.45f, Wave::Square},
                                            {0.54, 1.00, midiHz(76), 0.25f, Wave::Sine}},
                                           0.7f);
    return c;
}

nr::ClipRef levelFailJingle() {
    // Falls by semitones from 67 to 64. The last note ends exactly at the clip's 1.6 s, so a
    // longer one needs a longer clip too.
    static const nr::ClipRef c = notesClip("levelFail", 1.6,
                                           {{0.00, 0.30, midiHz(67), 0.4f, Wave::Square},
                                            {0.30, 0.30, midiHz(66), 0.4f, Wave::Square},
                                            {0.60, 0.30, midiHz(65), 0.4f, Wave::Square},
                                            {0.90, 0.70, midiHz(64), 0.45f, Wave::Square}},
                                           0.7f);
    return c;
}

nr::ClipRef menuMusic() {
    // No hats or snare, just the kick on each beat. The same major chord is moved to each of the
    // four roots.
    static const nr::ClipRef c = musicLoop("menuMusic", {100.0,
                                                         {60, 57, 53, 55},
                                                         {0, 4, 7},
                                                         Wave::Triangle,
                                                         Wave::Sine,
                                                         Wave::Sine,
                                                         0.35f,
                                                         0.15f,
                                                         0.05f,
                                                         false,
                                                         false,
                                                         0.f,
                                                         12});
    return c;
}

// The first call sets up all four clips whichever environment is asked for; their samples are
// still made lazily.
nr::ClipRef raceMusic(int environment) {
    // City: a warm groove in major sevenths. Desert: slow, a drone and an
    // exotic scale. Tokyo: a night synth, driving eighths in minor. Winter:
    // calm bells over a soft pulse.
    static const nr::ClipRef city = musicLoop("raceMusic_City", {104.0,
                                                                 {53, 50, 55, 48},
                                                                 {0, 4, 7, 11},
                                                                 Wave::Triangle,
                                                                 Wave::Sine,
                                                                 Wave::Triangle,
                                                                 0.38f,
                                                                 0.14f,
                                                                 0.05f,
                                                                 false,
                                                                 true,
                                                                 0.05f,
                                                                 12});
    // The interval 1 puts a semitone against the root in the pad as well as the arpeggio.
    static const nr::ClipRef desert = musicLoop("raceMusic_Desert", {88.0,
                                                                     {52, 53, 52, 50},
                                                                     {0, 1, 4, 7},
                                                                     Wave::Triangle,
                                                                     Wave::Saw,
                                                                     Wave::Sine,
                                                                     0.4f,
                                                                     0.09f,
                                                                     0.06f,
                                                                     false,
                                                                     false,
                                                                     0.035f,
                                                                     12});
    static const nr::ClipRef tokyo = musicLoop("raceMusic_Tokyo", {124.0,
                                                                   {57, 53, 48, 55},
                                                                   {0, 3, 7, 10},
                                                                   Wave::Saw,
                                                                   Wave::Square,
                                                                   Wave::Saw,
                                                                   0.3f,
                                                                   0.1f,
                                                                   0.035f,
                                                                   true,
                                                                   true,
                                                                   0.06f,
                                                                   12});
    // A lead offset of 24 puts the bells high: the first bar peaks at 62 + 24 + 14 + 12 = 112,
    // about 5.3 kHz.
    static const nr::ClipRef winter = musicLoop("raceMusic_Winter", {80.0,
                                                                     {62, 59, 55, 57},
                                                                     {0, 4, 7, 14},
                                                                     Wave::Sine,
                                                                     Wave::Sine,
                                                                     Wave::Triangle,
                                                                     0.35f,
                                                                     0.16f,
                                                                     0.05f,
                                                                     false,
                                                                     false,
                                                                     0.02f,
                                                                     24});
    switch (environment) {
        case 1:
            return desert;
        case 2:
            return tokyo;
        case 3:
            return winter;
        // Any number other than 1 to 3 gets the city loop, so a clip is returned for every value.
        default:
            return city;
    }
}

nr::ClipRef boostStart() {
    static const nr::ClipRef c = lazyClip("boostStart", framesOf(0.8), [] {
        // A thump as the gas lights, then a whoosh rising in pitch.
        std::vector<float> x = sweptNoise(
            0.8, 0xb0057u, [](double t) { return float(300.0 + 2200.0 * std::min(1.0, t / 0.6)); },
            [](double t) {
                // Swells over 80 ms, holds until 0.3 s, then decays.
                return float(std::min(1.0, t / 0.08) * std::exp(-2.5 * std::max(0.0, t - 0.3)));
            },
            1.6f);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / kSampleRate;
            // The phase 60t + 40t² means a frequency of 60 + 80t, so the thump creeps up from 60
            // Hz to 68 Hz at 0.1 s while it fades.
            x[i] += 0.6f * float(std::sin(2.0 * nr::kPiD * (60.0 * t + 40.0 * t * t))) *
                    float(std::exp(-14.0 * t));
        }
        scaleToPeak(x, kEffectPeak);
        return x;
    });
    return c;
}

nr::ClipRef boostLoop() {
    static const nr::ClipRef c = lazyClip("boostLoop", framesOf(2.0), [] {
        // A steady rush with a slow flutter; 2.1 s made, the last 0.1 s
        // faded into the start.
        std::vector<float> x = sweptNoise(
            2.1, 0xb0058u,
            [](double t) { return float(900.0 + 150.0 * std::sin(2.0 * nr::kPiD * 1.5 * t)); },
            [](double t) { return float(0.8 + 0.2 * std::sin(2.0 * nr::kPiD * 7.0 * t)); }, 1.2f);
        // The modulations at 1.5 Hz and 7 Hz complete 3 and 14 whole cycles in the 2.0 s that
        // remain, so they meet in step at the seam. Changing a rate or the length should keep
        // that.
        makeLoopable(x, framesOf(0.1));
        scaleToPeak(x, 0.7f);
        return x;
    });
    return c;
}

nr::ClipRef boostEnd() {
    static const nr::ClipRef c = lazyClip("boostEnd", framesOf(0.6), [] {
        std::vector<float> x = sweptNoise(
            0.6, 0xb0059u, [](double t) { return float(2000.0 - 1700.0 * std::min(1.0, t / 0.5)); },
            [](double t) { return float(std::exp(-5.0 * t)); }, 1.4f);
        // The pop of the last unburnt gas.
        Noise rng(0x909u);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Time is counted from the pop, 50 ms into the clip; before it t is negative and no
            // noise is drawn.
            const double t = double(i) / kSampleRate - 0.05;
            if (t >= 0.0) x[i] += 0.8f * rng.next() * float(std::exp(-70.0 * t));
        }
        scaleToPeak(x, kEffectPeak);
        return x;
    });
    return c;
}

nr::ClipRef tyreScreech() {
    static const nr::ClipRef c = lazyClip("tyreScreech", framesOf(1.5), [] {
        // A squeal near 1.1 kHz that wanders and stutters as the tread
        // grips and lets go, over a hiss of rubber on the road.
        const double length = 1.6;
        std::vector<float> x = sweptNoise(
            length, 0x5c4eu, [](double) { return 1500.f; }, [](double) { return 0.25f; }, 0.9f);
        Noise rng(0x5c4fu);
        double phase = 0.0;
        float wander = 0.f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / kSampleRate;
            // Moves a tiny fraction of the way towards fresh noise at each sample, which leaves a
            // slow drift instead of a hiss in the pitch.
            wander += (rng.next() - wander) * 0.0015f;
            const double hz = 1100.0 + 120.0 * std::sin(2.0 * nr::kPiD * 3.0 * t) + 400.0 * wander;
            // Accumulated step by step because hz keeps changing; hz * t would make the phase leap
            // with every change.
            phase += hz / kSampleRate;
            // Swings between 0.3 and 1.0, 23 times a second, so the squeal never cuts out fully.
            const float judder = 0.65f + 0.35f * float(std::sin(2.0 * nr::kPiD * 23.0 * t));
            // The whole cycles can be dropped since both partials are whole multiples of the phase
            // and meet themselves at the wrap.
            const double p = phase - std::floor(phase);
            x[i] += judder * (0.8f * float(std::sin(2.0 * nr::kPiD * p)) +
                              0.25f * float(std::sin(4.0 * nr::kPiD * p)));
        }
        // Uses up the extra 0.1 s of the 1.6 s rendered. Scaling follows it because the crossfade
        // can alter the peak.
        makeLoopable(x, framesOf(0.1));
        scaleToPeak(x, 0.8f);
        return x;
    });
    return c;
}

nr::ClipRef impactCrunch() {
    static const nr::ClipRef c = lazyClip("impactCrunch", framesOf(0.7), [] {
        std::vector<float> x(framesOf(0.7));
        Noise rng(0xc4u);
        float lp = 0.f;
        // Struck panels ring at a few unrelated frequencies.
        const double ring[] = {317.0, 523.0, 891.0, 1307.0, 2210.0};
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / kSampleRate;
            // Each sample draws once for the crunch; after 0.08 s the debris draws again, and
            // passes 0.995 about once in 400 samples, as that is 0.005 of a range 2 wide.
            const float n = rng.next();
            // A one-pole low-pass: following a quarter of the difference dulls the noise.
            lp += (n - lp) * 0.25f;
            float v = 1.2f * lp * float(std::exp(-16.0 * t));  // the crunch
            v += 0.9f *
                 float(std::sin(2.0 * nr::kPiD * 55.0 * t) * std::exp(-20.0 * t));  // the thud
            // Higher partials die sooner, at rates 7, 10, 13, 16 and 19 per second. The count must
            // match the ring array.
            for (std::size_t k = 0; k < 5; ++k)
                v += 0.12f * float(std::sin(2.0 * nr::kPiD * ring[k] * t) *
                                   std::exp(-(7.0 + 3.0 * double(k)) * t));
            // Bits of glass and plastic skittering after it.
            if (t > 0.08 && rng.next() > 0.995f) v += 0.5f * rng.next();
            x[i] = v;
        }
        scaleToPeak(x, kEffectPeak);
        return x;
    });
    return c;
}

nr::ClipRef wind() {
    static const nr::ClipRef c = lazyClip("wind", framesOf(3.0), [] {
        // A low q keeps the band broad, with its centre drifting between 350 and 650 Hz. The level
        // swells between 0.4 and 1.0 at 0.33 Hz, almost exactly one cycle per 3.0 s loop.
        std::vector<float> x = sweptNoise(
            3.1, 0x3177du,
            [](double t) { return float(500.0 + 150.0 * std::sin(2.0 * nr::kPiD * 0.7 * t)); },
            [](double t) { return float(0.7 + 0.3 * std::sin(2.0 * nr::kPiD * 0.33 * t + 1.0)); },
            0.5f);
        makeLoopable(x, framesOf(0.1));
        scaleToPeak(x, 0.7f);
        return x;
    });
    return c;
}

}  // namespace nitro::synth
