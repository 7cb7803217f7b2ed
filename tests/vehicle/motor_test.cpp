// The motor: boost burn and its effects, NOS bottles, health, engine sound.
#include <gtest/gtest.h>

#include "vehicle_physics/damage_model.h"
#include "vehicle_rig.h"

namespace {

using vtest::Car;
using vtest::Rig;

// A car settled on the ground with the boost button held and the throttle on.
struct BoostRig : Rig {
    // No spawner runs here, so the motor is handed to vm by hand. Settling takes 30 steps of the
    // given size: 0.3 s at the default step, 0.6 s at 0.02 s. Tests change the motor after that,
    // so its start-up does not see their values.
    explicit BoostRig(int bottles, bool highEnd = true, float stepS = 0.01f) : Rig(stepS) {
        controller(bottles, highEnd);
        c = car();
        vm->engine = c.motor;
        step(30);  // start-up and settling on the wheels
    }
    // The throttle defaults to full even for a release: hold(false) lets go of the button alone,
    // and hold(false, 0.f) lets go of both.
    void hold(bool held, float throttle = 1.f) {
        c.vp().setBoostButton(held);
        c.vp().setAccelerator(throttle);
    }
    Car c;
};

// The expected 0.0005 is 0.01 x 1 x 0.05 x 1, which takes a burn rate of 0.01. Half the time scale
// halves it to 0.00025; a start step of 0.02 s gives the factor 2 and so 0.001.
TEST(MotorBurn, PerStepBurnFollowsTimeScaleAndTimeFactor) {
    // boostBurnRate x time scale x 0.05 x (the car's start step / 0.01 s).
    struct Case {
        float stepS, timeScale, perStep;
    } cases[] = {
        {0.01f, 1.f, 0.0005f},
        {0.01f, 0.5f, 0.00025f},
        {0.02f, 1.f, 0.001f},
    };
    for (const Case& k : cases) {
        BoostRig r(0, true, k.stepS);
        r.c.body().setKinematic(true);  // burning in place
        r.engine.time().setTimeScale(k.timeScale);
        r.hold(true);
        r.physicsStep();  // the boost starts burning in this step
        ASSERT_TRUE(r.c.motor->boosting);
        // The burn is the difference between two neighbouring steps, so neither the starting
        // amount nor the step that lit the boost enters the result.
        const float before = r.c.motor->boost;
        r.physicsStep();
        EXPECT_NEAR(before - r.c.motor->boost, k.perStep, 1e-6f)
            << "step " << k.stepS << " scale " << k.timeScale;
    }
}

// A reserve of 1 at 0.0005 a step lasts 1 / 0.0005 = 2000 steps, or 20 s of 0.01 s steps. With no
// bottles nothing refills it, so the reserve stays at 0 once it is burnt.
TEST(MotorBurn, AFullReserveLastsTwentySecondsAtTheReferenceStep) {
    BoostRig r(0);
    r.c.body().setKinematic(true);
    r.hold(true);
    int steps = 0;
    r.step();
    // The cap of 5000 ends the loop if the reserve does not run out, so that shows as a wrong
    // count and not as a hang. The step before the loop lights the boost and is not counted, which
    // the tolerance of 2 allows for.
    while (r.c.motor->boosting && steps < 5000) {
        r.step();
        ++steps;
    }
    EXPECT_NEAR(steps, 2000, 2);
    EXPECT_FLOAT_EQ(r.c.motor->boost, 0.f);
}

TEST(MotorBottles, AnEmptyReserveOpensABottleHalfASecondAfterTheEffectsEnd) {
    BoostRig r(2);
    r.c.motor->boost = 0.005f;  // ten steps of burn
    r.hold(true);
    double offAt = -1.0;
    for (int i = 0; i < 40 && offAt < 0.0; ++i) {
        r.step();
        // isBoostFOV is also false before the boost starts, so the empty reserve has to be checked
        // with it. Together they mark the first step in which the burn is over and its effects
        // have been ended.
        if (!r.c.motor->isBoostFOV && r.c.motor->boost == 0.f) offAt = r.engine.time().time();
    }
    ASSERT_GE(offAt, 0.0) << "the reserve never ran dry";
    EXPECT_FALSE(r.c.motor->boosting);
    for (auto* t : r.c.trails) EXPECT_FALSE(t->activeSelf());

    double refillAt = -1.0;
    // 100 steps are 1 s, twice the wait expected. The first step with some reserve marks the
    // opened bottle, and the tolerance of 0.03 s below is three steps.
    for (int i = 0; i < 100 && refillAt < 0.0; ++i) {
        r.step();
        if (r.c.motor->boost > 0.f) refillAt = r.engine.time().time();
    }
    ASSERT_GE(refillAt, 0.0) << "no bottle was opened";
    EXPECT_NEAR(refillAt - offAt, 0.5, 0.03);
    // One of the two bottles is used up, and the count, its label and the stored value have to
    // agree. The default of -1 tells a missing key from a stored number.
    EXPECT_EQ(r.gph->nosBottles, 1);
    EXPECT_EQ(r.gph->nosBottlesText->text(), "+1");
    EXPECT_EQ(nitro::prefs(r.engine).getInt("NOS_BOTTLES", -1), 1);

    // The button is still held: the boost and its effects start again.
    r.step();
    EXPECT_TRUE(r.c.motor->boosting);
    EXPECT_TRUE(r.c.motor->isBoostFOV);
    EXPECT_TRUE(r.gph->boostEffect->activeSelf());
}

// Two ways to miss a refill: an empty reserve with no bottle to open, and bottles in stock while
// the reserve is still above 0.
TEST(MotorBottles, NoBottleIsOpenedWithoutStockOrWithReserveLeft) {
    struct Case {
        const char* what;
        int bottles;
        float reserve;
        int releaseAfterSteps;  // < 0: keep holding
    } cases[] = {
        {"burnt down, no bottles", 0, 0.005f, -1},
        {"released with reserve left", 2, 0.5f, 5},
    };
    for (const Case& k : cases) {
        BoostRig r(k.bottles);
        r.c.motor->boost = k.reserve;
        r.hold(true);
        // 150 steps are 1.5 s, which leaves room for the 10 steps of burn, the half second before
        // a bottle would open and the fade-out. A release step of -1 never equals i, so that row
        // keeps the button held.
        for (int i = 0; i < 150; ++i) {
            if (i == k.releaseAfterSteps) r.hold(false, 0.f);
            r.step();
        }
        EXPECT_EQ(r.gph->nosBottles, k.bottles) << k.what;
        EXPECT_FALSE(r.c.motor->isBoostFOV) << k.what;
        EXPECT_FALSE(r.gph->boostEffect->activeSelf()) << k.what;  // faded out and hidden
        if (k.bottles == 0) {
            EXPECT_FLOAT_EQ(r.c.motor->boost, 0.f) << k.what;
        } else {
            // About five steps of burn take 5 x 0.0005 = 0.0025 from the 0.5, which leaves about
            // 0.4975.
            EXPECT_GT(r.c.motor->boost, 0.49f) << k.what;
        }
    }
}

TEST(MotorBoost, StartsOnlyUnderWayAndHoldsTheThrottle) {
    // Wheeled: throttle > 0 or moving forward faster than 1 m/s. Hover: any
    // throttle, or faster than 1 m/s either way.
    struct Case {
        const char* what;
        bool hover;
        float throttle;
        float forwardMs;
        bool boosts;
    } cases[] = {
        {"wheeled at rest, no throttle", false, 0.f, 0.f, false},
        {"wheeled at rest, some throttle", false, 0.3f, 0.f, true},
        {"wheeled rolling back at 3 m/s", false, 0.f, -3.f, false},
        {"hover rolling back at 3 m/s", true, 0.f, -3.f, true},
        {"wheeled rolling forward at 3 m/s", false, 0.f, 3.f, true},
    };
    for (const Case& k : cases) {
        BoostRig r(0);
        r.c.vp().setHover(k.hover);
        r.c.body().setVelocity(glm::vec3(0.f, 0.f, k.forwardMs));
        // One step runs without the button first, so the row's speed and throttle are in place
        // when it goes down. Rolling back at 3 m/s separates the two modes: -3 is not above 1 m/s
        // forward for the wheeled car, while its size of 3 is enough for the hover car.
        r.hold(false, k.throttle);
        r.step();  // the car's velocity is read after this step
        r.c.vp().setBoostButton(true);
        r.step();
        EXPECT_EQ(r.c.motor->boosting, k.boosts) << k.what;
        if (k.boosts) {
            r.step();
            // This holds for the rows that set a throttle of 0 or 0.3 as well: the boost raises
            // the value itself, and the test does not touch it again.
            EXPECT_FLOAT_EQ(r.c.vp().accelerator(), 1.f)
                << k.what << ": the burning boost holds the throttle";
        }
    }
}

TEST(MotorBoost, NoBoostWithoutHealthIgnitionOrPermission) {
    struct Case {
        const char* what;
        float health;
        bool ignition, canBoost;
    } cases[] = {
        {"no health", 0.f, true, true},
        {"no ignition", 1.f, false, true},
        {"not allowed", 1.f, true, false},
    };
    for (const Case& k : cases) {
        BoostRig r(0);
        // Each row breaks one of the three conditions and leaves the other two met, so a failing
        // row names the condition that was not honoured.
        r.c.motor->health = k.health;
        r.c.motor->ignition = k.ignition;
        r.c.motor->canBoost = k.canBoost;
        r.hold(true);
        r.step(3);
        EXPECT_FALSE(r.c.motor->boosting) << k.what;
        EXPECT_FALSE(r.c.motor->isBoostFOV) << k.what;
    }
}

TEST(MotorBoost, EffectsFadeInAndOut) {
    BoostRig r(0);
    r.hold(true);
    r.step();
    ASSERT_TRUE(r.c.motor->isBoostFOV);
    EXPECT_TRUE(r.gph->boostEffect->activeSelf());
    EXPECT_TRUE(r.filter->enabled());
    for (auto* t : r.c.trails) EXPECT_TRUE(t->activeSelf());
    // 1.1 s is longer than the fades, so the values can be compared with their end points and not
    // with a point on the way.
    r.run(1.1f);
    EXPECT_FLOAT_EQ(r.overlayImage->color().a, 1.f);
    EXPECT_FLOAT_EQ(r.filter->blend, 1.f);
    EXPECT_FLOAT_EQ(r.chase->thirdPersonMaxFovDeg, 120.f);
    EXPECT_FLOAT_EQ(r.c.flame->material()->color("_Color").a, 1.f);
    // The overlay keeps its own colour; only the alpha moves.
    EXPECT_FLOAT_EQ(r.overlayImage->color().b, 1.f);

    // The throttle stays at full, so the boost ends through the button alone. The trails have to
    // be off after a single step, while the overlay and the filter get 1.1 s to fade before they
    // are checked.
    r.hold(false);
    r.step();
    EXPECT_FALSE(r.c.motor->isBoostFOV);
    for (auto* t : r.c.trails) EXPECT_FALSE(t->activeSelf());
    r.run(1.1f);
    EXPECT_FALSE(r.gph->boostEffect->activeSelf());
    EXPECT_FALSE(r.filter->enabled());
    EXPECT_FLOAT_EQ(r.filter->blend, 0.f);
    EXPECT_FLOAT_EQ(r.chase->thirdPersonMaxFovDeg, 90.f);
    EXPECT_FLOAT_EQ(r.c.flame->material()->color("_Color").a, 0.f);
}

TEST(MotorBoost, PressingAgainWithinASecondFadesTheOverlayInFromZero) {
    BoostRig r(0);
    r.hold(true);
    r.run(1.1f);
    r.hold(false);
    r.run(0.3f);  // fading out
    const float midFade = r.overlayImage->color().a;
    EXPECT_GT(midFade, 0.f);
    EXPECT_LT(midFade, 1.f);
    r.hold(true);
    r.step();
    EXPECT_TRUE(r.gph->boostEffect->activeSelf());
    EXPECT_LT(r.overlayImage->color().a, 0.05f);  // reset to 0, then the fade-in's first frame
    // This wait also runs past the moment at which the interrupted fade-out would have finished,
    // so a leftover of it would show as a hidden overlay.
    r.run(1.1f);
    EXPECT_TRUE(r.gph->boostEffect->activeSelf());  // the old fade-out did not hide it
    EXPECT_FLOAT_EQ(r.overlayImage->color().a, 1.f);
}

TEST(MotorBoost, LowEndDeviceTweensTheFilterButNeverEnablesIt) {
    BoostRig r(0, /*highEnd=*/false);
    r.hold(true);
    bool everEnabled = false;
    for (int i = 0; i < 70; ++i) {
        r.step();
        // The flag is gathered in each step, since looking at the end alone would miss a filter
        // that was switched on and off again. 70 steps are 0.7 s, enough for the blend to reach 1.
        everEnabled = everEnabled || r.filter->enabled();
    }
    EXPECT_FLOAT_EQ(r.filter->blend, 1.f);
    r.hold(false);
    r.run(0.7f);
    EXPECT_FALSE(everEnabled || r.filter->enabled());
    EXPECT_FLOAT_EQ(r.filter->blend, 0.f);
}

TEST(MotorBoost, StartAndEndCuesAndTheLoop) {
    // A plain Rig is used because BoostRig runs the start-up in its constructor, and here the loop
    // source and both clips have to be on the motor before that.
    Rig r;
    r.controller(0);
    nr::Object* loopObj = r.engine.createObject("boostLoop");
    auto* loop = loopObj->addComponent<nr::AudioSource>();
    loop->loop = true;
    auto startClip = std::make_shared<nr::AudioClip>();
    startClip->name = "boost_start";
    auto endClip = std::make_shared<nr::AudioClip>();
    endClip->name = "boost_end";
    Car c = r.car();
    c.motor->boostLoopSnd = loop;
    c.motor->boostStart = startClip;
    c.motor->boostEnd = endClip;
    r.step(30);
    // The test never sets boostSnd: the motor makes this second source during start-up, as a child
    // of the loop's object. The start and end cues share it, one clip at a time, and the loop
    // keeps its own source.
    ASSERT_TRUE(c.motor->boostSnd);
    nr::AudioSource* cue = c.motor->boostSnd.get();
    EXPECT_EQ(cue->object().parent(), loopObj);
    EXPECT_FALSE(cue->loop);

    c.vp().setAccelerator(1.f);
    c.vp().setBoostButton(true);
    r.step();
    EXPECT_TRUE(loop->isPlaying());
    EXPECT_EQ(cue->clip, startClip);
    EXPECT_TRUE(cue->isPlaying());
    c.vp().setBoostButton(false);
    r.step();
    EXPECT_FALSE(loop->isPlaying());
    EXPECT_EQ(cue->clip, endClip);
}

TEST(MotorReserve, APickupOverTheCapacityIsClampedInTheNextStep) {
    BoostRig r(0);
    r.c.motor->boost = 0.8f;
    // The button is not held, so nothing burns: the sum of 1.3 comes down to exactly 1 through the
    // clamp alone.
    r.vm->AddBoost(0.5f);
    EXPECT_FLOAT_EQ(r.c.motor->boost, 1.3f);  // no bound of its own
    r.step();
    EXPECT_FLOAT_EQ(r.c.motor->boost, 1.f);
}

// With smoke on, the share is 1 - health, so 0.5 gives 0.5. At 0.7 it is still 0 and not 0.3, so
// smoke sets in below that. A health of -0.4 is raised to 0 and gives a share of 1, not 1.4.
TEST(MotorHealth, SmokeAndEngineSoundFollowHealth) {
    struct Case {
        float health;
        float smokeShare;  // of the authored rate
        bool soundOn;
    } cases[] = {
        {1.f, 0.f, true},  {0.7f, 0.f, true},   {0.5f, 0.5f, true},
        {0.f, 1.f, false}, {-0.4f, 1.f, false},
    };
    for (const Case& k : cases) {
        Rig r(0.01f, /*physics=*/false);
        Car c = r.car<vtest::PitchMotor>();
        auto* snd = c.parts.engineObject->addComponent<nr::AudioSource>();
        nr::Object* smokeObj = r.engine.createObject("smoke", c.root);
        auto* smoke = smokeObj->addComponent<nr::ParticleSystem>();
        smoke->emissionRate = 40.f;
        c.motor->smoke = smoke;
        c.motor->health = k.health;
        // The second step shows that the share is taken from the authored 40 and not from the
        // current rate: at health 0.5 the latter would give 20 and then 10.
        r.step(2);
        EXPECT_FLOAT_EQ(smoke->emissionRate, 40.f * k.smokeShare) << "health " << k.health;
        EXPECT_EQ(snd->enabled(), k.soundOn) << "health " << k.health;
        EXPECT_GE(c.motor->health, 0.f);
    }
}

TEST(MotorSound, PitchAndVolumeFollowTheTargetPitch) {
    Rig r(0.01f, false);
    Car c = r.car<vtest::PitchMotor>();
    auto* snd = c.parts.engineObject->addComponent<nr::AudioSource>();
    c.motor->minPitch = 0.6f;
    c.motor->maxPitch = 1.8f;
    r.step();
    c.motor->targetPitch = 0.5f;
    // The target of 0.5 lies halfway between the pitch bounds: 0.6 + 0.5 x (1.8 - 0.6) = 1.2. The
    // sound gets 1 s to arrive there.
    r.run(1.f);
    EXPECT_NEAR(snd->pitch, 1.2f, 1e-3f);
    EXPECT_NEAR(snd->volume, 0.65f, 1e-3f);

    c.motor->ignition = false;  // no ignition: target 0 and the sound is off
    r.step();
    EXPECT_FLOAT_EQ(c.motor->targetPitch, 0.f);
    EXPECT_FALSE(snd->enabled());
}

TEST(MotorParticles, BoostParticlesRunOnlyWhileBoosting) {
    BoostRig r(0);
    nr::Object* fx = r.engine.createObject("exhaust", r.c.root);
    auto* ps = fx->addComponent<nr::ParticleSystem>();
    // The particles join after the motor's start-up, so it has to read this list while it runs.
    r.c.motor->boostParticles.emplace_back(ps);
    r.step();
    EXPECT_FALSE(ps->isPlaying());
    r.hold(true);
    r.step();
    EXPECT_TRUE(ps->isPlaying());
    r.hold(false);
    r.step();
    EXPECT_FALSE(ps->isPlaying());
}

TEST(CombustionMotor, TorqueScalesWithHealthAndBoostByForwardSpeed) {
    Rig r(0.01f, false);
    Car c = r.car();
    r.step();
    auto* m = static_cast<nitro::CombustionMotor*>(c.motor);
    // Physics is off and the car stands still, so torques can be compared directly. At full health
    // and without boost the motor returns the tuning curve's value unchanged, and the later checks
    // are shares of it.
    const float full = m->torqueNm(4500.f, 1.f, 0.01f);
    EXPECT_NEAR(full, c.vp().tuning().torqueAt(4500.f), 1e-3f);
    m->health = 0.5f;
    EXPECT_NEAR(m->torqueNm(4500.f, 1.f, 0.01f), 0.5f * full, 1e-3f);
    m->health = 1.f;
    m->boosting = true;  // at standstill the boost adds 10 %
    // boostPowerCurve gives the share added to the torque: 0.1 at standstill makes 1 + 0.1 = 1.1.
    // It rises to 0.2 at a speed of 50, with 0.15 halfway at 25.
    EXPECT_NEAR(m->torqueNm(4500.f, 1.f, 0.01f), 1.1f * full, 1e-3f);
    EXPECT_NEAR(m->boostPowerCurve.evaluate(50.f), 0.2f, 1e-6f);
    EXPECT_NEAR(m->boostPowerCurve.evaluate(25.f), 0.15f, 1e-6f);
    // boosting is still true and health is 1 here, so a torque of 0 shows that the ignition
    // overrides both.
    m->ignition = false;
    EXPECT_FLOAT_EQ(m->torqueNm(4500.f, 1.f, 0.01f), 0.f);
}

TEST(CombustionMotor, DrivesTheCar) {
    Rig r;
    Car c = r.car();
    r.step(30);
    c.vp().setAccelerator(1.f);
    r.run(3.f);
    EXPECT_GT(c.vp().forwardSpeedMs(), 5.f);
    EXPECT_GT(c.motor->targetPitch, 0.f);
}

}  // namespace

namespace {

TEST(MotorHealth, ImpactsOnAnOpponentCostItsOwnMotorNotThePlayersHealthBar) {
    vtest::Rig r;
    r.controller(0);
    nr::Object* bar = r.engine.createObject("healthFiller");
    // The bar is attached so that an opponent's impact reaching it would show as a fill below 1 at
    // the end.
    r.gph->healthFiller = bar->addComponent<nr::Image>();
    vtest::Car opponent = r.car({0.f, 0.1f, 0.f});
    opponent.racer->isPlayer = false;
    nr::Object* smokeObj = r.engine.createObject("smoke", opponent.root);
    auto* smoke = smokeObj->addComponent<nr::ParticleSystem>();
    smoke->emissionRate = 30.f;
    opponent.motor->smoke = smoke;
    nitro::hookDamage(*opponent.parts.damage);
    r.step(30);
    const float fullTorque = opponent.motor->torqueNm(4500.f, 1.f, 0.01f);

    nr::Collision hit;
    hit.impulse = 2.f * opponent.parts.damage->impulseThresholdNs;
    hit.normal = {1.f, 0.f, 0.f};
    for (int i = 0; i < 3; ++i) {
        // Each hit has to be accepted, since a dropped one would leave the health too high. The
        // impulse is twice the threshold, and the 1 s pause keeps the next hit from being refused
        // as too early.
        ASSERT_TRUE(opponent.parts.damage->consider(hit));
        r.run(1.f);  // past the gap between impacts
    }
    // Each impact costs 1 / (1.5 x 5) = 0.1333, so three leave 1 - 0.4 = 0.6. The torque falls to
    // 0.6 of its first value and the smoke runs at 0.4 x 30 = 12.
    const float health = 1.f - 3.f / (1.5f * 5.f);  // strength 5
    EXPECT_NEAR(opponent.motor->health, health, 1e-5f);
    EXPECT_NEAR(opponent.motor->torqueNm(4500.f, 1.f, 0.01f), health * fullTorque, 1e-2f);
    EXPECT_NEAR(smoke->emissionRate, (1.f - health) * 30.f, 1e-4f);
    EXPECT_FLOAT_EQ(r.gph->healthFiller->fillAmount(), 1.f);
}

}  // namespace
