// The engine-sound bridge: what it feeds the synthesiser.
#include <gtest/gtest.h>

#include "vehicle/engine_sound_bridge.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_rig.h"

namespace {

using nitro::EngineSoundBridge;
using nitro::MobileEngineSoundBridge;

// A car with the synthesiser and a bridge of type B on a child object.
template <class B, class S>
struct BridgeRig : vtest::Rig {
    // The synthesiser and the bridge share one child object under the car's root, while the car's
    // own AudioSource goes on the engine object, where the bridge has to find it. Tests that need
    // wheels on the ground pass true for physics; the others do without.
    explicit BridgeRig(bool physics = false) : Rig(0.01f, physics) {
        c = car();
        engineSound = c.parts.engineObject->addComponent<nr::AudioSource>();
        nr::Object* synthObj = engine.createObject("engineSound", c.root);
        synth = synthObj->addComponent<S>();
        bridge = synthObj->addComponent<B>();
    }
    // The cast is unchecked, so it holds only as long as the rig builds its car with a
    // CombustionMotor.
    nitro::CombustionMotor& motor() { return *static_cast<nitro::CombustionMotor*>(c.motor); }
    nr::GearBox& box() { return *c.vp().gearBox(); }
    vtest::Car c;
    nr::AudioSource* engineSound = nullptr;
    S* synth = nullptr;
    B* bridge = nullptr;
};
using Bridge = BridgeRig<EngineSoundBridge, nitro::EngineSoundSynth>;
using MobileBridge = BridgeRig<MobileEngineSoundBridge, nitro::MobileEngineSoundSynth>;

// The rows fit (pitch - minPitch / maxPitch) x limit - limit / sensity. A smaller sensity
// therefore takes more off: at a limit of 7000, 20 costs 350 rpm and 10 costs 700. The last row
// has a ratio of 1, which leaves (2 - 1) x 6000 - 300 = 5700.
TEST(EngineSoundRpm, TheMinPitchRatioIsTakenOffThePitch) {
    struct Case {
        float pitch, minPitch, maxPitch, limit, sensity, rpm;
    } cases[] = {
        {1.f, 0.5f, 2.f, 7000.f, 20.f, 4900.f},  // (1 - 0.25) x 7000 - 350
        {0.5f, 0.5f, 2.f, 7000.f, 20.f, 1400.f},
        {1.f, 0.5f, 2.f, 7000.f, 10.f, 4550.f},
        {2.f, 1.f, 1.f, 6000.f, 20.f, 5700.f},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(nitro::engineSoundRpm(k.pitch, k.minPitch, k.maxPitch, k.limit, k.sensity),
                        k.rpm)
            << "pitch " << k.pitch;
}

TEST(EngineSoundBridge, StartUpFindsTheEngineAndRemovesItsSound) {
    Bridge r;
    r.step();
    EXPECT_EQ(r.bridge->car.get(), r.c.root);
    EXPECT_EQ(r.bridge->engineGameobject.get(), r.c.parts.engineObject);
    EXPECT_EQ(r.bridge->gm.get(), r.c.motor);
    EXPECT_EQ(r.bridge->engine.get(), r.c.motor);
    EXPECT_TRUE(r.bridge->targetDrive);
    EXPECT_FLOAT_EQ(r.synth->maxSpeed, 250.f);
    // The lookups are checked after one step, but the removal of the AudioSource is given a second
    // one before the test looks for it.
    r.step();
    EXPECT_EQ(r.c.parts.engineObject->component<nr::AudioSource>(), nullptr);
    EXPECT_FALSE(r.c.motor->snd);  // the motor skips its own sound from now on
}

// The car is built by hand here, because the engine must sit one level deeper than the root, as a
// sibling of the object that carries the bridge.
TEST(EngineSoundBridge, FindsTheEngineUnderTheChassisToo) {
    nr::Engine engine;
    nr::Object* car = engine.createObject("car");
    car->addComponent<nr::VehicleRoot>();
    nr::Object* chassis = engine.createObject("chassis", car);
    nr::Object* eng = engine.createObject("engine", chassis);
    auto* motor = eng->addComponent<nitro::CombustionMotor>();
    nr::Object* synthObj = engine.createObject("sound", chassis);
    synthObj->addComponent<nitro::EngineSoundSynth>();
    auto* bridge = synthObj->addComponent<EngineSoundBridge>();
    engine.frame(0.02f);
    EXPECT_EQ(bridge->engineGameobject.get(), eng);
    EXPECT_EQ(bridge->gm.get(), motor);
}

TEST(EngineSoundBridge, FeedsSpeedAndRpm) {
    Bridge r(/*physics=*/true);
    r.c.motor->minPitch = 0.5f;
    r.c.motor->maxPitch = 2.f;
    r.synth->rpmLimit = 7000.f;
    r.step(30);
    // 20 m/s is 72 km/h. The wide tolerance on that figure allows for what the physics step takes
    // off the speed; the tight one above it compares the feed with the car's own speed after the
    // same step.
    r.c.body().setVelocity({0.f, 0.f, 20.f});
    r.step();
    EXPECT_NEAR(r.synth->speedKmh, r.c.vp().speedMs() * 3.6f, 1e-3f);
    EXPECT_NEAR(r.synth->speedKmh, 72.f, 1.f);
    // The expected rpm is worked out from the bridge's own pitch after the step, so this pins the
    // conversion and the values fed into it, not the pitch itself.
    EXPECT_FLOAT_EQ(r.synth->rpm, nitro::engineSoundRpm(r.bridge->pitch, 0.5f, 2.f, 7000.f, 20.f));
}

// A sensity of 5 is used as it stands for the first rpm and then raised to 10, which the next step
// uses. At a limit of 7000 the part taken off drops from 1400 rpm to 700, so the order of use and
// raise matters.
TEST(EngineSoundBridge, ASmallRpmSensityCountsOnce) {
    Bridge r;
    r.synth->rpmLimit = 7000.f;
    r.bridge->rpmSensity = 5.f;
    r.step();
    const float m = r.c.motor->minPitch, M = r.c.motor->maxPitch;
    EXPECT_FLOAT_EQ(r.synth->rpm, nitro::engineSoundRpm(r.bridge->pitch, m, M, 7000.f, 5.f));
    EXPECT_FLOAT_EQ(r.bridge->rpmSensity, 10.f);
    r.step();
    EXPECT_FLOAT_EQ(r.synth->rpm, nitro::engineSoundRpm(r.bridge->pitch, m, M, 7000.f, 10.f));
}

TEST(EngineSoundBridge, ReleasingTheThrottleOnTheGroundHalvesThePitchFactorOnlyWhenFast) {
    struct Case {
        nitro::RPMRelease release;
        float pitchFactor;
    } cases[] = {{nitro::RPMRelease::Fast, 0.5f}, {nitro::RPMRelease::Slow, 1.f}};
    for (const Case& k : cases) {
        // A new rig for each case keeps the pitch factor of one release type from carrying over
        // into the next.
        Bridge r(/*physics=*/true);
        r.bridge->rpmRelease = k.release;
        r.step(50);  // settled on its wheels, not shifting
        // Both conditions are asserted because the factor is only expected for a car on the ground
        // and between shifts; otherwise a failure below could have another cause.
        ASSERT_GT(r.c.vp().wheelsGrounded(), 0);
        ASSERT_FALSE(r.motor().shifting());
        r.c.vp().setAccelerator(0.f);
        r.step();
        EXPECT_FLOAT_EQ(r.bridge->pitchFactor, k.pitchFactor);
    }
}

TEST(EngineSoundBridge, InTheAirThePitchSinksAndComesBackOnLanding) {
    Bridge r(/*physics=*/true);
    r.step(50);
    r.c.body().teleport({0.f, 60.f, 0.f}, glm::quat(1.f, 0.f, 0.f, 0.f));
    r.step(3);
    ASSERT_EQ(r.c.vp().wheelsGrounded(), 0);
    // The steps since the teleport may already have lowered the pitch, so it is put back to 1 to
    // measure a single step. It sinks by 0.5 a second: a frame of 0.01 s would leave 0.995.
    r.bridge->airPitch = 1.f;
    r.step();
    const float dt = r.engine.time().deltaTime();
    EXPECT_NEAR(r.bridge->airPitch, 1.f - 0.5f * dt, 1e-6f);
    r.run(5.f);  // down on the ground again
    ASSERT_GT(r.c.vp().wheelsGrounded(), 0);
    EXPECT_FLOAT_EQ(r.bridge->airPitch, 1.f);
}

TEST(EngineSoundBridge, GasPedalThroughShiftsAndOnTheReverseBrake) {
    // Without a physics world the gearbox is not stepped: a shift started by
    // hand stays under way for as long as the test wants.
    struct Case {
        const char* what;
        bool mobile;
        nitro::ReleaseGasPedalAtShifting release;
        bool pressed;
    } cases[] = {
        {"released through shifts", false, nitro::ReleaseGasPedalAtShifting::True, false},
        {"pressed through shifts", false, nitro::ReleaseGasPedalAtShifting::False, true},
        {"mobile always releases", true, nitro::ReleaseGasPedalAtShifting::False, false},
    };
    for (const Case& k : cases) {
        // The lambda is generic because the two bridges give two unrelated rig types. The
        // accelerator stays at 1 throughout, so a released pedal can come only from the shift.
        auto check = [&](auto& r) {
            r.step();
            r.c.vp().setAccelerator(1.f);
            r.step();
            EXPECT_TRUE(r.synth->gasPedalPressed) << k.what << ": not shifting";
            // Asserted, since without a shift under way the checks that follow would say nothing
            // about shifting.
            ASSERT_TRUE(r.box().shiftTo(3));
            r.step();
            EXPECT_TRUE(r.synth->shifting) << k.what;
            EXPECT_EQ(r.synth->gasPedalPressed, k.pressed) << k.what;
            r.box().selectForward();  // the shift is over
            r.step();
            EXPECT_TRUE(r.synth->gasPedalPressed) << k.what << ": after the shift";
        };
        if (k.mobile) {
            MobileBridge r;
            check(r);
        } else {
            Bridge r;
            r.bridge->releaseGasPedalAtShifting = k.release;
            check(r);
        }
    }

    for (bool mobile : {false, true}) {
        // With the brake acting as reverse, the brake pedal is what drives the car backwards. A
        // brake of 0.7 with no accelerator must therefore reach the synthesiser as a pressed gas
        // pedal, and letting go of the brake must release it.
        auto reverse = [&](auto& r) {
            r.step();
            r.c.vp().setBrakeIsReverse(true);
            r.box().selectReverse();
            r.c.vp().setAccelerator(0.f);
            r.c.vp().setBrake(0.7f);
            r.step();
            EXPECT_TRUE(r.synth->reversing);
            EXPECT_TRUE(r.synth->gasPedalPressed) << (mobile ? "mobile" : "bridge");
            r.c.vp().setBrake(0.f);
            r.step();
            EXPECT_FALSE(r.synth->gasPedalPressed);
        };
        if (mobile) {
            MobileBridge r;
            reverse(r);
        } else {
            Bridge r;
            reverse(r);
        }
    }
}

TEST(EngineSoundBridge, NoHealthSilencesTheEngineForGood) {
    Bridge r;
    r.step();
    // Kept before the health drops, so that the test can go on asking the object whether it is
    // active.
    nr::Object* synthObj = &r.bridge->object();
    r.c.motor->health = 0.f;
    r.step();
    EXPECT_FALSE(synthObj->activeSelf());
    r.c.motor->health = 1.f;  // nothing brings it back
    r.step(5);
    EXPECT_FALSE(synthObj->activeSelf());
}

// No engine or car is needed, as the toggles work on the bridge's own fields. The first calls also
// pin the defaults, True and Fast.
TEST(EngineSoundBridge, TogglesOfShiftTypeAndRpmRelease) {
    EngineSoundBridge b;
    b.ShiftType();
    EXPECT_EQ(b.releaseGasPedalAtShifting, nitro::ReleaseGasPedalAtShifting::False);
    b.ShiftType();
    EXPECT_EQ(b.releaseGasPedalAtShifting, nitro::ReleaseGasPedalAtShifting::True);
    b.RPMReleseType();
    EXPECT_EQ(b.rpmRelease, nitro::RPMRelease::Slow);
    b.RPMReleseType();
    EXPECT_EQ(b.rpmRelease, nitro::RPMRelease::Fast);
    // 7 is neither Fast nor Slow; the toggle must still land on a named value, and it goes to Slow
    // just as it does from Fast.
    b.rpmRelease = static_cast<nitro::RPMRelease>(7);
    b.RPMReleseType();
    EXPECT_EQ(b.rpmRelease, nitro::RPMRelease::Slow);
}

}  // namespace
