// The engine-sound synthesiser rendered offline: its tone sits on the firing
// frequency and rises with rpm, the throttle makes it louder, and any input
// gives a bounded signal.
#include "platform/audio/engine_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signal.h"

namespace nr {
namespace {

constexpr int kRate = 44100;

std::vector<float> renderEngine(const EngineSynthParams& p, int frames, int warmUp = 4410) {
    EngineSynth synth;
    std::vector<float> out(std::size_t(frames + warmUp));
    // In callback-sized pieces, as the mixer renders it.
    for (int done = 0; done < frames + warmUp; done += 512)
        synth.render(p, out.data() + done, std::min(512, frames + warmUp - done), kRate);
    return std::vector<float>(out.begin() + warmUp, out.end());
}

EngineSynthParams at(float rpm, float throttle, int cylinders = 4) {
    EngineSynthParams p;
    p.rpm = rpm;
    p.throttle = throttle;
    p.cylinders = cylinders;
    return p;
}

TEST(EngineSynth, DominantFrequencyIsTheFiringFrequencyAndRisesWithRpm) {
    struct Case {
        float rpm;
        int cylinders;
        float throttle;
    };
    const Case cases[] = {{1500.f, 4, 1.f}, {3000.f, 4, 1.f}, {6000.f, 4, 1.f},
                          {3000.f, 4, 0.f}, {3000.f, 6, 1.f}, {2400.f, 8, 0.5f}};
    double previousAtFullLoad = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rpm << " rpm, " << c.cylinders << " cylinders, throttle " << c.throttle);
        const auto p = at(c.rpm, c.throttle, c.cylinders);
        const double firing = c.rpm / 60.0 * c.cylinders / 2.0;
        EXPECT_NEAR(EngineSynth::firingFrequencyHz(p), firing, 1e-3);
        const double dominant = test::dominantFrequency(renderEngine(p, 8192), kRate, 20.0, 700.0);
        EXPECT_NEAR(dominant, firing, 3.0);
        if (c.cylinders == 4 && c.throttle == 1.f) {
            EXPECT_GT(dominant, previousAtFullLoad);
            previousAtFullLoad = dominant;
        }
    }
}

TEST(EngineSynth, LouderOnTheThrottleAndWithRevs) {
    const float offIdle = test::rms(renderEngine(at(900.f, 0.f), 8192));
    const float onIdle = test::rms(renderEngine(at(900.f, 1.f), 8192));
    const float onHigh = test::rms(renderEngine(at(6500.f, 1.f), 8192));
    const float offHigh = test::rms(renderEngine(at(6500.f, 0.f), 8192));
    EXPECT_GT(onIdle, offIdle * 1.5f);
    EXPECT_GT(onHigh, offHigh * 1.5f);
    EXPECT_GT(onHigh, onIdle * 1.3f);
    EXPECT_GT(offIdle, 0.01f);  // idling is quiet, not silent
}

TEST(EngineSynth, BelowIdleReadsAsIdleAndRpmGlides) {
    // The bridge reports negative rpm at a standstill.
    EXPECT_FLOAT_EQ(EngineSynth::firingFrequencyHz(at(-350.f, 0.f)), EngineSynth::firingFrequencyHz(at(800.f, 0.f)));

    // A jump from 2000 to 6000 rpm between two frames glides: no sample
    // leaps (a click) where the new parameters take over.
    EngineSynth synth;
    std::vector<float> warm(8820), after(441);
    synth.render(at(2000.f, 1.f), warm.data(), int(warm.size()), kRate);
    synth.render(at(6000.f, 1.f), after.data(), int(after.size()), kRate);
    for (std::size_t i = 1; i < after.size(); ++i) ASSERT_LT(std::fabs(after[i] - after[i - 1]), 0.2f) << i;
}

TEST(EngineSynth, AnyInputGivesABoundedSignal) {
    EngineSynthParams wild[4];
    wild[0].rpm = NAN;
    wild[1].rpm = 1e9f;
    wild[1].throttle = 50.f;
    wild[1].cylinders = 1000;
    wild[2].rpmLimit = -5.f;
    wild[2].idleRpm = INFINITY;
    wild[2].speedKmh = NAN;
    wild[2].reversing = true;
    wild[3].cylinders = 0;
    wild[3].throttle = -1.f;
    wild[3].shifting = true;
    for (const EngineSynthParams& p : wild) {
        for (float v : renderEngine(p, 4096)) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LE(std::fabs(v), 1.f);
        }
    }
}

}  // namespace
}  // namespace nr
