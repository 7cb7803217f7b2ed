// A car on flat ground: accelerating, gears, braking, steering, reversing, the
// handbrake, frozen cars, wall impacts, flip control and repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_world.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/stunt_detector.h"
#include "vehicle_physics/time_keeper.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/wheel.h"

namespace {

using nrtest::TestCar;
using nrtest::TestWorld;

// Drives straight until the car is at speedMs (or the time runs out).
void driveUpTo(TestWorld& w, TestCar& car, float speedMs, float maxSeconds = 15.f) {
    // The last throttle setting is dropped at the end, so callers that want more than coasting
    // must set the pedal again.
    car.root().setAccelerator(1.f);
    // The step budget assumes the default 0.01 s step: 15 s allows 1500 steps. Running out of time
    // raises no failure here; the car is then simply slower than asked.
    for (int i = 0; i < int(maxSeconds * 100) && car.root().forwardSpeedMs() < speedMs; ++i)
        w.step();
    car.root().setAccelerator(0.f);
}

// Heading from the forward vector: 0 faces +Z and +90 faces +X. The result wraps at ±180, so a
// sign check on it holds only for turns of less than half a circle.
float yawDeg(const nr::Object& o) {
    const glm::vec3 f = o.forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

TEST(Driving, SettlesOnItsWheelsAtRest) {
    TestWorld w;
    w.ground();
    // Placed 0.3 m up, so the car has to drop onto its suspension and come to rest within the two
    // seconds.
    TestCar car = w.car({0.f, 0.3f, 0.f});
    w.run(2.f);
    EXPECT_EQ(car.root().wheelsGrounded(), 4);
    const glm::vec3 v = car.root().velocity();
    EXPECT_LT(std::hypot(v.x, v.z), 0.01f);
    EXPECT_LT(std::abs(v.y), 0.15f);  // at most one step of gravity
    EXPECT_EQ(car.root().gear(), nr::GearBox::kNeutral);
    for (const nr::Wheel* wheel : car.parts.wheels) {
        EXPECT_GT(wheel->suspensionLengthM(), 0.15f) << "sagging, not bottomed out";
        EXPECT_LT(wheel->suspensionLengthM(), 0.3f);
    }
}

TEST(Driving, AcceleratesThroughTheGears) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    w.run(0.5f);
    nr::VehicleRoot& r = car.root();
    r.setAccelerator(1.f);
    int highest = 0;
    // A shift can begin and end between two checks made later, so it is sampled after each step
    // and latched. The highest gear is kept the same way.
    bool sawShift = false;
    for (int i = 0; i < 600; ++i) {
        w.step();
        highest = std::max(highest, r.gear());
        sawShift = sawShift || r.shifting();
        // The limit leaves ten percent above maxRpm for overshoot. The assert ends the test at the
        // first step that breaks it, instead of reporting up to 600 failures.
        ASSERT_LE(r.rpm(), 1.1f * r.tuning().maxRpm);
    }
    EXPECT_GT(r.forwardSpeedMs(), 25.f);
    EXPECT_GE(highest, 4) << "changed up through the gears";
    EXPECT_TRUE(sawShift);
    EXPECT_GT(r.rpm(), r.tuning().idleRpm);
    // lastRpm starts at zero and is written only in TestEngine::torqueNm, so a positive value
    // proves that the car called its engine.
    EXPECT_GT(car.motor->lastRpm, 0.f) << "the engine was asked for torque";
    EXPECT_NEAR(car.object->position().x, 0.f, 1.f) << "straight on";
    EXPECT_FALSE(r.reversing());
}

TEST(Driving, ContinuousTransmissionAccelerates) {
    TestWorld w;
    w.ground();
    nr::VehicleTuning t;
    t.transmission = nr::TransmissionKind::Continuous;
    TestCar car = w.car({0.f, 0.f, 0.f}, 0.f, t);
    w.run(0.5f);
    nr::ContinuousTransmission* cvt = car.root().continuousTransmission();
    // Asserted rather than expected because the pointer is dereferenced below.
    ASSERT_NE(cvt, nullptr);
    car.root().setAccelerator(1.f);
    w.run(1.f);
    // Taken after one second of full throttle and compared with the ratio five seconds later,
    // which must be lower at the higher speed.
    const float early = cvt->currentRatio();
    w.run(5.f);
    EXPECT_GT(car.root().forwardSpeedMs(), 25.f);
    EXPECT_LT(cvt->currentRatio(), early);
    // The gear number stays at first: the falling ratio does the work that upshifts do in a
    // stepped gearbox.
    EXPECT_EQ(car.root().gear(), nr::GearBox::kFirst);
}

TEST(Driving, BrakesToAStopWithoutBackingUp) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    w.run(0.5f);
    driveUpTo(w, car, 25.f);
    // Measured from where the pedal goes down, so the run-up does not count towards the braking
    // distance.
    const float startZ = car.object->position().z;
    car.root().setBrake(1.f);
    w.run(4.f);
    EXPECT_LT(std::abs(car.root().forwardSpeedMs()), 0.1f);
    const float distance = car.object->position().z - startZ;
    // Stopping distance is v² / 2a. From 25 m/s, 6 m/s² gives 625 / 12, about 52 m, and the 25
    // m/s² of the next check gives 625 / 50 = 12.5 m.
    EXPECT_LT(distance, 25.f * 25.f / (2.f * 6.f)) << "at least 6 m/s² on average";
    EXPECT_GT(distance, 25.f * 25.f / (2.f * 25.f)) << "not more than the tyres can give";
    // The brake is still fully on here. Holding it for two more seconds at standstill would show
    // the car creeping backwards if the pedal also selected reverse.
    w.run(2.f);
    EXPECT_GE(car.root().forwardSpeedMs(), -0.05f) << "brake-is-reverse is off";
}

TEST(Driving, CoastsDownWithNoPedal) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    w.run(0.5f);
    driveUpTo(w, car, 20.f);
    w.run(3.f);
    const float v = car.root().forwardSpeedMs();
    // Both bounds matter: from about 20 m/s, three seconds without a pedal must cost some speed,
    // but must not act like a brake.
    EXPECT_LT(v, 19.f);
    EXPECT_GT(v, 10.f);
}

TEST(Driving, SteersBothWays) {
    // Each direction gets its own world. Multiplying yaw and x by steer turns both cases into the
    // same positive check.
    for (float steer : {1.f, -1.f}) {
        TestWorld w;
        w.ground();
        TestCar car = w.car({0.f, 0.f, 0.f});
        w.run(0.5f);
        driveUpTo(w, car, 12.f);
        // Light throttle keeps the car moving through the bend, as driveUpTo has just released the
        // pedal.
        car.root().setAccelerator(0.3f);
        car.root().setSteering(steer);
        w.run(1.5f);
        EXPECT_GT(yawDeg(*car.object) * steer, 30.f) << "steering " << steer;
        EXPECT_GT(car.object->position().x * steer, 2.f)
            << "+ steering turns towards the car's right (+X)";
        EXPECT_NEAR(car.root().steerAngleDeg(), steer * car.root().tuning().maxSteerDeg, 0.01f);
        EXPECT_EQ(car.root().wheelsGrounded(), 4) << "no roll-over";
    }
}

TEST(Driving, ReversesOnTheBrakePedalAndDrivesOffAgain) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    nr::VehicleRoot& r = car.root();
    r.setBrakeIsReverse(true);
    w.run(0.5f);
    // The car is at rest when the brake goes down, so with brake-is-reverse on the pedal must
    // select reverse and back the car up.
    r.setBrake(1.f);
    w.run(3.f);
    EXPECT_EQ(r.gear(), nr::GearBox::kReverse);
    EXPECT_TRUE(r.reversing());
    EXPECT_LT(r.forwardSpeedMs(), -3.f);
    r.setBrake(0.f);
    r.setAccelerator(1.f);
    // These four seconds have to cover both stopping the backward motion and pulling away
    // forwards.
    w.run(4.f);
    EXPECT_GE(r.gear(), nr::GearBox::kFirst);
    EXPECT_FALSE(r.reversing());
    EXPECT_GT(r.forwardSpeedMs(), 3.f);
}

TEST(Driving, ReversesInAManualGearbox) {
    TestWorld w;
    w.ground();
    nr::VehicleTuning t;
    t.autoShift = false;
    TestCar car = w.car({0.f, 0.f, 0.f}, 0.f, t);
    w.run(0.5f);
    // With autoShift off the test picks the gear itself, and the accelerator, not the brake,
    // drives the car backwards.
    car.root().gearBox()->shiftTo(nr::GearBox::kReverse);
    car.root().setAccelerator(1.f);
    w.run(2.f);
    EXPECT_LT(car.root().forwardSpeedMs(), -3.f);
    EXPECT_TRUE(car.root().reversing());
}

TEST(Driving, HandbrakeLetsTheRearSlide) {
    // Peak sideways speed in the car's own frame, indexed by the handbrake setting: 0 released, 1
    // fully on.
    float slide[2] = {0.f, 0.f};
    for (int handbrake = 0; handbrake < 2; ++handbrake) {
        TestWorld w;
        w.ground();
        TestCar car = w.car({0.f, 0.f, 0.f});
        w.run(0.5f);
        driveUpTo(w, car, 20.f);
        car.root().setSteering(0.6f);
        car.root().setEmergencyBrake(float(handbrake));
        for (int i = 0; i < 100; ++i) {
            w.step();
            slide[handbrake] = std::max(slide[handbrake], std::abs(car.root().localVelocity().x));
        }
    }
    // The factor alone would pass on tiny values when the car hardly slides without the handbrake,
    // so 1 m/s is added. A peak of 0.5 m/s without it demands more than 2 m/s with it.
    EXPECT_GT(slide[1], 2.f * slide[0] + 1.f)
        << "without " << slide[0] << " m/s, with " << slide[1];
}

TEST(Driving, AFrozenCarDoesNotMove) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    car.parts.body->setKinematic(true);
    car.root().setAccelerator(1.f);
    w.run(2.f);
    EXPECT_TRUE(car.root().frozen());
    // The car was placed at the origin, so the length of its position is the distance it has
    // moved.
    EXPECT_NEAR(glm::length(car.object->position()), 0.f, 1e-5f);
    // The accelerator has been down since before the first step, so releasing the body is enough
    // to set the car off.
    car.parts.body->setKinematic(false);
    w.run(2.f);
    EXPECT_FALSE(car.root().frozen());
    EXPECT_GT(car.object->position().z, 2.f) << "released, it drives off";
}

// A car driven at a steady speed into a wall across its path, then pushing
// against it.
struct WallRun {
    // The hook counts impacts and keeps the impulse of the latest one. The crashed flag is latched
    // from the car's own state, not from the hook.
    int impacts = 0;
    float impulse = 0.f;
    bool crashed = false;
};
WallRun intoWall(float speedMs) {
    TestWorld w;
    w.ground();
    // The wall is 1 m thick around z = 30, so its near face is at 29.5. The approach loop stops at
    // z = 26, before the car's origin gets there.
    w.wall({0.f, 1.f, 30.f}, {20.f, 2.f, 1.f});
    TestCar car = w.car({0.f, 0.f, 0.f});
    WallRun out;
    // The hook writes to out by reference while the steps below run, so it is installed before the
    // car moves.
    car.parts.damage->setImpactHook([&out](nr::DamageModel&, const nr::Impact& i) {
        ++out.impacts;
        out.impulse = i.impulseNs;
    });
    w.run(0.5f);
    nr::VehicleRoot& r = car.root();
    // The limit of 3000 steps is 30 s. The slow run needs about 13 s to cover 26 m at 2 m/s.
    for (int i = 0; i < 3000 && car.object->position().z < 26.f; ++i) {
        // Proportional throttle: full when 2 m/s or more too slow, half at 1 m/s, zero at or above
        // the target. It does not brake.
        r.setAccelerator(std::clamp(0.5f * (speedMs - r.forwardSpeedMs()), 0.f, 1.f));
        w.step();
    }
    // The tolerance is 2.2 m/s for the 20 m/s run and 0.4 m/s for the 2 m/s run.
    EXPECT_NEAR(r.forwardSpeedMs(), speedMs, 0.1f * speedMs + 0.2f) << "the speed at the wall";
    // Pushing on for three seconds keeps the car against the wall, so lasting contact that was
    // reported again would raise the impact count above one.
    r.setAccelerator(0.3f);
    for (int i = 0; i < 300; ++i) {
        w.step();
        out.crashed = out.crashed || r.crashing();
    }
    EXPECT_LT(r.forwardSpeedMs(), 1.f) << "stopped by the wall";
    return out;
}

TEST(Driving, AWallImpactReportsOneDamagingImpact) {
    const WallRun hard = intoWall(20.f);
    EXPECT_EQ(hard.impacts, 1);
    EXPECT_GT(hard.impulse, nr::VehicleTuning{}.damageImpulseNs);
    EXPECT_TRUE(hard.crashed);
    const WallRun soft = intoWall(2.f);
    EXPECT_EQ(soft.impacts, 0);
    EXPECT_FALSE(soft.crashed);
}

TEST(Driving, FlipControlTurnsTheCarInTheAir) {
    TestWorld w;
    w.ground();
    // High enough to stay airborne: the 0.8 s of this test drop the car only about 3 m.
    TestCar car = w.car({0.f, 40.f, 0.f});
    car.parts.flip->flipPower = {10.f, 10.f, -10.f};
    car.root().setAccelerator(1.f);  // nose down
    w.run(0.5f);
    EXPECT_EQ(car.root().wheelsGrounded(), 0);
    EXPECT_GT(car.root().localAngularVelocity().x, 2.f);
    car.root().setAccelerator(0.f);
    car.root().setSteering(1.f);  // yaw right, roll right
    w.run(0.3f);
    EXPECT_GT(car.root().localAngularVelocity().y, 1.f);
    // Steering right gives a positive yaw rate but a negative roll rate about the car's forward
    // axis.
    EXPECT_LT(car.root().localAngularVelocity().z, -1.f);
}

TEST(Driving, StopFlipDampsTumblingInTheAir) {
    float spin[2];
    for (int stop = 0; stop < 2; ++stop) {
        TestWorld w;
        w.ground();
        TestCar car = w.car({0.f, 60.f, 0.f});
        car.parts.flip->stopFlip = stop == 1;
        // The first frame starts the car's components, so the spin is set after it.
        w.step();
        // The spin starts at about 3.6 rad/s, the length of (3, 0, 2). Undamped it must stay above
        // 3; with stopFlip it must end below half of the undamped value.
        car.parts.body->setAngularVelocity({3.f, 0.f, 2.f});
        w.run(1.f);
        spin[stop] = glm::length(car.root().angularVelocity());
    }
    EXPECT_GT(spin[0], 3.f);
    EXPECT_LT(spin[1], 0.5f * spin[0]);
}

TEST(Driving, BoostEarnedInTheAirReachesThePropulsion) {
    // StuntStatics is shared by every test in the process, so it is cleared before use and again
    // at the end.
    nr::StuntStatics::clear();
    nr::StuntStatics::jumpBoostAdd = 0.5f;  // per second in the air
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 12.f, 0.f});  // about 1.5 s of fall
    w.run(1.f);
    EXPECT_TRUE(car.parts.stunts->jumping());
    // Boost starts once the minimum air time has passed. If that were 0.25 s, one second of fall
    // would earn 0.5 × 0.75 = 0.375.
    EXPECT_NEAR(car.motor->boostAdded, 0.5f * (1.f - car.parts.stunts->minAirTimeS), 0.03f);
    w.run(2.f);
    EXPECT_FALSE(car.parts.stunts->jumping()) << "landed";
    EXPECT_TRUE(car.parts.stunts->stuntText().empty());
    nr::StuntStatics::clear();
}

TEST(Driving, TimeFactorFollowsTheStepCapturedAtStart) {
    TestWorld w(0.02f);
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    w.step();
    // The factor is the captured step over 0.01 s, so 0.02 gives 2.
    EXPECT_FLOAT_EQ(car.root().timeFactor(), 2.f) << "no time keeper: the car's own start";
    auto* keeper = w.engine.createObject("time")->addComponent<nr::VehicleTimeKeeper>();
    w.engine.time().setFixedDeltaTime(0.01f);
    w.step();
    EXPECT_FLOAT_EQ(keeper->timeFactor(), 1.f);
    // This car is created before the step changes but starts in the frame after. Capturing its own
    // step would give 0.4, so a factor of 1 shows that it comes from the keeper.
    TestCar later = w.car({10.f, 0.f, 0.f});
    w.engine.time().setFixedDeltaTime(0.004f);  // a slow-motion step does not change it
    w.step();
    EXPECT_FLOAT_EQ(later.root().timeFactor(), 1.f);
    EXPECT_EQ(w.engine.time().fixedDeltaTime(), 0.004f) << "the keeper leaves the step alone";
}

TEST(Driving, HiddenAndShownAgainItDrivesOn) {
    TestWorld w;
    w.ground();
    TestCar car = w.car({0.f, 0.f, 0.f});
    TestCar other = w.car({10.f, 0.f, 0.f});
    w.run(0.5f);
    driveUpTo(w, car, 15.f);
    car.root().setAccelerator(1.f);
    car.object->setActive(false);  // pause hides every car
    const glm::vec3 held = car.object->position();
    w.run(1.f);
    EXPECT_EQ(car.object->position(), held);
    car.object->setActive(true);
    w.run(1.f);
    // From a standstill, 10 m in one second would take 20 m/s², so the distance shows that the
    // speed survived the pause.
    EXPECT_GT(car.object->position().z, held.z + 10.f) << "kept its speed and drives on";
    EXPECT_EQ(car.root().wheelsGrounded(), 4);
    // The handles in other are not used after this.
    w.engine.destroy(other.object);  // a car removed mid-race leaves the others running
    w.run(1.f);
    EXPECT_GT(car.root().forwardSpeedMs(), 15.f);
}

// Same inputs, same race: positions agree to the bit.
glm::vec3 scriptedRun() {
    TestWorld w;
    w.ground();
    w.wall({5.f, 1.f, 40.f}, {6.f, 2.f, 1.f});
    TestCar a = w.car({0.f, 0.f, 0.f});
    TestCar b = w.car({6.f, 0.f, 0.f});
    for (int i = 0; i < 800; ++i) {
        const float t = float(i) * 0.01f;
        a.root().setAccelerator(1.f);
        a.root().setSteering(std::sin(t * 2.f) * 0.5f);
        b.root().setAccelerator(t < 4.f ? 1.f : 0.f);
        // Halfway through the 8 s, b swaps throttle for handbrake, so the comparison covers a
        // slide as well as plain driving.
        b.root().setEmergencyBrake(t > 4.f ? 1.f : 0.f);
        b.root().setSteering(-0.3f);
        w.step();
    }
    // Weighting b by 1000 keeps equal and opposite differences in the two cars from cancelling in
    // the sum.
    return a.object->position() + 1000.f * b.object->position();
}

TEST(Driving, SameInputsGiveTheSameRun) {
    // Each call builds a new world with the same default seed, so nothing carries over from the
    // first run.
    const glm::vec3 first = scriptedRun();
    const glm::vec3 second = scriptedRun();
    // Exact equality on purpose: a tolerance would hide small differences that grow over a longer
    // race.
    EXPECT_EQ(first.x, second.x);
    EXPECT_EQ(first.y, second.y);
    EXPECT_EQ(first.z, second.z);
}

}  // namespace
