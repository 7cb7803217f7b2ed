// Damage model impact rules and the on-screen touch input, without physics.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/engine.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/touch_input.h"

namespace {

// Feeds made-up collisions straight into DamageModel::consider and checks which ones count as
// impacts, then drives TouchInput through its setters. The DamageTest fixture builds a car with a
// 1000 threshold and a 0.5 s gap, and its hook copies each reported impact and the part list of
// the latest one. Only advance() moves engine time, so hits sent without it in between fall at the
// same moment.
nr::Collision hit(float impulse, glm::vec3 normal = {1.f, 0.f, 0.f}) {
    nr::Collision c;
    c.impulse = impulse;
    c.normal = normal;
    return c;
}

class DamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        car = engine.createObject("car");
        damage = car->addComponent<nr::DamageModel>();
        damage->impulseThresholdNs = 1000.f;
        damage->minTimeBetweenImpactsS = 0.5f;
        damage->setImpactHook([this](nr::DamageModel& d, const nr::Impact& i) {
            impacts.push_back(i);
            partsSeen = d.parts();
        });
    }
    void advance(float seconds) {
        // The added 0.5 rounds to the nearest frame: 0.1 s gives 5 frames of 0.02 s, and 0 s gives
        // none.
        for (int i = 0; i < int(seconds / 0.02f + 0.5f); ++i) engine.frame(0.02f);
    }
    nr::Engine engine;
    nr::Object* car = nullptr;
    nr::DamageModel* damage = nullptr;
    std::vector<nr::Impact> impacts;
    std::vector<nr::Object*> partsSeen;
};

TEST_F(DamageTest, ImpactsAboveTheThresholdAtMostOncePerGap) {
    struct Step {
        float wait, impulse;
        bool counts;
    } steps[] = {
        {0.1f, 999.f, false},   // below the threshold
        {0.0f, 1500.f, true},   // first impact
        {0.2f, 5000.f, false},  // within the gap
        {0.4f, 1200.f, true},   // 0.6 s after the first
        {0.6f, -1500.f, true},  // the sign of the impulse does not matter
    };
    int expected = 0;
    // The hits fall at 0.1, 0.1, 0.3, 0.7 and 1.3 s. The one at 0.7 s is only 0.4 s after the
    // rejected hit at 0.3 s, so the gap must run from the last counted impact.
    for (const Step& s : steps) {
        advance(s.wait);
        EXPECT_EQ(damage->consider(hit(s.impulse)), s.counts) << "impulse " << s.impulse;
        if (s.counts) ++expected;
        ASSERT_EQ(int(impacts.size()), expected);
    }
    EXPECT_EQ(damage->impactCount(), 3);
    EXPECT_EQ(impacts.back().index, 3);
    EXPECT_FLOAT_EQ(impacts.back().impulseNs, 1500.f);
}

TEST_F(DamageTest, GroundContactsAreNoImpactsUnlessAskedFor) {
    EXPECT_FALSE(damage->consider(hit(9000.f, {0.f, 1.f, 0.f})));
    EXPECT_FALSE(damage->consider(hit(9000.f, {0.f, -1.f, 0.2f})));
    // Accepted at the same moment as the two refused hits, so a refused ground contact does not
    // start the gap.
    EXPECT_TRUE(damage->consider(hit(9000.f, {0.7f, 0.7f, 0.f})));  // a wall at 45 degrees counts
    // Gets past the 0.5 s gap the wall hit began; without it the next hit would be refused for its
    // timing.
    advance(1.f);
    damage->countGround = true;
    EXPECT_TRUE(damage->consider(hit(9000.f, {0.f, 1.f, 0.f})));
}

TEST_F(DamageTest, TheHookSeesThePartsInOrderAndSkipsDestroyedOnes) {
    nr::Object* engineObj = engine.createObject("engine", car);
    nr::Object* body = engine.createObject("body", car);
    nr::Object* gone = engine.createObject("bumper", car);
    damage->addPart(engineObj);
    // Added between the other two, so skipping it must still leave engine before body.
    damage->addPart(gone);
    damage->addPart(body);
    engine.destroy(gone);
    advance(0.02f);
    ASSERT_TRUE(damage->consider(hit(2000.f)));
    ASSERT_EQ(partsSeen.size(), 2u);
    EXPECT_EQ(partsSeen[0], engineObj);
    EXPECT_EQ(partsSeen[1], body);
}

TEST_F(DamageTest, WithoutAHookImpactsAreStillCounted) {
    damage->setImpactHook(nullptr);
    EXPECT_TRUE(damage->consider(hit(2000.f)));
    EXPECT_EQ(damage->impactCount(), 1);
}

TEST(TouchInput, ClampsAndReadsReleasedWhileDisabled) {
    nr::Engine engine;
    auto* touch = engine.createObject("controls")->addComponent<nr::TouchInput>();
    touch->setAccelerator(3.f);
    touch->setBrake(-1.f);
    touch->setSteering(-2.f);
    touch->setEmergencyBrake(0.5f);
    touch->setBoost(true);
    EXPECT_FLOAT_EQ(touch->accelerator(), 1.f);
    EXPECT_FLOAT_EQ(touch->brake(), 0.f);
    EXPECT_FLOAT_EQ(touch->steering(), -1.f);
    EXPECT_FLOAT_EQ(touch->emergencyBrake(), 0.5f);
    EXPECT_TRUE(touch->boost());

    touch->setEnabled(false);
    EXPECT_FLOAT_EQ(touch->accelerator(), 0.f);
    EXPECT_FLOAT_EQ(touch->steering(), 0.f);
    EXPECT_FALSE(touch->boost());
    touch->setEnabled(true);
    // The accelerator stood at 1 before, so disabling clears the stored value and does not merely
    // hide it.
    EXPECT_FLOAT_EQ(touch->accelerator(), 0.f) << "disabling let go of every control";
}

TEST(TouchInput, SteeringButtonsCombine) {
    nr::TouchInput touch;
    touch.setSteerLeftHeld(true);
    EXPECT_FLOAT_EQ(touch.steering(), -1.f);
    // Both held cancel out, -1 + 1 = 0, and letting go of left leaves right's +1.
    touch.setSteerRightHeld(true);
    EXPECT_FLOAT_EQ(touch.steering(), 0.f);
    touch.setSteerLeftHeld(false);
    EXPECT_FLOAT_EQ(touch.steering(), 1.f);
}

}  // namespace
