// Tweens: timing on the scaled and real clocks, easing, completion, kills,
// sequences and the lifetime of what they move.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/services/ease.h"
#include "platform/services/tween_system.h"

namespace nr {
namespace {

class TweenTest : public ::testing::Test {
  protected:
    TweenTest() : tweens(engine.addSystem<TweenSystem>(engine)) {}

    // Runs frames of dt real seconds; returns how many ran until done() held.
    template <class Done>
    int runUntil(Done done, float dt, int maxFrames) {
        for (int i = 1; i <= maxFrames; ++i) {
            engine.frame(dt);
            if (done()) return i;
        }
        return -1;
    }
    void run(int frames, float dt) {
        for (int i = 0; i < frames; ++i) engine.frame(dt);
    }

    Engine engine;
    TweenSystem& tweens;
};

TEST(EaseTest, EveryCurveStartsAndLandsOnItsValuesAndNamesRoundTrip) {
    for (int i = 0; i <= static_cast<int>(Ease::InOutBack); ++i) {
        const auto e = static_cast<Ease>(i);
        EXPECT_EQ(applyEase(e, 0.f), 0.f) << easeName(e);
        EXPECT_EQ(applyEase(e, 1.f), 1.f) << easeName(e);
        EXPECT_EQ(easeFromName(easeName(e)), e);
    }
    EXPECT_FALSE(easeFromName("wobbly").has_value());
    // Ease-out quadratic is the default: three quarters of the way at half time.
    EXPECT_EQ(kDefaultEase, Ease::OutQuad);
    EXPECT_FLOAT_EQ(applyEase(kDefaultEase, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(applyEase(Ease::Linear, 0.25f), 0.25f);
}

// The time scale stretches a scaled tween and leaves a real-time one alone.
TEST_F(TweenTest, DurationFollowsTheRightClock) {
    struct Case {
        float timeScale;
        bool realTime;
        int frames;  // of 0.125 s real time until the tween completes
    };
    const Case cases[] = {
        {1.f, false, 8}, {0.5f, false, 16}, {0.25f, false, 32},  {2.f, false, 4},
        {0.5f, true, 8}, {0.f, true, 8},    {0.00001f, true, 8},
    };
    for (const Case& c : cases) {
        engine.time().setTimeScale(c.timeScale);
        float v = 0.f;
        int completions = 0;
        tweens.to(&v, 10.f, 1.f).ease(Ease::Linear).realTime(c.realTime).onComplete([&] {
            ++completions;
        });
        const int frames = runUntil([&] { return completions > 0; }, 0.125f, 100);
        EXPECT_EQ(frames, c.frames) << "scale " << c.timeScale << " real " << c.realTime;
        EXPECT_EQ(v, 10.f);
        run(3, 0.125f);
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(TweenTest, ScaledTweenStandsStillWhilePaused) {
    engine.time().setTimeScale(0.f);
    float v = 0.f;
    Tween t = tweens.to(&v, 1.f, 0.5f);
    run(120, 1.f / 60.f);
    EXPECT_EQ(v, 0.f);
    EXPECT_TRUE(t.active());
    engine.time().setTimeScale(1.f);
    run(30, 1.f / 60.f);
    EXPECT_EQ(v, 1.f);
    EXPECT_FALSE(t.active());
}

// 1/60 s frames never sum to exactly one second; the tween still ends on the
// 60th frame and lands on its target exactly.
TEST_F(TweenTest, EndsOnTimeAtSixtyFramesASecond) {
    float v = 3.f;
    bool done = false;
    tweens.to(&v, -7.f, 1.f).onComplete([&] { done = true; });
    EXPECT_EQ(runUntil([&] { return done; }, 1.f / 60.f, 200), 60);
    EXPECT_EQ(v, -7.f);
}

// Segments longer than a 16-bit millisecond count still progress evenly.
TEST_F(TweenTest, LongDurationsProgressEvenly) {
    float v = 0.f;
    bool done = false;
    tweens.to(&v, 100.f, 100.f).ease(Ease::Linear).onComplete([&] { done = true; });
    run(400, 0.125f);  // 50 s
    EXPECT_NEAR(v, 50.f, 1e-3f);
    EXPECT_FALSE(done);
    run(400, 0.125f);
    EXPECT_TRUE(done);
    EXPECT_EQ(v, 100.f);
}

TEST_F(TweenTest, ZeroAndBadDurationsFinishOnTheNextFrame) {
    for (float seconds : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()}) {
        float v = 0.f;
        bool done = false;
        tweens.to(&v, 4.f, seconds).onComplete([&] { done = true; });
        EXPECT_FALSE(done);  // never from inside the call
        engine.frame(1.f / 60.f);
        EXPECT_TRUE(done) << seconds;
        EXPECT_EQ(v, 4.f);
    }
}

TEST_F(TweenTest, StartValueIsTakenWhenMadeOrWhenADelayEnds) {
    float v = 0.f;
    tweens.to(&v, 10.f, 1.f).ease(Ease::Linear).delay(0.5f);
    v = 6.f;  // changed before the delayed tween begins
    run(4, 0.125f);
    EXPECT_EQ(v, 6.f);
    run(4, 0.125f);  // half way from 6 to 10
    EXPECT_NEAR(v, 8.f, 1e-4f);

    float w = 0.f;
    tweens.to(&w, 10.f, 1.f).ease(Ease::Linear).from(2.f);
    EXPECT_EQ(w, 2.f);  // from() jumps at once
    run(4, 0.125f);
    EXPECT_NEAR(w, 6.f, 1e-4f);
}

// A new tween on a value does not cancel an older one; both run and finish.
TEST_F(TweenTest, TwoTweensOnOneValueBothRun) {
    float v = 0.f;
    std::vector<std::string> finished;
    tweens.to(&v, 10.f, 1.f).onComplete([&] { finished.push_back("first"); });
    tweens.to(&v, 20.f, 0.5f).onComplete([&] { finished.push_back("second"); });
    run(8, 0.125f);
    EXPECT_EQ(finished, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(v, 10.f);  // the survivor wrote last
}

TEST_F(TweenTest, KillTweensOfStopsOnlyThatTargetAndFiresNoCallback) {
    int a = 0, b = 0;  // just keys
    float va = 0.f, vb = 0.f;
    bool aDone = false, bDone = false;
    Tween ta = tweens.to(&va, 1.f, 1.f).target(&a).onComplete([&] { aDone = true; });
    tweens.to(&va, 2.f, 1.f).target(&a);
    tweens.to(&vb, 1.f, 1.f).target(&b).onComplete([&] { bDone = true; });
    run(4, 0.125f);
    const float frozen = va;
    EXPECT_TRUE(tweens.isTweening(&a));
    EXPECT_EQ(tweens.killTweensOf(&a), 2);
    EXPECT_FALSE(tweens.isTweening(&a));
    EXPECT_FALSE(ta.active());
    // A stale handle is harmless.
    ta.ease(Ease::Linear).delay(1.f).onComplete([&] { aDone = true; }).kill();
    run(8, 0.125f);
    EXPECT_EQ(va, frozen);
    EXPECT_FALSE(aDone);
    EXPECT_TRUE(bDone);
    EXPECT_EQ(vb, 1.f);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TweenTest, CallbacksMayStartAndKillTweens) {
    float v = 0.f, w = 0.f;
    int chained = 0;
    tweens.to(&v, 1.f, 0.25f).onComplete([&] {
        // Chained tween: starts from where the first one ended, next frame.
        tweens.to(&v, 0.f, 0.25f).onComplete([&] { ++chained; });
    });
    Tween victim = tweens.to(&w, 1.f, 1.f);
    tweens.to(&w, 0.f, 0.125f).onComplete([&] { victim.kill(); });
    run(8, 0.125f);
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(v, 0.f);
    EXPECT_FALSE(victim.active());
    tweens.to(&v, 1.f, 0.125f).onComplete([&] { tweens.killAll(); });
    tweens.to(&w, 5.f, 1.f);
    run(3, 0.125f);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TweenTest, DestroyedObjectsAndComponentsStopTheirTweens) {
    Object* car = engine.createObject("car");
    Object* other = engine.createObject("other");
    tweens.moveTo(car, {10, 0, 0}, 1.f);
    tweens.scaleTo(car, 3.f, 1.f);
    struct Fader : Component {
        float alpha = 1.f;
    };
    auto* fader = other->addComponent<Fader>();
    tweens.to([fader] { return fader->alpha; }, [fader](float a) { fader->alpha = a; }, 0.f, 1.f)
        .target(fader);
    run(2, 0.125f);
    engine.destroy(car);
    engine.destroy(fader);
    // Under the sanitizers a write after destruction fails here.
    run(10, 0.125f);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TweenTest, TransformTweensReachTheirTargets) {
    Object* o = engine.createObject("panel");
    o->setPosition({1, 2, 3});
    tweens.moveTo(o, {4, 5, 6}, 0.5f);
    tweens.scaleTo(o, glm::vec3(2, 3, 4), 0.5f);
    tweens.rotateTo(o, glm::vec3(0, 90, 0), 0.5f);
    run(4, 0.125f);
    EXPECT_EQ(o->position(), glm::vec3(4, 5, 6));
    EXPECT_EQ(o->localScale(), glm::vec3(2, 3, 4));
    EXPECT_NEAR(o->eulerAngles().y, 90.f, 1e-3f);
    EXPECT_FALSE(tweens.moveTo(nullptr, {}, 1.f).active());
}

TEST_F(TweenTest, AlphaTweenLeavesTheColourChannelsAlone) {
    glm::vec4 color(0.2f, 0.4f, 0.6f, 1.f);
    auto get = [&] { return color; };
    auto set = [&](glm::vec4 c) { color = c; };
    tweens.alphaTo(get, set, 0.f, 1.f).ease(Ease::Linear);
    run(4, 0.125f);
    color.r = 0.9f;  // someone else changes the colour meanwhile
    run(4, 0.125f);
    EXPECT_EQ(color, glm::vec4(0.9f, 0.4f, 0.6f, 0.f));
    tweens.colorTo(get, set, glm::vec4(1.f), 0.25f);
    run(2, 0.125f);
    EXPECT_EQ(color, glm::vec4(1.f));
}

// The intro camera: move, then turn the shorter way, each from where it is
// when it begins; the sequence runs on scaled time.
TEST_F(TweenTest, SequencePlaysItsPartsInOrderAndTurnsTheShortWay) {
    Object* cam = engine.createObject("startingCamera");
    cam->setEulerAngles({0, 350, 0});
    std::vector<std::string> order;
    Sequence s = tweens.sequence();
    s.append(tweens.moveTo(cam, {0, 0, 30}, 1.f).ease(Ease::Linear).onComplete([&] {
         order.push_back("move");
     }))
        .append(tweens.rotateTo(cam, glm::vec3(0, 10, 0), 1.f).ease(Ease::Linear).onComplete([&] {
            order.push_back("turn");
        }))
        .onComplete([&] { order.push_back("sequence"); });
    run(4, 0.125f);
    EXPECT_EQ(cam->position(), glm::vec3(0)) << "a sequence waits for play()";
    s.play();
    engine.time().setTimeScale(0.5f);
    run(8, 0.125f);  // half of the move
    EXPECT_NEAR(cam->position().z, 15.f, 1e-3f);
    EXPECT_NEAR(cam->eulerAngles().y, 350.f, 1e-3f);
    cam->setEulerAngles({0, 340, 0});  // the turn will start from here, not from 350
    run(8, 0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"move"}));
    run(8, 0.125f);  // half of the turn: 340 -> 10 by way of 355
    const float yaw = cam->eulerAngles().y;
    EXPECT_NEAR(yaw, 355.f, 1e-2f);
    run(8, 0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"move", "turn", "sequence"}));
    EXPECT_NEAR(cam->eulerAngles().y, 10.f, 1e-2f);
    EXPECT_FALSE(s.active());
}

TEST_F(TweenTest, SequenceIntervalsCallbacksAndKills) {
    float v = 0.f;
    std::vector<std::string> order;
    Sequence s = tweens.sequence();
    s.appendInterval(0.25f)
        .appendCallback([&] { order.push_back("call"); })
        .append(tweens.to(&v, 1.f, 0.25f).onComplete([&] { order.push_back("tween"); }))
        .realTime()
        .play();
    engine.time().setTimeScale(0.f);  // real time: goes on regardless
    engine.frame(0.125f);
    EXPECT_TRUE(order.empty());
    engine.frame(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"call"}));
    run(2, 0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"call", "tween"}));
    EXPECT_EQ(v, 1.f);

    // Killing a sequence stops its members; killing a member's target lets the
    // sequence go on past it.
    int key = 0;
    float a = 0.f, b = 0.f;
    engine.time().setTimeScale(1.f);
    Sequence k = tweens.sequence();
    k.append(tweens.to(&a, 1.f, 0.5f).target(&key)).append(tweens.to(&b, 1.f, 0.5f)).play();
    engine.frame(0.125f);
    tweens.killTweensOf(&key);
    run(4, 0.125f);
    EXPECT_LT(a, 1.f);
    EXPECT_EQ(b, 1.f);
    Sequence gone = tweens.sequence();
    Tween member = tweens.to(&a, 5.f, 1.f);
    gone.append(member).play();
    gone.kill();
    EXPECT_FALSE(member.active());
}

}  // namespace
}  // namespace nr
