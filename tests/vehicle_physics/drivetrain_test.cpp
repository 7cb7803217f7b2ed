// Gearbox, continuous transmission, drive force and car tuning, without a
// physics world.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/propulsion.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_tuning.h"

namespace {

using nr::DriveState;
using nr::GearBox;

// Steps the transmissions and the drive force by hand with fixed inputs and compares gears,
// ratios, engine speed and force with values worked out from the tuning. A transmission reads a
// DriveState and yields a ratio; DriveForce takes a total ratio and wheel speed, asks a Propulsion
// for torque and gives the force. The tests check the two halves separately, so nothing feeds a
// force back into the wheel speed. The last tests cover the tuning's torque curve and its repair
// of bad fields.
constexpr float kStep = 0.01f;
constexpr float kRpmPerRadS = 60.f / nr::kTwoPi;

// Wheel speed (rad/s) that puts the engine at rpm in the given gear.
float wheelSpeedFor(const nr::VehicleTuning& t, int gear, float rpm) {
    // Undoes rpm = wheel speed * gear ratio * final drive * kRpmPerRadS. With a ratio of 2 and a
    // final drive of 4, 4000 rpm needs about 52 rad/s.
    return rpm / kRpmPerRadS / (t.gearRatios[std::size_t(gear)] * t.finalDrive);
}

void runFor(nr::Transmission& tr, const DriveState& s, float seconds) {
    // Rounded because a quotient such as 0.3 / 0.01 may land just under 30 in floats, and
    // truncation would lose a step. The state stays the same throughout, so wheel speed does not
    // react to a gear change.
    for (int i = 0; i < int(std::lround(seconds / kStep)); ++i) tr.step(s, kStep);
}

TEST(GearBox, StartsInNeutralAndEngagesFirstOnThrottle) {
    GearBox box{nr::VehicleTuning{}};
    EXPECT_EQ(box.gear(), GearBox::kNeutral);
    EXPECT_EQ(box.ratio(), 0.f);
    DriveState s;
    s.throttle = 1.f;
    box.step(s, kStep);
    EXPECT_EQ(box.gear(), GearBox::kFirst);
    EXPECT_TRUE(box.shifting());
    // The step that engages first gear takes nothing off the delay; the countdown starts with the
    // next step.
    EXPECT_FLOAT_EQ(box.shiftTimeLeft(), box.shiftDelay());
}

TEST(GearBox, ShiftTimeCountsDownAndCutsDecisions) {
    nr::VehicleTuning t;
    t.shiftDelayS = 0.3f;
    GearBox box{t};
    ASSERT_TRUE(box.shiftTo(GearBox::kFirst));
    DriveState s;
    s.throttle = 1.f;
    s.wheelRevPerS = wheelSpeedFor(t, GearBox::kFirst, 6900.f);  // far past the upshift point
    runFor(box, s, 0.1f);
    // These revs call for an upshift from the first step on, so only the running shift can be
    // holding the gear.
    EXPECT_EQ(box.gear(), GearBox::kFirst) << "no new shift while one is under way";
    EXPECT_NEAR(box.shiftTimeLeft(), 0.2f, 1e-4f);
    runFor(box, s, 0.2f);
    EXPECT_FALSE(box.shifting());
}

TEST(GearBox, AutomaticShiftPoints) {
    const nr::VehicleTuning t;
    const float up = t.resolvedUpshiftRpm(), down = t.resolvedDownshiftRpm();
    // Gears are indices into the ratios: 0 is reverse, 1 neutral and 2 first.
    struct Case {
        int gear;
        float rpm;
        int expect;
    } cases[] = {
        {2, up + 100.f, 3},    // past the upshift point: up one
        {2, up - 100.f, 2},    // below it: hold
        {4, down - 100.f, 3},  // below the downshift point: down one
        {4, down + 100.f, 4},  // above it: hold
        {2, 500.f, 2},         // first gear never goes lower
        {6, 6900.f, 6},        // top gear never goes higher
    };
    for (const Case& c : cases) {
        GearBox box{t};
        box.shiftTo(c.gear);
        DriveState s;
        s.throttle = 0.6f;
        s.forwardSpeedMs = 10.f;
        s.wheelRevPerS = wheelSpeedFor(t, c.gear, c.rpm);
        // Long enough for a second shift too, so the result also shows that one shift was enough.
        // The wheel speed is fixed, so an upshift lowers the engine speed and a downshift raises
        // it.
        runFor(box, s, 1.f);  // the shift delay and the hold time pass
        EXPECT_EQ(box.gear(), c.expect) << "gear " << c.gear << " at " << c.rpm << " rpm";
    }
}

TEST(GearBox, NoHuntingRightAfterAnUpshift) {
    const nr::VehicleTuning t;
    GearBox box{t};
    box.shiftTo(2);
    DriveState s;
    s.throttle = 1.f;
    // After the upshift the engine speed drops by the ratio between the two gears, and that lower
    // speed must stay above the downshift point.
    s.wheelRevPerS = wheelSpeedFor(t, 2, t.resolvedUpshiftRpm() + 50.f);
    runFor(box, s, 2.f);
    // One upshift, then the engine sits mid-range in third: no way back down.
    EXPECT_EQ(box.gear(), 3);
}

TEST(GearBox, BrakeAsReverseSelectsReverseAtRestAndForwardAgain) {
    GearBox box{nr::VehicleTuning{}};
    box.shiftTo(GearBox::kFirst);
    DriveState s;
    s.brakeIsReverse = true;
    s.brake = 1.f;
    s.forwardSpeedMs = 5.f;  // still rolling forwards: the brake only brakes
    runFor(box, s, 1.f);
    EXPECT_EQ(box.gear(), GearBox::kFirst);
    // Nearly at rest, five steps are enough to select reverse; at 5 m/s a whole second was not.
    s.forwardSpeedMs = 0.1f;
    runFor(box, s, 0.05f);
    EXPECT_EQ(box.gear(), GearBox::kReverse);
    EXPECT_LT(box.ratio(), 0.f);
    s.brake = 0.f;
    s.throttle = 1.f;
    s.forwardSpeedMs = -3.f;  // backing up fast: the accelerator brakes first
    runFor(box, s, 1.f);
    EXPECT_EQ(box.gear(), GearBox::kReverse);
    s.forwardSpeedMs = -0.2f;
    runFor(box, s, 1.f);
    // Only a lower bound, since any forward gear will do here.
    EXPECT_GE(box.gear(), GearBox::kFirst);
}

TEST(GearBox, WithoutBrakeAsReverseTheBrakeNeverReverses) {
    GearBox box{nr::VehicleTuning{}};
    box.shiftTo(GearBox::kFirst);
    // brakeIsReverse keeps its default, which has to be off for this test to hold.
    DriveState s;
    s.brake = 1.f;
    runFor(box, s, 2.f);
    EXPECT_EQ(box.gear(), GearBox::kFirst);
}

TEST(GearBox, ManualShiftingStaysInRange) {
    nr::VehicleTuning t;
    t.autoShift = false;
    GearBox box{t};
    // Manual steps move one index at a time, from neutral to reverse. No step() runs between these
    // calls, so a request made right after another is judged by its range and not put off.
    EXPECT_TRUE(box.shiftDown());
    EXPECT_EQ(box.gear(), GearBox::kReverse);
    EXPECT_FALSE(box.shiftDown());
    EXPECT_FALSE(box.shiftTo(box.topGear() + 1));
    EXPECT_TRUE(box.shiftTo(box.topGear()));
    EXPECT_FALSE(box.shiftUp());
    // Manual: high revs do not shift by themselves.
    DriveState s;
    s.throttle = 1.f;
    s.wheelRevPerS = 500.f;
    box.shiftTo(GearBox::kFirst);
    runFor(box, s, 2.f);
    EXPECT_EQ(box.gear(), GearBox::kFirst);
}

TEST(GearBox, RatiosAreRepairedToKeepNeutralAndOneGear) {
    GearBox box;
    box.setRatios({2.f});
    // The fewest entries are reverse, neutral and one forward gear.
    ASSERT_EQ(box.gearCount(), 3);
    EXPECT_EQ(box.ratios()[1], 0.f);
    box.setRatios({3.f, 1.f, 3.5f, 2.f});
    EXPECT_EQ(box.ratios()[1], 0.f) << "index 1 is always neutral";
}

TEST(ContinuousTransmission, RatioFallsAsTheCarSpeedsUpAndStaysInRange) {
    const nr::VehicleTuning t;
    nr::ContinuousTransmission cvt{t};
    DriveState s;
    s.throttle = 1.f;
    s.wheelRevPerS = 5.f;
    // One cvt goes through all three wheel speeds, so each run starts from the ratio the last one
    // reached and needs time to settle.
    runFor(cvt, s, 3.f);
    const float low = cvt.currentRatio();
    EXPECT_FLOAT_EQ(low, t.cvtMaxRatio);
    s.wheelRevPerS = 150.f;
    runFor(cvt, s, 3.f);
    EXPECT_LT(cvt.currentRatio(), low);
    s.wheelRevPerS = 5000.f;
    runFor(cvt, s, 3.f);
    EXPECT_NEAR(cvt.currentRatio(), t.cvtMinRatio, 1e-3f);
}

TEST(ContinuousTransmission, BrakeAsReverse) {
    nr::VehicleTuning t;
    t.autoShift = false;  // the continuous transmission backs up on the brake all the same
    nr::ContinuousTransmission cvt{t};
    DriveState s;
    s.brakeIsReverse = true;
    s.brake = 1.f;
    cvt.step(s, kStep);
    EXPECT_TRUE(cvt.inReverse());
    // The tuning holds the reverse ratio as a positive number; the transmission adds the sign.
    EXPECT_FLOAT_EQ(cvt.ratio(), -t.cvtReverseRatio);
}

// Torque depends on throttle alone, which makes the expected forces easy to compute, and seenRpm
// keeps the engine speed that DriveForce passed in.
class FlatEngine : public nr::Propulsion {
  public:
    float torqueNm(float rpm, float throttle, float) override {
        seenRpm = rpm;
        return 300.f * throttle;
    }
    float seenRpm = 0.f;
};

TEST(DriveForce, ClutchHoldsLaunchSpeedAndFollowsTheWheels) {
    const nr::VehicleTuning t;
    nr::DriveForce drive{t};
    FlatEngine engine;
    nr::DriveInput in;
    in.throttle = 1.f;
    in.totalRatio = t.gearRatios[2] * t.finalDrive;
    in.wheelRevPerS = 0.f;
    drive.step(in, &engine, kStep);
    EXPECT_FLOAT_EQ(drive.feedbackRpm(), t.launchRpm) << "slipping clutch at rest";
    EXPECT_FLOAT_EQ(engine.seenRpm, t.launchRpm);
    // Force at the road is torque * total ratio * efficiency / wheel radius: 300 Nm with a ratio
    // of 10, 0.9 and 0.3 m would give 9000 N.
    EXPECT_NEAR(drive.driveForceN(), 300.f * in.totalRatio * t.drivetrainEfficiency / t.wheelRadius,
                1e-2f);

    in.wheelRevPerS = 40.f;
    drive.step(in, &engine, kStep);
    // Now the wheels set the engine speed, 40 rad/s being about 382 rpm before the ratio.
    EXPECT_NEAR(drive.feedbackRpm(), 40.f * in.totalRatio * kRpmPerRadS, 1.f);
}

TEST(DriveForce, NoForceDeclutchedAndNoneAboveTheLimiter) {
    const nr::VehicleTuning t;
    nr::DriveForce drive{t};
    FlatEngine engine;
    nr::DriveInput in;
    in.throttle = 1.f;
    in.totalRatio = 0.f;  // neutral: the engine revs towards the top
    for (int i = 0; i < 200; ++i) drive.step(in, &engine, kStep);
    EXPECT_EQ(drive.driveForceN(), 0.f);
    EXPECT_GT(drive.feedbackRpm(), 0.9f * t.maxRpm);

    in.totalRatio = t.gearRatios[2] * t.finalDrive;
    // Solved backwards from the engine speed, so the wheels force it to 5% above maxRpm.
    in.wheelRevPerS = 1.05f * t.maxRpm / kRpmPerRadS / in.totalRatio;  // over-revved by the wheels
    drive.step(in, &engine, kStep);
    EXPECT_EQ(drive.engineTorqueNm(), 0.f);
    EXPECT_EQ(drive.driveForceN(), 0.f);

    in.wheelRevPerS = 50.f;
    // The clutch opens during a shift, so there is no force even at full throttle with a gear
    // ratio set.
    in.shifting = true;
    drive.step(in, &engine, kStep);
    EXPECT_EQ(drive.driveForceN(), 0.f);
    EXPECT_FALSE(drive.clutchEngaged());
}

TEST(DriveForce, ReverseDrivesBackwardsAndClosedThrottleBrakes) {
    const nr::VehicleTuning t;
    nr::DriveForce drive{t};
    FlatEngine engine;
    nr::DriveInput in;
    in.throttle = 1.f;
    // Reverse is passed as a negative ratio, and that sign carries through to the force.
    in.totalRatio = -t.gearRatios[0] * t.finalDrive;
    drive.step(in, &engine, kStep);
    EXPECT_LT(drive.driveForceN(), 0.f);
    in.throttle = 0.f;
    in.totalRatio = t.gearRatios[3] * t.finalDrive;
    in.wheelRevPerS = 60.f;
    drive.step(in, &engine, kStep);
    // Engine braking is reported apart from the drive force, as a positive amount.
    EXPECT_GT(drive.engineBrakeForceN(), 0.f);
}

TEST(VehicleTuning, TorqueCurveInterpolatesAndHoldsAtTheEnds) {
    nr::VehicleTuning t;
    t.maxTorqueNm = 100.f;
    t.torqueCurve = {{1000.f, 0.5f}, {3000.f, 1.f}};
    EXPECT_FLOAT_EQ(t.torqueAt(0.f), 50.f);
    // Halfway between the two points the factor is 0.75, giving 75 of 100 Nm; outside them the end
    // factors 0.5 and 1 hold.
    EXPECT_FLOAT_EQ(t.torqueAt(2000.f), 75.f);
    EXPECT_FLOAT_EQ(t.torqueAt(9000.f), 100.f);
}

TEST(VehicleTuning, DefaultsAreValidAndBadFieldsAreNamedAndReset) {
    EXPECT_TRUE(nr::VehicleTuning{}.problems().empty());
    nr::VehicleTuning t;
    t.massKg = -3.f;
    t.gearRatios = {3.f, 0.f};
    // NaN makes every ordered comparison false, so a plain "not above zero" test written as <= 0
    // would let it through.
    t.wheelRadius = std::nanf("");
    const auto problems = t.problems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("massKg"), std::string::npos);
    EXPECT_NE(problems[0].find("-3"), std::string::npos);
    const nr::VehicleTuning fixed = t.sanitized();
    // Covers the wheel radius as well, which has no check of its own below.
    EXPECT_TRUE(fixed.problems().empty());
    EXPECT_FLOAT_EQ(fixed.massKg, nr::VehicleTuning{}.massKg);
    EXPECT_EQ(fixed.gearRatios, nr::VehicleTuning{}.gearRatios);
}

}  // namespace
