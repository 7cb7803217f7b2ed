// Burning the boost reserve on a drivable car: an empty reserve opens a NOS
// bottle once the boost effects have faded out.
#include <gtest/gtest.h>

#include "race_scene.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"

using gptest::RaceScene;

namespace {

// Returns a template whose function builds the car when it is called: position and racer parts
// first, then a physics vehicle from default tuning, with the motor placed on the engine object
// that buildVehicle made. The flame renderer is handed to the racer as its boostEffect.
nr::ObjectTemplate drivableCar() {
    return {"You", [](nr::Engine& e, nr::Object* parent) {
                nr::Object* car = e.createObject("You", parent);
                car->addComponent<nitro::Vantor_Position>();
                auto* racer = car->addComponent<nitro::Racer>();
                racer->isPlayer = true;
                racer->Name = "You";
                nr::VehicleParts parts = nr::buildVehicle(e, car, nr::VehicleTuning{});
                nr::Object* flame = e.createObject("flame", car);
                auto* mr = flame->addComponent<nr::MeshRenderer>();
                mr->materials.push_back(std::make_shared<nr::Material>());
                racer->boostEffect = mr;
                parts.engineObject->addComponent<nitro::CombustionMotor>();
                return car;
            }};
}

}  // namespace

TEST(BoostRefill, AnEmptyReserveWithBottlesLeftRefillsHalfASecondAfterTheEffectsEnd) {
    struct Case {
        int bottles;
        bool refills;
    };
    for (Case c : {Case{2, true}, Case{0, false}}) {
        // Without countdown pictures the race is under way as soon as startRace returns. The
        // bottle stock is written through saved, and the lambda copies c, so it does not depend on
        // the loop variable.
        RaceScene s({.countdownPictures = 0,
                     .physics = true,
                     .playerCar = drivableCar(),
                     .saved = [c](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", c.bottles); }});
        s.startRace();
        ASSERT_TRUE(s.gph->raceStarted());
        nitro::Motor* motor = s.vm->engine.get();
        nr::VehicleRoot* car = s.vm->vp.get();
        ASSERT_NE(motor, nullptr);
        ASSERT_NE(car, nullptr);
        car->setAccelerator(1.f);
        car->setBoostButton(true);
        // A reserve of 0.02 is nearly empty, so the held button burns it up within a few frames
        // instead of a full bottle's time.
        motor->boost = 0.02f;

        // One counter limits both waits: up to 300 frames for the effects to begin, then up to
        // 3000 in total for them to fade. A motor that never changes state fails the ASSERT after
        // the loop instead of hanging the test.
        int guard = 0;
        while (!motor->isBoostFOV && guard++ < 300) s.frames(1);
        ASSERT_TRUE(motor->isBoostFOV) << c.bottles;
        while (motor->isBoostFOV && guard++ < 3000) s.frames(1);
        ASSERT_FALSE(motor->isBoostFOV);
        EXPECT_FLOAT_EQ(motor->boost, 0.f);

        // The two waits close in on the half second: nothing may have happened after 0.4 s, and
        // the refill must be there after 0.6 s.
        s.seconds(0.4);
        EXPECT_FLOAT_EQ(motor->boost, 0.f);
        EXPECT_EQ(s.gph->nosBottles, c.bottles);
        s.seconds(0.2);
        if (c.refills) {
            // Not compared with a full 1, because the button is still held and the new bottle is
            // already burning.
            EXPECT_GT(motor->boost, 0.9f);
            EXPECT_EQ(s.gph->nosBottles, c.bottles - 1);
            EXPECT_EQ(s.gph->nosBottlesText->text(), "+" + std::to_string(c.bottles - 1));
            EXPECT_EQ(s.prefs().getInt("NOS_BOTTLES", 3), c.bottles - 1);
            EXPECT_TRUE(motor->boosting);  // the held button starts it again
            EXPECT_TRUE(motor->isBoostFOV);
        } else {
            EXPECT_FLOAT_EQ(motor->boost, 0.f);
            EXPECT_EQ(s.gph->nosBottles, 0);
            EXPECT_FALSE(motor->isBoostFOV);
        }
    }
}
