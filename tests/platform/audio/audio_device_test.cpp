// The audio device fed from a scene: players, one-shots, the listener's
// volume and the engine voices reach the mixer the way the game sets them.
#include "platform/audio/mixer.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "signal.h"

namespace nr {
namespace {

constexpr int kRate = 44100;

ClipRef sine(float hz, float seconds) {
    auto c = std::make_shared<AudioClip>();
    c->name = "sine";
    c->samples.resize(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < c->samples.size(); ++i)
        c->samples[i] = float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return c;
}

ClipRef ramp(float seconds) {
    auto c = std::make_shared<AudioClip>();
    c->name = "ramp";
    c->samples.resize(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < c->samples.size(); ++i)
        c->samples[i] = float(i) / float(c->samples.size());
    return c;
}

// A stream player as a game component would make one: a steady tone.
class ToneStream : public AudioStream {
  public:
    void render(float* out, int frames, int sampleRate) override {
        for (int i = 0; i < frames; ++i) {
            out[i] = 0.5f * float(std::sin(phase_));
            phase_ += 2.0 * M_PI * 220.0 / sampleRate;
        }
    }

  private:
    double phase_ = 0.0;
};

class TonePlayer : public StreamPlayer {
  public:
    int fed = 0;
    void feed(AudioStream&) override { ++fed; }

  protected:
    std::shared_ptr<AudioStream> makeStream() override { return std::make_shared<ToneStream>(); }
};

struct Scene {
    // plainFirst: a headless audio system was added before the device, as the
    // game's systems are added before the window's.
    explicit Scene(bool plainFirst = false) {
        if (plainFirst) engine.addSystem<AudioSystem>(engine);
        device = &engine.addSystem<AudioDevice>(engine, AudioDeviceOptions{.openDevice = false});
        player = engine.createObject("player")->addComponent<AudioSource>();
    }
    std::vector<float> frameAndMix(int frames) {
        engine.frame(1.f / 60.f);
        std::vector<float> out(std::size_t(frames) * 2);
        device->mixer().mix(out.data(), frames);
        return out;
    }
    Engine engine;
    AudioDevice* device = nullptr;
    AudioSource* player = nullptr;
};

TEST(AudioDevice, PlaysThePlayersAtTheirVolumeTimesTheListenersAndHoldsOnPause) {
    Scene s;
    EXPECT_FALSE(s.device->isOpen());
    EXPECT_EQ(s.engine.system<AudioSystem>(),
              s.device);  // scenes that look for the audio system find it
    s.player->clip = sine(440.f, 1.f);
    s.player->loop = true;
    s.player->volume = 0.5f;
    s.player->play();
    EXPECT_NEAR(test::peak(test::channel(s.frameAndMix(4410), 0)), 0.5f, 0.01f);

    AudioListener::setVolume(s.engine, 0.5f);
    s.frameAndMix(256);  // the master volume glides over one buffer
    EXPECT_NEAR(test::peak(test::channel(s.frameAndMix(4410), 1)), 0.25f, 0.01f);

    s.player->mute = true;
    s.frameAndMix(256);
    EXPECT_EQ(test::peak(s.frameAndMix(1024)), 0.f);
    s.player->mute = false;

    AudioListener::setPause(s.engine, true);
    s.frameAndMix(256);
    EXPECT_EQ(test::peak(s.frameAndMix(1024)), 0.f);
    AudioListener::setPause(s.engine, false);
    s.frameAndMix(256);
    EXPECT_GT(test::peak(s.frameAndMix(1024)), 0.2f);

    s.player->stop();
    EXPECT_EQ(test::peak(s.frameAndMix(1024)), 0.f);
}

TEST(AudioDevice, APlayFromTheStartRestartsTheSoundButPlayingOnDoesNot) {
    for (bool plainFirst : {false, true}) {
        Scene s(plainFirst);
        s.player->clip = ramp(2.f);
        s.player->play();
        s.frameAndMix(22050);  // half a second in
        // The callback plays on at its own pace; frames keep the voice going.
        const float before = s.frameAndMix(1)[0];
        EXPECT_NEAR(before, 22050.f / 88200.f, 1e-4f)
            << (plainFirst ? "after a plain audio system" : "");
        EXPECT_NEAR(s.player->time(), 2.f / 60.f, 1e-4) << "the player moves on once a frame";
        s.player->play();  // from the beginning again, as a click sound does
        const float after = s.frameAndMix(1)[0];
        EXPECT_LT(after, 0.01f);
    }
}

TEST(AudioDevice, TakesOverFromAHeadlessAudioSystemAddedBeforeIt) {
    Scene s(true);
    // A player enabled after both systems exist.
    auto* late = s.engine.createObject("late")->addComponent<AudioSource>();
    late->playOneShot(sine(440.f, 0.2f), 0.5f);
    EXPECT_NEAR(test::peak(test::channel(s.frameAndMix(4410), 0)), 0.5f, 0.01f);
    late->clip = ramp(1.f);
    late->play();
    s.frameAndMix(100);
    EXPECT_NEAR(late->time(), 1.f / 60.f, 1e-4);
}

TEST(AudioDevice, OneShotsReachTheMixerBeforeThePlayersMoveOn) {
    Scene s;
    s.player->volume = 0.8f;
    s.player->playOneShot(sine(440.f, 0.2f), 0.5f);
    EXPECT_NEAR(test::peak(test::channel(s.frameAndMix(4410), 0)), 0.4f, 0.01f);
    EXPECT_EQ(s.device->mixer().oneShotCount(), 1u);
}

TEST(AudioDevice, SpatialStreamsAreLouderNearTheListenerPannedAndCutBeyondRange) {
    Scene s;
    Object* ears = s.engine.createObject("camera");
    ears->addComponent<AudioListener>();
    Object* car = s.engine.createObject("car");
    auto* engine = car->addComponent<TonePlayer>();

    auto levelAt = [&](glm::vec3 where) {
        car->setPosition(where);
        s.frameAndMix(2048);
        const auto out = s.frameAndMix(8192);
        return std::pair{test::rms(test::channel(out, 0)), test::rms(test::channel(out, 1))};
    };
    const auto near = levelAt({0.f, 0.f, 3.f});
    const auto far = levelAt({0.f, 0.f, 60.f});
    const auto right = levelAt({10.f, 0.f, 0.f});  // +X is the listener's right
    const auto gone = levelAt({0.f, 0.f, 400.f});
    EXPECT_GT(near.first, 0.02f);
    EXPECT_NEAR(near.first, near.second, 1e-4f);
    EXPECT_LT(far.first, near.first * 0.25f);
    EXPECT_GT(right.second, right.first * 2.f);
    EXPECT_EQ(gone.first + gone.second, 0.f);

    // Ears of a higher priority hear in their place (a replay's own camera).
    Object* view = s.engine.createObject("view");
    view->setPosition({0.f, 0.f, 400.f});
    view->addComponent<AudioListener>()->priority = 1;
    EXPECT_NEAR(levelAt({0.f, 0.f, 403.f}).first, near.first, 1e-3f);
    view->setActive(false);

    car->setPosition({0.f, 0.f, 3.f});
    EXPECT_GT(engine->fed, 0);

    car->setActive(false);  // a wrecked car's engine falls silent
    s.frameAndMix(2048);
    EXPECT_EQ(test::peak(s.frameAndMix(1024)), 0.f);
}

TEST(AudioDevice, StreamsAreMadeOnlyWhenHeardAndOthersPlayBesideTheListener) {
    Engine headless;  // no device: nothing asks for the stream
    auto* unheard = headless.createObject("car")->addComponent<TonePlayer>();
    for (int f = 0; f < 3; ++f) headless.frame(1.f / 60.f);
    EXPECT_FALSE(unheard->hasStream());

    Scene s;
    Object* ears = s.engine.createObject("camera");
    ears->addComponent<AudioListener>();
    Object* wind = s.engine.createObject("wind");
    wind->setPosition({0.f, 0.f, 1000.f});  // far beyond range, but not spatial
    auto* player = wind->addComponent<TonePlayer>();
    player->spatial = false;
    player->volume = 0.5f;
    s.frameAndMix(2048);
    EXPECT_TRUE(player->hasStream());
    EXPECT_NEAR(test::peak(test::channel(s.frameAndMix(4096), 0)), 0.25f, 0.01f);
    player->mute = true;
    s.frameAndMix(2048);
    EXPECT_EQ(test::peak(s.frameAndMix(1024)), 0.f);
}

TEST(AudioDevice, OpensTheSdlDeviceOnTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine;
    auto& device = engine.addSystem<AudioDevice>(engine);
    if (!device.isOpen()) GTEST_SKIP() << "no dummy audio driver here: " << device.error();
    auto* player = engine.createObject("player")->addComponent<AudioSource>();
    player->clip = sine(440.f, 0.5f);
    player->loop = true;
    player->play();
    for (int f = 0; f < 5; ++f) engine.frame(1.f / 60.f);
    EXPECT_TRUE(player->isPlaying());
}

}  // namespace
}  // namespace nr
