// Stunt detection against the published stunt tuning, driven with samples.
#include <gtest/gtest.h>

#include <memory>

#include "vehicle_physics/stunt.h"
#include "vehicle_physics/stunt_detector.h"

namespace {

using nr::StuntSample;
using nr::StuntStatics;

constexpr float kStep = 0.01f;

// The detector takes its tuning from the process-wide StuntStatics, so each test fills it first
// and clears it afterwards. The detector itself is new for each test.
class StuntDetection : public ::testing::Test {
  protected:
    void SetUp() override {
        StuntStatics::clear();
        StuntStatics::driftScoreRate = 10.f;
        StuntStatics::driftConnectDelay = 0.5f;
        StuntStatics::driftBoostAdd = 0.1f;
        StuntStatics::jumpScoreRate = 2.f;
        StuntStatics::jumpBoostAdd = 0.2f;
        auto table = std::make_shared<std::vector<nr::Stunt>>();
        nr::Stunt back;
        back.name = "Backflip";
        back.rotationAxis = {-1.f, 0.f, 0.f};
        back.scoreRate = 5.f;
        back.multiplier = 2.f;
        // The threshold is in degrees while progress adds up in radians: 300 degrees is about 5.24
        // rad.
        back.angleThreshold = 300.f;
        back.boostAdd = 0.25f;
        table->push_back(back);
        // Same scores and threshold as the backflip; only the name and axis differ, so a test can
        // tell which axis was matched.
        nr::Stunt roll = back;
        roll.name = "Barrel roll";
        roll.rotationAxis = {0.f, 0.f, 1.f};
        table->push_back(roll);
        StuntStatics::stunts = table;
    }
    void TearDown() override { StuntStatics::clear(); }

    // Runs samples for a time; returns the boost earned.
    float run(const StuntSample& s, float seconds) {
        float boost = 0.f;
        // Adding 0.5 rounds to the nearest step, as a quotient just under 100 would otherwise be
        // cut to 99.
        for (int i = 0; i < int(seconds / kStep + 0.5f); ++i) boost += det.update(s, kStep);
        return boost;
    }
    static StuntSample onGround(glm::vec3 localVelocity) {
        StuntSample s;
        s.wheelsGrounded = 4;
        s.localVelocity = localVelocity;
        return s;
    }

    nr::StuntDetector det;
};

TEST_F(StuntDetection, DriftScoresSidewaysTravelAndEarnsBoost) {
    const float boost = run(onGround({6.f, 0.f, 15.f}), 1.f);  // about 22 degrees of slip
    EXPECT_TRUE(det.drifting());
    // Rate times sideways speed times time: 10 × 6 × 1 = 60. The forward 15 m/s adds nothing.
    EXPECT_NEAR(det.driftScore(), 10.f * 6.f * 1.f, 0.5f);
    EXPECT_NEAR(boost, 0.1f, 1e-3f);
    EXPECT_EQ(det.stuntText(), "Drift: 60");
}

TEST_F(StuntDetection, DriftsWithinTheConnectDelayCountAsOne) {
    run(onGround({6.f, 0.f, 15.f}), 0.5f);
    run(onGround({0.f, 0.f, 15.f}), 0.3f);  // straight for less than the delay
    EXPECT_TRUE(det.drifting());
    run(onGround({6.f, 0.f, 15.f}), 0.5f);
    // Each half second scores 10 × 6 × 0.5 = 30, and the straight gap has no sideways speed to
    // score.
    EXPECT_NEAR(det.driftScore(), 60.f, 1.f) << "one drift, both halves";
    run(onGround({0.f, 0.f, 15.f}), 0.6f);  // longer than the delay: over
    EXPECT_FALSE(det.drifting());
    // The score moves to the total once the drift has ended.
    EXPECT_NEAR(det.totalScore(), 60.f, 1.f);
    EXPECT_TRUE(det.stuntText().empty());
}

TEST_F(StuntDetection, NoDriftWhenSlowShallowOrBackwards) {
    // Each case fails one condition: the first has enough angle, about 27 degrees, but little
    // speed; the second is fast at about 6 degrees; the third matches the scoring drift except for
    // its direction.
    const StuntSample cases[] = {
        onGround({2.f, 0.f, 4.f}),    // too slow
        onGround({2.f, 0.f, 20.f}),   // heading close to the travel
        onGround({6.f, 0.f, -15.f}),  // backing up
    };
    for (const StuntSample& s : cases) {
        // A new detector per case, so no drift state carries over.
        nr::StuntDetector d;
        for (int i = 0; i < 100; ++i) d.update(s, kStep);
        EXPECT_FALSE(d.drifting());
        EXPECT_TRUE(d.stuntText().empty());
    }
}

TEST_F(StuntDetection, JumpScoresDistanceTimesTimeAndCountsOnLanding) {
    StuntSample air;
    air.wheelsGrounded = 0;
    air.localVelocity = {0.f, 0.f, 20.f};
    float boost = 0.f;
    for (int i = 0; i < 100; ++i) {  // one second, 20 m
        // The detector is fed positions, so the test moves the sample itself. The last one is at
        // 99 × 0.2 = 19.8 m, hence 19.8 and not 20 below.
        air.position.z = 20.f * float(i) * kStep;
        boost += det.update(air, kStep);
    }
    EXPECT_TRUE(det.jumping());
    EXPECT_NEAR(det.jumpScore(), 2.f * 19.8f * 1.f, 0.5f);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(det.stuntText().rfind("Jump: ", 0), 0u);
    // 0.76 s means that 76 of the 100 steps earn boost; the earlier ones fall before the jump
    // counts.
    EXPECT_NEAR(boost, 0.2f * 0.76f, 0.01f) << "boost from the moment the jump counts";
    det.update(onGround({0.f, 0.f, 20.f}), kStep);
    EXPECT_FALSE(det.jumping());
    EXPECT_NEAR(det.totalScore(), 2.f * 19.8f, 0.5f);
}

TEST_F(StuntDetection, AHopShorterThanTheMinimumAirTimeIsNoJump) {
    StuntSample air;
    air.wheelsGrounded = 0;
    run(air, 0.1f);
    EXPECT_FALSE(det.jumping());
    // Landing with zero velocity starts no drift, so the total must be exactly zero.
    det.update(onGround({}), kStep);
    EXPECT_EQ(det.totalScore(), 0.f);
}

TEST_F(StuntDetection, FlipCompletesAboutItsAxisOnly) {
    StuntSample air;
    air.wheelsGrounded = 0;
    air.localAngularVelocity = {-6.f, 0.f, 0.5f};  // mostly about -X: a backflip
    const float boost = run(air, 1.f);             // 6 rad, more than 300 degrees
    // 6 rad passes the 5.24 rad threshold once; a second flip would need about 10.5. The roll axis
    // gathers only 0.5 rad.
    EXPECT_EQ(det.flipsThisJump().at("Backflip"), 1);
    EXPECT_EQ(det.flipsThisJump().count("Barrel roll"), 0u);
    EXPECT_NE(det.stuntText().find("Backflip"), std::string::npos);
    // One flip award of 0.25 plus 0.2 × 0.76 of jump boost, about 0.40 in all.
    EXPECT_NEAR(boost, 0.25f + 0.2f * 0.76f, 0.02f);
    EXPECT_GT(det.flipScore(), 5.f * 2.f * glm::radians(300.f) - 0.1f);
}

TEST_F(StuntDetection, HalfAFlipIsLostOnLanding) {
    StuntSample air;
    air.wheelsGrounded = 0;
    air.localAngularVelocity = {-3.f, 0.f, 0.f};
    run(air, 1.f);  // 3 rad, short of 300 degrees
    // Working stunts keep the order of the table, so index 0 is the backflip.
    EXPECT_GT(det.workingStunts()[0].progress, 2.9f);
    det.update(onGround({}), kStep);
    EXPECT_EQ(det.workingStunts()[0].progress, 0.f);
    EXPECT_TRUE(det.flipsThisJump().empty());
}

TEST_F(StuntDetection, WorkingCopiesFollowANewlyPublishedTable) {
    det.update(onGround({}), kStep);
    ASSERT_EQ(det.workingStunts().size(), 2u);
    // A new table is published by replacing the shared pointer, not by editing the old one. The
    // detector picks it up at its next update.
    auto table = std::make_shared<std::vector<nr::Stunt>>(1);
    (*table)[0].name = "Spin";
    StuntStatics::stunts = table;
    det.update(onGround({}), kStep);
    ASSERT_EQ(det.workingStunts().size(), 1u);
    EXPECT_EQ(det.workingStunts()[0].name, "Spin");
}

TEST(Stunt, ACopyStartsWithNoProgress) {
    nr::Stunt s;
    s.name = "Frontflip";
    s.progress = 45.f;
    s.boostAdd = 0.3f;
    // Copying keeps the tuning but drops the progress, so a copy taken from a half-turned stunt
    // starts from zero.
    const nr::Stunt copy(s);
    EXPECT_EQ(copy.progress, 0.f);
    EXPECT_EQ(copy.name, "Frontflip");
    EXPECT_FLOAT_EQ(copy.boostAdd, 0.3f);
}

}  // namespace
