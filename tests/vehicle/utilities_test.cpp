// F, the stunt table, the minimap follower and the keyed curve.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "vehicle/curve.h"
#include "vehicle/f.h"
#include "vehicle/minimap_follower.h"
#include "vehicle/stunt_manager.h"
#include "vehicle_physics/stunt_detector.h"
#include "vehicle_physics/vehicle_root.h"

namespace {

// Magnitudes are compared, but the number itself is returned: of 3, -7 and 7 the result is -7,
// because the later 7 is equal and not larger. An empty list gives 0.
TEST(F, MaxAbsKeepsTheSignAndTheFirstOfEqualMagnitudes) {
    struct Case {
        std::vector<float> nums;
        float result;
    } cases[] = {
        {{3.f, -7.f, 7.f}, -7.f}, {{-0.5f, 0.5f}, -0.5f},   {{}, 0.f},
        {{0.f, -0.f}, 0.f},       {{1.f, 2.f, -1.5f}, 2.f},
    };
    for (const Case& k : cases) EXPECT_FLOAT_EQ(nitro::F::MaxAbs(k.nums), k.result);
}

TEST(F, TopmostParentComponentSkipsTheObjectItselfAndTakesTheHighest) {
    nr::Engine engine;
    nr::Object* root = engine.createObject("car");
    auto* top = root->addComponent<nr::VehicleRoot>();
    nr::Object* middle = engine.createObject("chassis", root);
    middle->addComponent<nr::VehicleRoot>();
    nr::Object* leaf = engine.createObject("engine", middle);
    // Two ancestors of the leaf carry the component, and the search goes on past the nearer one to
    // the root. The root has one itself but no parent, so it gets null, as does an object whose
    // parent has none.
    EXPECT_EQ(nitro::F::GetTopmostParentComponent<nr::VehicleRoot>(*leaf), top);
    EXPECT_EQ(nitro::F::GetTopmostParentComponent<nr::VehicleRoot>(*root), nullptr);
    nr::Object* lone = engine.createObject("lone");
    EXPECT_EQ(nitro::F::GetTopmostParentComponent<nr::VehicleRoot>(*engine.createObject("x", lone)),
              nullptr);
}

TEST(StuntManager, PublishesItsTableToTheStuntDetection) {
    // The statics are shared by the whole test process, so they are cleared here and again at the
    // end to keep this table out of other tests.
    nr::StuntStatics::clear();
    nr::Engine engine;
    auto* table = engine.createObject("Stunts")->addComponent<nitro::StuntManager>();
    table->driftScoreRate = 2.f;
    table->driftConnectDelay = 0.4f;
    table->driftBoostAdd = 0.05f;
    table->jumpScoreRate = 3.f;
    table->jumpBoostAdd = 0.1f;
    nitro::Stunt flip;
    flip.name = "Flip";
    flip.rotationAxis = {1.f, 0.f, 0.f};
    flip.angleThreshold = 300.f;
    flip.boostAdd = 0.25f;
    table->stunts->push_back(flip);
    // The table is filled before its first frame, because that frame publishes the values to the
    // statics.
    engine.frame(0.02f);

    EXPECT_FLOAT_EQ(nitro::StuntManager::driftScoreRateStatic, 2.f);
    EXPECT_FLOAT_EQ(nitro::StuntManager::driftConnectDelayStatic, 0.4f);
    EXPECT_FLOAT_EQ(nitro::StuntManager::driftBoostAddStatic, 0.05f);
    EXPECT_FLOAT_EQ(nitro::StuntManager::jumpScoreRateStatic, 3.f);
    EXPECT_FLOAT_EQ(nitro::StuntManager::jumpBoostAddStatic, 0.1f);
    // The very table, not a copy, and what the package's detection reads.
    EXPECT_EQ(nitro::StuntManager::stuntsStatic, table->stunts);
    EXPECT_EQ(nr::StuntStatics::stunts, table->stunts);
    EXPECT_FLOAT_EQ(nr::StuntStatics::jumpBoostAdd, 0.1f);
    auto* det = engine.createObject("car")->addComponent<nr::StuntDetector>();
    // The new detector gets a frame to start before it is updated by hand. The single entry it
    // then works with is the one from the table.
    engine.frame(0.02f);
    det->update(nr::StuntSample{}, 0.02f);
    ASSERT_EQ(det->workingStunts().size(), 1u);
    EXPECT_EQ(det->workingStunts()[0].name, "Flip");

    // A later table overwrites the statics; they outlive the scene until then.
    engine.destroy(&table->object());
    // The frame lets the destruction finish, so the value is read when the table is gone.
    engine.frame(0.02f);
    EXPECT_FLOAT_EQ(nitro::StuntManager::jumpScoreRateStatic, 3.f);
    nr::StuntStatics::clear();
}

// Progress is the state of a stunt under way, while the other fields describe it. Copying the 45
// would let a new attempt begin partly turned.
TEST(Stunt, ACopyStartsWithNoProgress) {
    nitro::Stunt old;
    old.name = "Barrel roll";
    old.rotationAxis = {0.f, 0.f, 1.f};
    old.precision = 0.9f;
    old.scoreRate = 4.f;
    old.multiplier = 2.f;
    old.angleThreshold = 330.f;
    old.progress = 45.f;
    old.boostAdd = 0.3f;
    const nitro::Stunt copy(old);
    EXPECT_EQ(copy.name, old.name);
    EXPECT_EQ(copy.rotationAxis, old.rotationAxis);
    EXPECT_FLOAT_EQ(copy.precision, 0.9f);
    EXPECT_FLOAT_EQ(copy.scoreRate, 4.f);
    EXPECT_FLOAT_EQ(copy.multiplier, 2.f);
    EXPECT_FLOAT_EQ(copy.angleThreshold, 330.f);
    EXPECT_FLOAT_EQ(copy.boostAdd, 0.3f);
    EXPECT_FLOAT_EQ(copy.progress, 0.f);
}

TEST(MiniMap, TheMapCameraLooksDownOnTheVehicleTurningWithIt) {
    nr::Engine engine;
    nr::Object* plane = engine.createObject("mapPlane");
    nr::Object* cam = engine.createObject("miniMapCamera");
    auto* map = engine.createObject("MiniMap")->addComponent<nitro::MiniMap>();
    map->mapPlane = plane;
    map->miniMapCamera = cam;
    nr::Object* car = engine.createObject("car");
    car->setPositionAndRotation({100.f, 3.f, -20.f},
                                glm::angleAxis(glm::radians(30.f), glm::vec3(0, 1, 0)));
    // The follower finds its target through this static, so it is set before the frame and reset
    // at the end; otherwise it would still name a car of this engine in later tests.
    nitro::CurrentVehicle::object = car;
    engine.frame(0.02f);
    // The camera takes x and z from the car and sits at a height of 25, above the car's 3.
    EXPECT_NEAR(glm::distance(cam->position(), glm::vec3(100.f, 25.f, -20.f)), 0.f, 1e-4f);
    const glm::vec3 e = cam->eulerAngles();
    EXPECT_NEAR(e.x, 90.f, 1e-2f);
    EXPECT_NEAR(e.y, 30.f, 1e-2f);
    // A roll just below 0 can be reported as nearly 360, so angles of 180 and more are shifted
    // down by 360: 359.995 becomes -0.005. At a pitch of 90 degrees yaw and roll turn about the
    // same axis, so the roll is checked along with the yaw.
    EXPECT_NEAR(std::fmod(e.z + 360.f, 360.f) < 180.f ? e.z : e.z - 360.f, 0.f, 1e-2f);
    nitro::CurrentVehicle::object.reset();
}

TEST(Curve, EaseInOutAndLinear) {
    // Between the keys the curve follows 3s^2 - 2s^3. At t = 12.5, s is 0.25 and the weight is
    // 0.1875 - 0.03125 = 0.15625, so the value is 0.1 + 0.1 x 0.15625 = 0.115625. Outside the keys
    // the nearest end value holds, and a curve without keys gives 0.
    const nitro::Curve ease = nitro::Curve::easeInOut(0.f, 0.1f, 50.f, 0.2f);
    struct Case {
        float t, v;
    } cases[] = {{-5.f, 0.1f}, {0.f, 0.1f},  {25.f, 0.15f},
                 {50.f, 0.2f}, {80.f, 0.2f}, {12.5f, 0.115625f}};
    for (const Case& k : cases) EXPECT_NEAR(ease.evaluate(k.t), k.v, 1e-6f) << "t " << k.t;
    const nitro::Curve line = nitro::Curve::linear(0.f, 0.f, 2.f, 1.f);
    EXPECT_NEAR(line.evaluate(0.5f), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(nitro::Curve().evaluate(3.f), 0.f);
}

}  // namespace
