// The engine-sound synthesiser rendered offline: its fundamental is the
// firing frequency and follows the rpm for every kind of engine, the tone
// sets rumble or rasp, the throttle makes it louder, the limiter and a gear
// change are heard, and any input gives a signal below full scale.
#include "vehicle/engine_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../platform/audio/signal.h"

namespace nitro {
namespace {

// Divisions of this rate are integer ones: kRate / 200 is 220 samples, just under 5 ms.
constexpr int kRate = 44100;
namespace test = nr::test;

// In callback-sized pieces, as the mixer renders it, after a warm-up that
// lets the smoothing settle.
std::vector<float> renderEngine(const EngineSynthParams& p, int frames, int warmUp = 8820) {
    // One synthesiser renders all the pieces, so its state runs on across their borders. The last
    // piece is cut to what is left: 8192 frames plus the warm-up of 8820 (0.2 s) make 33 pieces of
    // 512 and one of 116.
    EngineSynth synth;
    std::vector<float> out(std::size_t(frames + warmUp));
    for (int done = 0; done < frames + warmUp; done += 512)
        synth.render(p, out.data() + done, std::min(512, frames + warmUp - done), kRate);
    return std::vector<float>(out.begin() + warmUp, out.end());
}

// The values are cylinders, idle rpm, red-line rpm and tone, where a tone near 0 rumbles and one
// near 1 rasps.
EngineCharacter muscle() {
    return {8, 700.f, 6200.f, 0.05f};
}
EngineCharacter supercar() {
    return {12, 1000.f, 9000.f, 0.95f};
}
EngineCharacter hatch() {
    return {4, 900.f, 7800.f, 0.7f};
}

// Speed, reversing and shifting keep their defaults; a test that needs them sets them afterwards.
EngineSynthParams at(EngineCharacter c, float rpm, float throttle) {
    EngineSynthParams p;
    p.character = c;
    p.rpm = rpm;
    p.throttle = throttle;
    return p;
}

TEST(EngineSynth, TheFundamentalIsTheFiringFrequencyAndFollowsTheRpm) {
    struct Case {
        const char* name;
        EngineCharacter engine;
    };
    const Case cases[] = {
        {"muscle V8", muscle()}, {"supercar V12", supercar()}, {"hatch four", hatch()}};
    for (const Case& c : cases) {
        double previous = 0.0;
        for (float share : {0.2f, 0.4f, 0.6f, 0.8f, 0.95f}) {
            for (float throttle : {0.f, 1.f}) {
                const EngineSynthParams p = at(c.engine, share * c.engine.redlineRpm, throttle);
                const double firing = EngineSynth::firingFrequencyHz(p);
                // In a four-stroke engine each cylinder fires once in two turns. The V8 at 0.6 of
                // its red line turns at 3720 rpm, or 62 turns a second, and so fires at 62 x 4 =
                // 248 Hz.
                EXPECT_NEAR(firing, p.rpm / 60.0 * c.engine.cylinders / 2.0, 1e-3);
                const std::vector<float> x = renderEngine(p, 8192);
                // The search range takes in half and double the firing frequency, so a signal
                // whose real pitch is an octave off can be found there and fail, instead of being
                // hidden by the range.
                const double f0 = test::fundamentalHz(x, kRate, firing * 0.4, firing * 2.5);
                EXPECT_NEAR(f0, firing, firing * 0.03)
                    << c.name << " at " << p.rpm << " rpm, throttle " << throttle;
            }
            const double f =
                EngineSynth::firingFrequencyHz(at(c.engine, share * c.engine.redlineRpm, 1.f));
            EXPECT_GT(f, previous) << c.name;
            previous = f;
        }
    }
}

// The heard rpm is held between idle and 2% above the red line: -350 becomes 700, and 50000
// becomes 6324. Negative input does occur, since the bridge's formula gives -350 for a pitch equal
// to its min/max ratio at a limit of 7000 and a sensity of 20.
TEST(EngineSynth, BelowIdleIsIdleAndTheRpmStopsAtTheRedLine) {
    const EngineCharacter e = muscle();
    EXPECT_FLOAT_EQ(EngineSynth::heardRpm(at(e, -350.f, 0.f)), e.idleRpm);
    EXPECT_FLOAT_EQ(EngineSynth::heardRpm(at(e, 50000.f, 1.f)), e.redlineRpm * 1.02f);
}

TEST(EngineSynth, TheMuscleCarRumblesLowAndTheSupercarRaspsHigh) {
    // At the same share of their rev range and full throttle.
    const auto low = renderEngine(at(muscle(), 0.5f * muscle().redlineRpm, 1.f), 8192);
    const auto high = renderEngine(at(supercar(), 0.5f * supercar().redlineRpm, 1.f), 8192);
    const double lowCentroid = test::spectralCentroid(low, kRate, 40.0, 8000.0, 20.0);
    const double highCentroid = test::spectralCentroid(high, kRate, 40.0, 8000.0, 20.0);
    // Pitch accounts for part of the gap: 3100 rpm on eight cylinders fires at about 207 Hz, 4500
    // rpm on twelve at 450 Hz.
    EXPECT_GT(highCentroid, 2.0 * lowCentroid)
        << lowCentroid << " Hz against " << highCentroid << " Hz";
}

// Idle and cruise differ in revs alone, cruise and pull in throttle alone, so each comparison
// tests one cause. The floor under idle keeps silence from passing as a quiet engine.
TEST(EngineSynth, LouderOnTheThrottleAndWithRevs) {
    for (const EngineCharacter& e : {muscle(), supercar(), hatch()}) {
        const float idle = test::rms(renderEngine(at(e, e.idleRpm, 0.f), 8192));
        const float cruise = test::rms(renderEngine(at(e, 0.5f * e.redlineRpm, 0.f), 8192));
        const float pull = test::rms(renderEngine(at(e, 0.5f * e.redlineRpm, 1.f), 8192));
        EXPECT_GT(idle, 0.01f);
        EXPECT_GT(cruise, idle);
        EXPECT_GT(pull, cruise * 1.3f);
    }
}

TEST(EngineSynth, TheLimiterCutsInBurstsAtTheRedLineOnly) {
    for (const EngineCharacter& e : {muscle(), supercar()}) {
        // After sorting, the front is the quietest window and the middle one the median. A steady
        // tone gives a ratio near 1 and a cut ignition one near 0, whatever the overall loudness.
        // Half a second holds about 100 windows, so a single silent one is enough to show.
        auto gaps = [&](float rpm) {
            // 5 ms windows over half a second: the quietest against the median.
            std::vector<float> w =
                test::windowRms(renderEngine(at(e, rpm, 1.f), kRate / 2), kRate / 200);
            std::sort(w.begin(), w.end());
            return w.front() / w[w.size() / 2];
        };
        EXPECT_LT(gaps(e.redlineRpm), 0.35f);
        EXPECT_GT(gaps(0.93f * e.redlineRpm), 0.5f);
        // Off the throttle at the red line (coasting down) the ignition is not cut.
        std::vector<float> coast =
            test::windowRms(renderEngine(at(e, e.redlineRpm, 0.f), kRate / 2), kRate / 200);
        std::sort(coast.begin(), coast.end());
        EXPECT_GT(coast.front() / coast[coast.size() / 2], 0.5f);
    }
}

// One synthesiser goes through all three phases, so the level has to fall and recover within a
// running signal. The rpm stays at 0.6 of the red line after the shift, which is why the recovery
// is measured against the shift and not against the first pull.
TEST(EngineSynth, AGearChangeDropsTheLoadForTheShift) {
    const EngineCharacter e = hatch();
    EngineSynth synth;
    EngineSynthParams p = at(e, 0.85f * e.redlineRpm, 1.f);
    std::vector<float> before(kRate / 4), during(kRate / 10), after(kRate / 4);
    synth.render(p, before.data(), int(before.size()), kRate);
    p.shifting = true;
    p.rpm = 0.6f * e.redlineRpm;
    synth.render(p, during.data(), int(during.size()), kRate);
    p.shifting = false;
    synth.render(p, after.data(), int(after.size()), kRate);
    const float pulling = test::rms(std::vector<float>(before.end() - kRate / 10, before.end()));
    // The first 25 ms of the shift are left out, as the level is still falling there.
    const float shifting = test::rms(std::vector<float>(during.begin() + kRate / 40, during.end()));
    const float pullingAgain = test::rms(std::vector<float>(after.end() - kRate / 10, after.end()));
    EXPECT_LT(shifting, 0.75f * pulling);
    EXPECT_GT(pullingAgain, 1.2f * shifting);
}

TEST(EngineSynth, AnyInputGivesAFiniteSignalBelowFullScale) {
    EngineSynthParams wild[5];
    wild[0].rpm = NAN;
    wild[1].rpm = 1e9f;
    wild[1].throttle = 50.f;
    wild[1].character.cylinders = 99;
    wild[2].character.cylinders = -3;
    wild[2].character.redlineRpm = -1.f;
    wild[2].character.tone = NAN;
    wild[3].speedKmh = INFINITY;
    wild[3].reversing = true;
    wild[4] = at(muscle(), muscle().redlineRpm, 1.f);
    wild[4].shifting = true;
    for (const EngineSynthParams& p : wild) {
        // No warm-up is discarded, so the very first samples are checked too.
        const std::vector<float> x = renderEngine(p, 4096, 0);
        // Each sample is tested for being finite before the peak is taken, because comparisons
        // with NaN are false and a peak might not reveal one. ASSERT stops at the first bad
        // sample.
        for (float v : x) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(test::peak(x), 1.f);
    }
    // Full throttle at the red line for every character, tone from 0 to 1.
    for (float tone : {0.f, 0.5f, 1.f})
        for (int cylinders : {1, 4, 8, 16}) {
            // Rendered at the red line itself, so the limiter is at work while the level is
            // checked. The firing frequency runs from about 58 Hz for one cylinder to 933 Hz for
            // sixteen.
            const EngineCharacter e{cylinders, 800.f, 7000.f, tone};
            EXPECT_LT(test::peak(renderEngine(at(e, 7000.f, 1.f), 8192)), 1.f);
        }
}

}  // namespace
}  // namespace nitro
