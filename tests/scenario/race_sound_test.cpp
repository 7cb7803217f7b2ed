// A short race mixed offline, as a player hears it from the chase camera:
// the sound device with no audio device behind it, its mixer asked for each
// frame's samples. What can be measured in the mix: the player's engine sits
// on the firing frequency of its rpm as the rpm changes, the tyres screech
// only while they slide, and nothing clips.
//
// The screech is measured as what it adds to the mix: the race is run twice,
// the second time with the screech player muted (a race repeats exactly, and
// below the mixer's soft limit the mix is a plain sum), and the difference
// is the screech alone.
//
// Opponents' tyres and hits are heard from where the car is: one opponent's
// screech, alone in the mix, is placed around the listener and measured per
// ear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../platform/audio/signal.h"
#include "platform/audio/mixer.h"
#include "platform/core/object.h"
#include "race_harness.h"
#include "vehicle/car_sounds.h"
#include "vehicle/engine_sound_bridge.h"
#include "vehicle/engine_synth.h"

namespace nitro::test {
namespace {

constexpr int kRate = 44100;
constexpr int kFrameSamples = kRate / 60;  // one frame of 1/60 s
constexpr int kWindowFrames = 12;          // windows of 0.2 s
constexpr double kRaceSeconds = 25.0;
constexpr float kSoftLimitKnee = 0.9f;  // the mixer bends nothing below this

struct Frame {
    float firingHz = 0.f;  // of the player's engine, as the game told the synthesiser
    bool pedal = false;
    float slide = 0.f;  // how much the player's tyres slide
};

struct MixedRace {
    std::vector<float> left;  // the mix's left channel
    std::vector<float> stereo;
    std::vector<Frame> frames;
};

MixedRace mixRace(bool muteScreech) {
    nr::AudioDevice* device = nullptr;
    HarnessOptions o;
    o.levelFiles = {"01"};
    o.addSystems = [&](nr::Engine& e) {
        device = &e.addSystem<nr::AudioDevice>(
            e, nr::AudioDeviceOptions{.sampleRate = kRate, .openDevice = false});
    };
    RaceHarness h(o);
    MixedRace out;
    EXPECT_TRUE(device);
    EXPECT_TRUE(h.runToRaceStart());
    if (!device) return out;
    std::vector<float> buffer(2 * kFrameSamples);
    for (int f = 0; f < int(kRaceSeconds * 60); ++f) {
        h.frame();
        nr::Object* car = h.playerCar();
        auto* sounds = car ? car->componentInChildren<CarSounds>() : nullptr;
        if (sounds && sounds->screech) sounds->screech->mute = muteScreech;
        device->mixer().mix(buffer.data(), kFrameSamples);
        out.stereo.insert(out.stereo.end(), buffer.begin(), buffer.end());
        Frame x;
        if (auto* synth = car ? car->componentInChildren<EngineSoundSynth>() : nullptr) {
            x.firingHz = EngineSynth::firingFrequencyHz(synth->params());
            x.pedal = synth->gasPedalPressed;
        }
        if (sounds) x.slide = sounds->slide();
        out.frames.push_back(x);
    }
    out.left = nr::test::channel(out.stereo, 0);
    return out;
}

std::vector<float> window(const std::vector<float>& x, std::size_t firstFrame) {
    const auto a = std::ptrdiff_t(firstFrame * kFrameSamples);
    return std::vector<float>(x.begin() + a, x.begin() + a + kWindowFrames * kFrameSamples);
}

TEST(RaceSound, AShortRaceMixedOfflineFollowsTheRpmScreechesOnlyWhileSlidingAndNeverClips) {
    const MixedRace race = mixRace(false);
    const MixedRace quiet = mixRace(true);
    ASSERT_EQ(race.frames.size(), std::size_t(kRaceSeconds * 60));
    ASSERT_EQ(quiet.left.size(), race.left.size());

    // Nothing clips: the loudest moment (the grid's eight engines, the
    // launch's screech, the music) stays under the mixer's soft limit.
    EXPECT_LT(nr::test::peak(race.stereo), kSoftLimitKnee);
    EXPECT_GT(nr::test::rms(race.left), 0.02f) << "the race is heard";

    // The engine: in every window where the rpm holds (within 2%) under
    // throttle, the mix has a line at the firing frequency well above its
    // neighbourhood, over a wide span of rpm.
    int steady = 0, onTheLine = 0;
    float lowest = 1e9f, highest = 0.f;
    for (std::size_t f = 0; f + kWindowFrames <= race.frames.size(); f += kWindowFrames) {
        float lo = 1e9f, hi = 0.f;
        bool pedal = true;
        for (std::size_t k = f; k < f + kWindowFrames; ++k) {
            lo = std::min(lo, race.frames[k].firingHz);
            hi = std::max(hi, race.frames[k].firingHz);
            pedal = pedal && race.frames[k].pedal;
        }
        if (!pedal || hi > lo * 1.02f || lo <= 0.f) continue;
        ++steady;
        const std::vector<float> w = window(race.left, f);
        const double fz = 0.5 * (lo + hi);
        double around = 0.0;
        for (double k : {0.8, 0.88, 1.12, 1.2})
            around += nr::test::magnitudeAt(w, fz * k, kRate) / 4.0;
        if (nr::test::magnitudeAt(w, fz, kRate) > 4.0 * around) ++onTheLine;
        lowest = std::min(lowest, lo);
        highest = std::max(highest, hi);
    }
    ASSERT_GE(steady, 10);
    EXPECT_GE(onTheLine, steady * 8 / 10) << onTheLine << " of " << steady << " steady windows";
    EXPECT_GT(highest, 1.6f * lowest) << "firing from " << lowest << " to " << highest << " Hz";

    // The screech: what it adds to the mix is silence wherever the tyres
    // have gripped for the window and the fifth of a second before it, and
    // clearly heard wherever they slide throughout.
    std::vector<float> screech(race.left.size());
    for (std::size_t i = 0; i < screech.size(); ++i) screech[i] = race.left[i] - quiet.left[i];
    int gripping = 0, sliding = 0;
    for (std::size_t f = kWindowFrames; f + kWindowFrames <= race.frames.size();
         f += kWindowFrames) {
        float least = 1.f, most = 0.f;
        for (std::size_t k = f - kWindowFrames; k < f + kWindowFrames; ++k)
            most = std::max(most, race.frames[k].slide);
        for (std::size_t k = f; k < f + kWindowFrames; ++k)
            least = std::min(least, race.frames[k].slide);
        const float added = nr::test::rms(window(screech, f));
        if (most == 0.f) {
            ++gripping;
            EXPECT_LT(added, 1e-5f)
                << "a screech at " << double(f) / 60.0 << " s with the tyres gripping";
        } else if (least > 0.3f) {
            ++sliding;
            EXPECT_GT(added, 0.01f)
                << "no screech at " << double(f) / 60.0 << " s with the tyres sliding";
        }
    }
    EXPECT_GE(gripping, 20);
    EXPECT_GE(sliding, 3);
}

TEST(RaceSound, AnOpponentsScreechFadesWithDistanceAndPansToItsSide) {
    nr::AudioDevice* device = nullptr;
    HarnessOptions o;
    o.levelFiles = {"01"};
    o.addSystems = [&](nr::Engine& e) {
        device = &e.addSystem<nr::AudioDevice>(
            e, nr::AudioDeviceOptions{.sampleRate = kRate, .openDevice = false});
    };
    RaceHarness h(o);
    ASSERT_TRUE(device);
    ASSERT_TRUE(h.runToRaceStart());
    h.run(2.0);
    nr::Engine& e = h.engine();

    CarSounds* theirs = nullptr;
    for (CarSounds* s : e.findAll<CarSounds>())
        if (s->object().root() != h.playerCar()->root()) {
            theirs = s;
            break;
        }
    ASSERT_TRUE(theirs) << "opponents have tyre and impact sounds where a device hears them";
    ASSERT_TRUE(theirs->screech && theirs->crunch);
    EXPECT_FALSE(theirs->wind) << "the wind is the player's alone";
    nr::AudioSource* screech = theirs->screech.get();
    // Every sound of an opponent (tyres, hits, the boost and its cues) is
    // placed where the car is; the player's are heard beside the camera.
    for (nr::AudioSource* s : theirs->object().root()->componentsInChildren<nr::AudioSource>(true))
        EXPECT_TRUE(s->spatial) << s->object().name();
    for (nr::AudioSource* s : h.playerCar()->componentsInChildren<nr::AudioSource>(true))
        EXPECT_FALSE(s->spatial) << s->object().name();

    // Everything else silent; the screech held at a steady level.
    for (nr::AudioSource* s : e.findAll<nr::AudioSource>()) s->mute = s != screech;
    for (nr::StreamPlayer* p : e.findAll<nr::StreamPlayer>()) p->mute = true;
    theirs->setEnabled(false);
    screech->volume = 0.45f;
    screech->play();
    nr::Object* ears = nullptr;
    for (nr::AudioListener* l : e.findAll<nr::AudioListener>())
        if (l->isActiveAndEnabled()) ears = &l->object();
    ASSERT_TRUE(ears);

    struct Heard {
        float left, right;
    };
    // The listener and the cars stand still in between: the device is fed
    // without a frame passing. The first block ramps to the new gains.
    auto heardAt = [&](float rightM, float aheadM) {
        screech->object().setPosition(ears->position() + ears->right() * rightM +
                                      ears->forward() * aheadM);
        std::vector<float> buffer(2 * 4096);
        for (int pass = 0; pass < 2; ++pass) {
            device->onAudio();
            device->mixer().mix(buffer.data(), 4096);
        }
        return Heard{nr::test::rms(nr::test::channel(buffer, 0)),
                     nr::test::rms(nr::test::channel(buffer, 1))};
    };

    const Heard near = heardAt(0.f, 10.f), mid = heardAt(0.f, 40.f), far = heardAt(0.f, 120.f);
    EXPECT_GT(near.left, 0.005f) << "heard close by";
    EXPECT_LT(mid.left, 0.5f * near.left);
    EXPECT_LT(far.left, 0.5f * mid.left);
    EXPECT_LT(heardAt(0.f, 400.f).left, 1e-5f) << "out of earshot";
    for (const Heard& x : {near, mid, far})
        EXPECT_NEAR(x.left, x.right, 0.05f * x.left) << "ahead: in both ears alike";

    const Heard onRight = heardAt(15.f, 0.f), onLeft = heardAt(-15.f, 0.f);
    EXPECT_GT(onRight.right, 2.f * onRight.left);
    EXPECT_GT(onLeft.left, 2.f * onLeft.right);
    EXPECT_NEAR(onRight.right, onLeft.left, 0.05f * onLeft.left) << "the same from either side";
}

}  // namespace
}  // namespace nitro::test
