// The computer driver on the test oval: clean laps at every speed factor the
// pace control uses, faster with a larger factor, at other physics steps,
// backing out when stuck against a wall, and back on its path when overturned
// or boxed in.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_world.h"
#include "vehicle_physics/damage_model.h"

namespace {

using nrtest::Oval;
using nrtest::TestCar;
using nrtest::TestWorld;

struct LapRun {
    float flyingLapS = 0.f;    // the second lap, from a running start
    float worstOffsetM = 0.f;  // furthest from the centre line
    int scrapes = 0;           // contacts above a light threshold
    bool pressedBoost = false;
    int laps = 0;
};

LapRun lapOval(float speedFactor, float stepS = 0.01f, int laps = 2) {
    TestWorld w(stepS);
    w.ground();
    const Oval oval = w.oval(30.f);
    TestCar car = w.car({oval.radiusM, 0.f, -60.f});
    auto* ai = car.object->addComponent<nr::AIDriver>();
    ai->setFollowTarget(oval.path);
    ai->setSpeedFactor(speedFactor);
    LapRun out;
    car.parts.damage->impulseThresholdNs = 1500.f;  // count even a light touch of a wall
    car.parts.damage->setImpactHook([&out](nr::DamageModel&, const nr::Impact&) { ++out.scrapes; });
    const int limit = int(400.f / stepS);
    int step = 0, lapStart = -1;
    while (step < limit && ai->laps() < laps) {
        w.step();
        ++step;
        out.worstOffsetM =
            std::max(out.worstOffsetM, nrtest::distanceFromCentre(oval, car.object->position()));
        out.pressedBoost = out.pressedBoost || car.root().boostButton();
        if (lapStart < 0 && ai->laps() >= laps - 1) lapStart = step;
    }
    out.laps = ai->laps();
    out.flyingLapS = float(step - lapStart) * stepS;
    return out;
}

TEST(AIDriver, LapsTheOvalCleanlyAndFasterWithALargerSpeedFactor) {
    const Oval shape;  // for the road width
    float previous = 1e9f;
    for (float factor : {0.5f, 0.8f, 1.0f, 1.2f}) {
        const LapRun run = lapOval(factor);
        ASSERT_EQ(run.laps, 2) << "factor " << factor;
        EXPECT_LT(run.worstOffsetM, shape.halfWidthM - 2.f) << "factor " << factor;
        EXPECT_EQ(run.scrapes, 0) << "factor " << factor;
        EXPECT_FALSE(run.pressedBoost);
        EXPECT_LT(run.flyingLapS, previous - 0.5f) << "factor " << factor;
        previous = run.flyingLapS;
    }
}

TEST(AIDriver, DrivesTheSameWayAtSlowMotionAndCoarseSteps) {
    const Oval shape;
    for (float step : {0.004f, 0.02f}) {
        const LapRun run = lapOval(1.2f, step, 1);
        EXPECT_EQ(run.laps, 1) << "step " << step;
        EXPECT_LT(run.worstOffsetM, shape.halfWidthM - 2.f) << "step " << step;
        EXPECT_EQ(run.scrapes, 0) << "step " << step;
    }
}

TEST(AIDriver, BacksOutWhenStuckAgainstAWall) {
    for (float yawDeg : {90.f, 110.f}) {  // nose to the outer wall, square and a little back
        TestWorld w;
        w.ground();
        const Oval oval = w.oval(30.f);
        TestCar car = w.car({oval.radiusM + 4.2f, 0.f, -60.f}, yawDeg);
        auto* ai = car.object->addComponent<nr::AIDriver>();
        ai->setFollowTarget(oval.path);
        w.run(1.f);
        const double start = ai->progressM();
        w.run(20.f);
        EXPECT_GE(ai->timesStuck(), 1) << "yaw " << yawDeg;
        EXPECT_EQ(ai->timesReset(), 0) << "yaw " << yawDeg << ": backing out was enough";
        EXPECT_GT(ai->progressM() - start, 200.0) << "yaw " << yawDeg << ": on its way again";
        EXPECT_LT(nrtest::distanceFromCentre(oval, car.object->position()), oval.halfWidthM - 2.f);
    }
}

// A car in a pile-up can land on its roof, where neither its wheels nor
// backing out can help it; one that tips back onto its wheels drives on.
TEST(AIDriver, PutsAnOverturnedCarBackOnItsPath) {
    struct Case {
        float rollDeg;
        int resets;
    };
    for (const Case c : {Case{180.f, 1}, Case{105.f, 0}}) {
        TestWorld w;
        w.ground();
        const Oval oval = w.oval(30.f);
        TestCar car = w.car({oval.radiusM + 3.f, 1.5f, -60.f});
        car.object->setRotation(glm::angleAxis(glm::radians(c.rollDeg), glm::vec3(0.f, 0.f, 1.f)));
        auto* ai = car.object->addComponent<nr::AIDriver>();
        ai->setFollowTarget(oval.path);
        w.run(1.5f);
        EXPECT_EQ(ai->timesReset(), 0)
            << "roll " << c.rollDeg << ": not before it has come to rest";
        w.run(3.f);
        EXPECT_EQ(ai->timesReset(), c.resets) << "roll " << c.rollDeg;
        const double start = ai->progressM();
        w.run(8.f);
        EXPECT_EQ(ai->timesReset(), c.resets) << "roll " << c.rollDeg;
        EXPECT_GT(car.object->up().y, 0.9f) << "roll " << c.rollDeg;
        EXPECT_GT(ai->progressM() - start, 100.0) << "roll " << c.rollDeg << ": driving again";
        EXPECT_LT(nrtest::distanceFromCentre(oval, car.object->position()), oval.halfWidthM - 2.f);
    }
}

TEST(AIDriver, StartsAgainOnItsPathWhenBackingOutCannotFreeIt) {
    TestWorld w;
    w.ground();
    const Oval oval = w.oval(30.f);
    // Nose to the outer wall with a block close behind: no room to turn.
    TestCar car = w.car({oval.radiusM + 4.2f, 0.f, -60.f}, 90.f);
    w.wall({oval.radiusM + 1.5f, 1.f, -60.f}, {0.6f, 2.f, 8.f});
    auto* ai = car.object->addComponent<nr::AIDriver>();
    ai->setFollowTarget(oval.path);
    w.run(1.f);
    const double start = ai->progressM();
    w.run(25.f);
    EXPECT_GE(ai->timesStuck(), ai->stuckResetAfter + 1);
    EXPECT_EQ(ai->timesReset(), 1);
    EXPECT_GT(ai->progressM() - start, 200.0) << "on its way again";
    EXPECT_LT(nrtest::distanceFromCentre(oval, car.object->position()), oval.halfWidthM - 2.f);
}

TEST(AIDriver, WaitsWhileFrozenOrDisabled) {
    TestWorld w;
    w.ground();
    const Oval oval = w.oval(30.f);
    TestCar car = w.car({oval.radiusM, 0.f, -60.f});
    auto* ai = car.object->addComponent<nr::AIDriver>();
    ai->setFollowTarget(oval.path);
    ai->setEnabled(false);
    car.parts.body->setKinematic(true);
    w.run(3.f);
    car.parts.body->setKinematic(false);
    w.run(3.f);
    EXPECT_NEAR(car.object->position().z, -60.f, 0.5f) << "disabled: no pedals";
    EXPECT_EQ(car.root().accelerator(), 0.f);
    ai->setEnabled(true);
    car.parts.body->setKinematic(true);  // spawned frozen, then released
    w.run(3.f);
    EXPECT_EQ(ai->timesStuck(), 0) << "a frozen car is not stuck";
    EXPECT_NEAR(car.object->position().z, -60.f, 0.5f);
    car.parts.body->setKinematic(false);
    w.run(3.f);
    EXPECT_GT(car.object->position().z, -40.f);
}

}  // namespace
