// Recovery: the rotation reset and the position reset back onto the track.
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "race/track_ranking.h"
#include "vehicle/vehicle_debug.h"
#include "vehicle_rig.h"

namespace {

constexpr float kStep = 0.02f;

// A falling box car over no ground (only the height matters), optionally on a
// straight sprint of sensors along +x every 10 m.
struct RecoveryRig {
    explicit RecoveryRig(bool track) {
        nr::logging::setConsoleQuiet(true);
        engine.time().setFixedDeltaTime(kStep);
        engine.addSystem<nr::PhysicsWorld>(engine);
        input = &engine.addSystem<nr::Input>(engine.time());
        if (track) {
            nr::Object* storageObj = engine.createObject("Vantor_Storage");
            auto* storage = storageObj->addComponent<nitro::Vantor_Storage>();
            std::vector<glm::vec3> points;
            for (int i = 0; i < 8; ++i) points.push_back({10.f * i, 2.f, 0.f});
            nitro::layPositionSensors(engine, *storage, points, /*loop=*/false);
        }
        car = engine.createObject("car");
        car->setPosition({34.f, 3.f, 0.f});  // between the sensors at x = 30 and 40
        body = car->addComponent<nr::RigidBody>(1200.f);
        car->addComponent<nr::BoxCollider>(glm::vec3(1.8f, 1.f, 4.f));
        if (track) car->addComponent<nitro::Vantor_Position>();
        debug = car->addComponent<nitro::VehicleDebug>();
        debug->spawnPos = {5.f, 4.f, 5.f};
        debug->spawnRot = {0.f, 0.f, -1.f};
        body->setKinematic(true);  // held while the ranking finds its sensors
        step(30);
        body->setKinematic(false);
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) engine.frame(kStep);
    }
    // Puts the car somewhere with a tumble and a speed.
    void throwCar(glm::vec3 at, glm::vec3 eulerDeg) {
        body->teleport(at, nr::eulerDegToQuat(eulerDeg));
        body->setVelocity({3.f, -8.f, 1.f});
        body->setAngularVelocity(
            {0.01f, 0.02f, 0.005f});  // slow: the yaw read at the reset stays near
    }
    static float yawDifferenceDeg(float a, float b) {
        float d = std::fmod(std::fabs(a - b), 360.f);
        return std::min(d, 360.f - d);
    }

    nr::Engine engine;
    nr::Input* input = nullptr;
    nr::Object* car = nullptr;
    nr::RigidBody* body = nullptr;
    nitro::VehicleDebug* debug = nullptr;
};

TEST(VehicleDebug, RotationResetLevelsLiftsAndStopsTheCar) {
    RecoveryRig r(false);
    r.throwCar({0.f, 50.f, 0.f}, {340.f, 30.f, 10.f});  // nose up 20, rolled 10, yaw 30
    r.step();
    const glm::vec3 before = r.car->position();
    r.debug->Reset();
    r.step();  // the second step follows the next physics step
    const glm::vec3 e = r.car->eulerAngles();
    EXPECT_NEAR(RecoveryRig::yawDifferenceDeg(e.y, 30.f), 0.f, 0.5f);
    EXPECT_NEAR(RecoveryRig::yawDifferenceDeg(e.x, 0.f), 0.f, 1e-3f);
    EXPECT_NEAR(RecoveryRig::yawDifferenceDeg(e.z, 0.f), 0.f, 1e-3f);
    EXPECT_EQ(r.body->velocity(), glm::vec3(0.f));
    EXPECT_EQ(r.body->angularVelocity(), glm::vec3(0.f));
    // One unit up from where the physics step left it.
    EXPECT_NEAR(r.car->position().y - before.y, 1.f, 0.3f);
}

TEST(VehicleDebug, TwoResetsInOneStepLiftTwice) {
    RecoveryRig r(false);
    r.body->setKinematic(true);
    r.car->setPosition({0.f, 20.f, 0.f});
    r.step();
    r.debug->Reset();
    r.debug->Reset();
    r.step();
    EXPECT_NEAR(r.car->position().y, 22.f, 1e-4f);
}

TEST(VehicleDebug, TheNamedButtonsStartTheResets) {
    RecoveryRig r(false);
    r.body->setKinematic(true);
    r.car->setPosition({0.f, 20.f, 0.f});
    r.input->push(nr::KeyEvent{"R", true});  // "Reset Rotation"
    r.step(2);
    EXPECT_NEAR(r.car->position().y, 21.f, 1e-4f);
    r.input->push(nr::KeyEvent{"T", true});  // "Reset Position"
    r.step(2);
    EXPECT_NEAR(glm::distance(r.car->position(), r.debug->spawnPos), 0.f, 1e-4f);
}

TEST(VehicleDebug, FallingBelowTheLimitPutsTheCarBackOnTheTrack) {
    struct Case {
        float height;
        bool resets;
    } cases[] = {{-10.f, false}, {-10.5f, true}};
    for (const Case& k : cases) {
        RecoveryRig r(true);
        auto* rank = r.car->component<nitro::Vantor_Position>();
        ASSERT_NE(rank->passedSensor(), nullptr) << "the ranking found no sensor";
        const nitro::Vantor_PositionSensor* passed = rank->passedSensor();
        EXPECT_FLOAT_EQ(passed->thisPosition, 3.f);  // the sensor at x = 30, behind the car

        r.body->setKinematic(true);  // hold the height exactly for the test
        r.car->setPositionAndRotation({50.f, k.height, 30.f},
                                      nr::eulerDegToQuat({40.f, 200.f, 70.f}));
        r.step();
        if (!k.resets) {
            EXPECT_FLOAT_EQ(r.car->position().y, k.height);
            continue;
        }
        // At once: over the passed sensor; at the next physics step: facing
        // along the track (+x), upright and at rest.
        EXPECT_NEAR(
            glm::distance(r.car->position(), passed->sensorPosition() + glm::vec3(0.f, 1.f, 0.f)),
            0.f, 1e-4f);
        r.body->setKinematic(false);
        r.body->setVelocity({0.f, -20.f, 4.f});
        r.step();
        EXPECT_NEAR(glm::dot(r.car->forward(), glm::vec3(1.f, 0.f, 0.f)), 1.f, 1e-4f);
        EXPECT_NEAR(glm::dot(r.car->up(), glm::vec3(0.f, 1.f, 0.f)), 1.f, 1e-4f);
        EXPECT_EQ(r.body->velocity(), glm::vec3(0.f));
        EXPECT_EQ(r.body->angularVelocity(), glm::vec3(0.f));
        EXPECT_GT(r.car->position().y, r.debug->fallLimit);
    }
}

TEST(VehicleDebug, WithoutARankingTheFallbackSpawnPointIsUsed) {
    RecoveryRig r(false);
    r.throwCar({3.f, -30.f, 3.f}, {10.f, 20.f, 30.f});
    r.step();  // below the limit: at once at the spawn point
    EXPECT_NEAR(glm::distance(r.car->position(), r.debug->spawnPos), 0.f, 1e-4f);
    r.step();
    EXPECT_NEAR(glm::dot(r.car->forward(), glm::vec3(0.f, 0.f, -1.f)), 1.f, 1e-4f);
    EXPECT_EQ(r.body->velocity(), glm::vec3(0.f));
}

}  // namespace
