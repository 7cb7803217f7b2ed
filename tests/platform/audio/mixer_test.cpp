// The mixer driven directly: what a frame's update asks for is what comes
// out of mix(), in level, pitch, pause, looping, one-shots and clip lifetime.
#include "platform/audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "signal.h"

namespace nr {
namespace {

constexpr int kRate = 44100;

ClipRef sine(float hz, float seconds, int rate = kRate) {
    auto c = std::make_shared<AudioClip>();
    c->name = "sine";
    c->sampleRate = rate;
    c->samples.resize(std::size_t(seconds * float(rate)));
    for (std::size_t i = 0; i < c->samples.size(); ++i)
        c->samples[i] = float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return c;
}

ClipRef constant(float value, std::size_t samples) {
    auto c = std::make_shared<AudioClip>();
    c->name = "dc";
    c->samples.assign(samples, value);
    return c;
}

std::vector<float> render(Mixer& m, int frames) {
    std::vector<float> out(std::size_t(frames) * 2);
    m.mix(out.data(), frames);
    return out;
}

TEST(Mixer, ClipLevelAndPitchFollowVolumeMasterAndRate) {
    struct Case {
        float volume, pitch, master;
        int clipRate;
        float wantPeak;
        double wantHz;
    };
    const Case cases[] = {
        {0.5f, 1.f, 1.f, kRate, 0.5f, 440.0},
        {1.f, 2.f, 0.5f, kRate, 0.5f, 880.0},
        {0.8f, 0.5f, 1.f, kRate, 0.8f, 220.0},
        {0.5f, 1.f, 1.f, 22050, 0.5f, 440.0},  // a clip at another rate plays at its own speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pitch " << c.pitch
                                        << " master " << c.master << " rate " << c.clipRate);
        Mixer m(kRate);
        m.setMaster(c.master, false);
        m.beginUpdate();
        m.clip(1, sine(440.f, 1.f, c.clipRate), c.volume, c.pitch, true, 0.0);
        m.endUpdate();
        render(m, 512);  // the master volume glides in over the first buffer
        const auto out = render(m, kRate / 2);
        for (int ch = 0; ch < 2; ++ch) {
            const auto x = test::channel(out, ch);
            EXPECT_NEAR(test::peak(x), c.wantPeak, 0.01f);
            EXPECT_NEAR(test::rms(x), c.wantPeak / std::sqrt(2.f), 0.01f);
            EXPECT_NEAR(test::crossingRate(x, kRate), c.wantHz, 4.0);
        }
    }
}

// A sound placed in space: full at the reference distance and nearer, then
// falling as ref / d, fading out over the last fifth of the range; panned to
// its side (never fully into one ear); silent past the range or with a
// broken place.
TEST(Mixer, ASoundInSpaceFadesWithDistanceAndPansToItsSide) {
    const glm::vec3 right(1.f, 0.f, 0.f);
    const struct {
        glm::vec3 offset;
        float left, right;
    } cases[] = {
        {{0.f, 0.f, 0.f}, 1.f, 1.f},            // at the listener
        {{0.f, 0.f, 5.f}, 1.f, 1.f},            // ahead, within the reference distance
        {{0.f, 0.f, 40.f}, 0.25f, 0.25f},       // ahead, four times as far
        {{0.f, 0.f, -40.f}, 0.25f, 0.25f},      // behind: as loud, no side
        {{10.f, 0.f, 0.f}, 0.3f, 1.f},          // to the right: the left ear hears less
        {{-10.f, 0.f, 0.f}, 1.f, 0.3f},         // to the left
        {{0.f, 0.f, 180.f}, 0.0278f, 0.0278f},  // in the last fifth of the range: half faded
        {{0.f, 0.f, 201.f}, 0.f, 0.f},          // out of range
        {{NAN, 0.f, 0.f}, 0.f, 0.f},            // nowhere
    };
    for (const auto& c : cases) {
        const StereoGain g = spatialGain(c.offset, right, 10.f, 200.f);
        EXPECT_NEAR(g.left, c.left, 1e-3f) << c.offset.x << " " << c.offset.z;
        EXPECT_NEAR(g.right, c.right, 1e-3f) << c.offset.x << " " << c.offset.z;
    }
}

// A clip and a one-shot with their ears' shares come out in those shares.
TEST(Mixer, PannedClipsAndOneShotsComeOutInTheirEarsShares) {
    Mixer m(kRate);
    m.beginUpdate();
    m.clip(1, constant(0.5f, 4096), 1.f, 1.f, true, 0.0, false, StereoGain{0.25f, 1.f});
    m.oneShot(constant(0.2f, 4096), 1.f, 1.f, StereoGain{1.f, 0.f});
    m.endUpdate();
    std::vector<float> out(2 * 256);
    m.mix(out.data(), 256);
    m.mix(out.data(), 256);  // past the first block's ramp
    EXPECT_NEAR(out[2 * 100], 0.5f * 0.25f + 0.2f, 1e-4f);
    EXPECT_NEAR(out[2 * 100 + 1], 0.5f, 1e-4f);
}

TEST(Mixer, PauseSilencesAndHoldsThePlace) {
    const ClipRef clip = sine(440.f, 1.f);
    auto run = [&clip](bool pauseInBetween) {
        Mixer m(kRate);
        auto publish = [&](bool paused) {
            m.beginUpdate();
            m.clip(1, clip, 0.5f, 1.f, true, 0.0);
            m.setMaster(1.f, paused);
            m.endUpdate();
        };
        publish(false);
        render(m, 256);
        if (pauseInBetween) {
            publish(true);
            render(m, 256);  // fades out over this buffer
            for (int k = 0; k < 3; ++k) EXPECT_EQ(test::peak(render(m, 256)), 0.f);
            publish(false);
        } else {
            render(m, 256);
        }
        return render(m, 256);
    };
    const auto resumed = run(true);
    const auto reference = run(false);
    // After the pause the clip goes on from where the fade left it, fading in.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(resumed[2 * i], reference[2 * i] * float(i) / 256.f, 1e-4f) << i;
}

TEST(Mixer, KeptKeyPlaysOnAndJumpMovesIt) {
    // A ramp clip shows where the cursor is: sample k holds k / count.
    auto ramp = std::make_shared<AudioClip>();
    ramp->samples.resize(kRate);
    for (std::size_t i = 0; i < ramp->samples.size(); ++i)
        ramp->samples[i] = float(i) / float(kRate);

    Mixer m(kRate);
    m.beginUpdate();
    m.clip(7, ramp, 1.f, 1.f, false, 0.0);
    m.endUpdate();
    render(m, 1000);

    // The main thread's stale position is ignored for a voice that plays on...
    m.beginUpdate();
    m.clip(7, ramp, 1.f, 1.f, false, 0.0);
    m.endUpdate();
    EXPECT_NEAR(render(m, 1)[0], 1000.f / kRate, 1e-6f);

    // ...and taken when the player jumped (a play() from the start).
    m.beginUpdate();
    m.clip(7, ramp, 1.f, 1.f, false, 0.25, true);
    m.endUpdate();
    EXPECT_NEAR(render(m, 1)[0], 0.25f, 1e-4f);

    // A voice left out of an update stops; brought back it starts anew.
    m.beginUpdate();
    m.endUpdate();
    EXPECT_EQ(render(m, 1)[0], 0.f);
    m.beginUpdate();
    m.clip(7, ramp, 1.f, 1.f, false, 0.5);
    m.endUpdate();
    EXPECT_NEAR(render(m, 1)[0], 0.5f, 1e-4f);
}

// Another mixer heard through this one (a replay watched in the game): at its
// gain, under this one's master; unheard it stands still; a cut drops the
// one-shots it holds and starts its clips where the next update says.
TEST(Mixer, AnInputIsHeardAtItsGainStandsStillUnheardAndACutForgetsThePast) {
    auto ramp = std::make_shared<AudioClip>();
    ramp->samples.resize(kRate);
    for (std::size_t i = 0; i < ramp->samples.size(); ++i)
        ramp->samples[i] = float(i) / float(kRate);
    Mixer game(kRate), replay(kRate);
    game.setInput(&replay);
    game.setMaster(0.5f, false);
    game.beginUpdate();
    game.endUpdate();
    replay.beginUpdate();
    replay.clip(1, ramp, 1.f, 1.f, false, 0.0);
    replay.endUpdate();
    EXPECT_EQ(render(game, 100)[198], 0.f) << "heard before its gain was given";

    game.setInputGain(1.f);
    render(game, 1000);  // the gain and the master glide in over this buffer
    EXPECT_NEAR(render(game, 1)[0], 0.5f * 1000.f / kRate, 1e-5f);
    game.setInputGain(0.f);
    render(game, 100);  // gliding out
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::peak(render(game, 1000)), 0.f);
    game.setInputGain(1.f);
    EXPECT_NEAR(render(game, 1)[0], 0.f, 1e-6f);  // the glide starts at 0...
    EXPECT_NEAR(render(game, 1)[0], 0.5f * 1102.f / kRate, 1e-5f) << "moved on while unheard";

    // Knocks made while unheard, and the clip moved on by the race meanwhile.
    game.setInputGain(0.f);
    render(game, 100);
    replay.beginUpdate();
    replay.clip(1, ramp, 1.f, 1.f, false, 0.0);
    for (int i = 0; i < 4; ++i) replay.oneShot(constant(0.2f, kRate), 1.f, 1.f);
    replay.endUpdate();
    replay.cut();
    EXPECT_EQ(replay.oneShotCount(), 0u);
    replay.beginUpdate();
    replay.clip(1, ramp, 1.f, 1.f, false, 0.75);
    replay.endUpdate();
    game.setInputGain(1.f);
    render(game, 1);
    EXPECT_NEAR(render(game, 1)[0], 0.5f * (0.75f + 1.f / kRate), 1e-4f);
    game.setInput(nullptr);
    EXPECT_EQ(test::peak(render(game, 100)), 0.f);
}

TEST(Mixer, ClipsEndOrLoopAndOneShotsPlayOnceAcrossUpdates) {
    Mixer m(kRate);
    const ClipRef shortClip = constant(0.25f, 1000);
    m.beginUpdate();
    m.clip(1, shortClip, 1.f, 1.f, false, 0.0);
    m.clip(2, constant(0.125f, 1000), 1.f, 1.f, true, 0.0);
    m.endUpdate();
    auto out = test::channel(render(m, 3000), 0);
    EXPECT_FLOAT_EQ(out[10], 0.375f);
    EXPECT_FLOAT_EQ(out[2500], 0.125f);  // only the loop is left

    Mixer shots(kRate);
    shots.oneShot(shortClip, 0.5f, 1.f);
    shots.oneShot(shortClip, 0.5f, 2.f);  // twice as fast: over in 500 frames
    shots.beginUpdate();
    shots.endUpdate();
    out = test::channel(render(shots, 400), 0);
    EXPECT_FLOAT_EQ(out[100], 0.25f);  // both play
    shots.beginUpdate();               // the one-shots outlive the update they came in
    shots.endUpdate();
    out = test::channel(render(shots, 400), 0);
    EXPECT_FLOAT_EQ(out[150], 0.125f);  // frame 550: the faster one is over
    shots.beginUpdate();
    shots.endUpdate();
    out = test::channel(render(shots, 400), 0);
    EXPECT_FLOAT_EQ(out[199], 0.125f);  // frame 999: the last of the other
    EXPECT_FLOAT_EQ(out[200], 0.f);
    shots.beginUpdate();
    shots.endUpdate();
    render(shots, 16);  // the callback reports them finished...
    shots.beginUpdate();
    shots.endUpdate();  // ...and the main thread lets them go
    EXPECT_EQ(shots.oneShotCount(), 0u);
}

TEST(Mixer, KeepsAClipAliveUntilTheCallbackHasLetGoOfIt) {
    Mixer m(kRate);
    ClipRef c = sine(440.f, 0.5f);
    std::weak_ptr<const AudioClip> watch = c;

    m.beginUpdate();
    m.clip(1, c, 1.f, 1.f, true, 0.0);
    m.endUpdate();
    c.reset();
    render(m, 64);  // the callback now reads the clip
    m.beginUpdate();
    m.endUpdate();  // the game dropped it, but the callback has not seen that yet
    EXPECT_FALSE(watch.expired());
    render(m, 64);  // takes the update without the clip
    m.beginUpdate();
    m.endUpdate();
    EXPECT_TRUE(watch.expired());
}

TEST(Mixer, LoudSumsAreBentUnderFullScaleAndBadValuesAreSilent) {
    Mixer m(kRate);
    m.beginUpdate();
    for (std::uint64_t k = 1; k <= 8; ++k) m.clip(k, constant(0.5f, 4000), 1.f, 1.f, true, 0.0);
    m.clip(20, constant(0.5f, 4000), NAN, 1.f, true, 0.0);
    m.clip(21, constant(0.5f, 4000), 1.f, NAN, true, 0.0);
    m.clip(22, constant(0.5f, 4000), 1.f, 0.f, true, 0.0);
    m.endUpdate();
    const auto out = render(m, 1000);
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), 1.f);
    }
    EXPECT_GT(out[100], 0.95f);  // 8 x 0.5, bent under 1

    Mixer few(kRate);
    few.beginUpdate();
    few.clip(20, constant(0.5f, 4000), NAN, 1.f, true, 0.0);
    few.clip(21, constant(0.5f, 4000), 1.f, NAN, true, 0.0);
    few.clip(22, constant(0.5f, 4000), 1.f, 0.f, true, 0.0);
    few.endUpdate();
    EXPECT_EQ(test::peak(render(few, 100)), 0.f);
}

// A stream whose input crosses to the audio thread as the mixer hands it over.
class Hum : public AudioStream {
  public:
    float wanted = 0.3f;
    void publish() override { handed_ = wanted; }
    void receive() override { live_ = handed_; }
    void render(float* out, int frames, int sampleRate) override {
        for (int i = 0; i < frames; ++i) {
            out[i] = live_ * float(std::sin(phase_));
            phase_ += 2.0 * M_PI * 110.0 / sampleRate;
        }
    }

  private:
    float handed_ = 0.f, live_ = 0.f;
    double phase_ = 0.0;
};

TEST(Mixer, AStreamPlaysWhatTheGameLastHandedOver) {
    Mixer m(kRate);
    auto hum = std::make_shared<Hum>();
    hum->wanted = 0.5f;
    m.beginUpdate();
    m.stream(1, hum, 1.f, 0.5f);
    m.endUpdate();
    hum->wanted = 0.9f;  // not handed over yet
    std::vector<float> out(2 * 4096);
    m.mix(out.data(), 4096);
    m.mix(out.data(), 4096);
    EXPECT_NEAR(test::peak(test::channel(out, 0)), 0.5f, 0.01f);
    EXPECT_NEAR(test::peak(test::channel(out, 1)), 0.25f, 0.01f);
    m.beginUpdate();
    m.endUpdate();  // left out: it stops
    std::vector<float> after(2 * 256);
    m.mix(after.data(), 256);
    EXPECT_EQ(test::peak(after), 0.f);
}

TEST(Mixer, MixesOnItsOwnThreadWhileTheGameChangesWhatPlays) {
    Mixer m(kRate);
    auto stream = std::make_shared<Hum>();
    std::atomic<bool> stop{false};
    std::atomic<bool> bad{false};
    std::thread callback([&] {
        std::vector<float> out(2 * 256);
        while (!stop) {
            m.mix(out.data(), 256);
            for (float v : out)
                if (!std::isfinite(v) || std::fabs(v) > 1.f) bad = true;
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        m.beginUpdate();
        // Clips made and dropped every frame: the callback must never read a freed one.
        m.clip(1, sine(220.f + float(frame), 0.05f), 0.5f, 1.f, true, 0.0, frame % 7 == 0);
        if (frame % 3 == 0) m.oneShot(sine(880.f, 0.01f), 0.3f, 1.5f);
        m.stream(2, stream, 0.4f, 0.4f);
        if (frame % 5 == 0) m.stream(3 + std::uint64_t(frame), std::make_shared<Hum>(), 0.2f, 0.2f);
        m.setMaster(1.f, frame % 50 > 45);
        m.endUpdate();
    }
    stop = true;
    callback.join();
    EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace nr
