// The chase camera rig, the minimap's projection and the view matrix.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/services/tween_system.h"

namespace nr {
namespace {

class ChaseCameraTest : public ::testing::Test {
  protected:
    ChaseCameraTest() {
        rig = engine.createObject("MainCamera");
        Object* lens = engine.createObject("Camera", rig);
        cam = lens->addComponent<Camera>();
        chase = rig->addComponent<ChaseCamera>();
        car = engine.createObject("car");
    }
    // Drives the car along its heading at speed m/s for the given frames.
    void drive(float speed, int frames, float turnDegPerFrame = 0.f) {
        for (int i = 0; i < frames; ++i) {
            car->setRotation(glm::angleAxis(glm::radians(turnDegPerFrame), glm::vec3(0, 1, 0)) *
                             car->rotation());
            car->setPosition(car->position() + car->forward() * (speed / 60.f));
            engine.frame(1.f / 60.f);
        }
    }
    glm::vec3 carInRigSpace() const { return rig->inverseTransformPoint(car->position()); }

    Engine engine;
    Object* rig;
    Camera* cam;
    ChaseCamera* chase;
    Object* car;
};

TEST_F(ChaseCameraTest, ThirdPersonSitsBehindAndAboveAndSwingsRoundSmoothly) {
    car->setPosition({10, 0, 5});
    car->setEulerAngles({0, 90, 0});  // heading +X
    chase->setPlayerCar(car);
    EXPECT_EQ(chase->playerCar(), car);
    // Snapped behind (-X of the car) and above, looking at it.
    EXPECT_NEAR(rig->position().x, 10.f - chase->thirdPersonDistanceM, 1e-4f);
    EXPECT_NEAR(rig->position().y, chase->thirdPersonHeightM, 1e-4f);
    EXPECT_GT(carInRigSpace().z, 0.f);
    EXPECT_NEAR(carInRigSpace().x, 0.f, 1e-3f);

    // A sudden half turn of the car: the rig does not jump, it swings round.
    car->setEulerAngles({0, 270, 0});
    engine.frame(1.f / 60.f);
    EXPECT_LT(rig->position().x, 10.f);
    drive(0.f, 240);
    EXPECT_NEAR(rig->position().x, 10.f + chase->thirdPersonDistanceM, 0.05f);

    // Driving fast widens the view towards the maximum, which a tween may move.
    drive(80.f, 300);
    EXPECT_NEAR(cam->fieldOfViewDeg, chase->thirdPersonMaxFovDeg, 0.5f);
    auto& tweens = engine.addSystem<TweenSystem>(engine);
    tweens.to([this] { return chase->thirdPersonMaxFovDeg; },
              [this](float v) { chase->thirdPersonMaxFovDeg = v; }, 120.f, 1.f);
    drive(80.f, 300);
    EXPECT_NEAR(cam->fieldOfViewDeg, 120.f, 0.5f);
    drive(0.f, 1);
    drive(0.f, 600);
    EXPECT_NEAR(cam->fieldOfViewDeg, chase->thirdPersonMinFovDeg, 0.5f);
}

TEST_F(ChaseCameraTest, CinematicWatchesFromFixedPointsAndModesCycle) {
    chase->setPlayerCar(car);
    chase->nextMode();
    EXPECT_EQ(chase->mode(), ChaseCamera::ViewMode::Cinematic);
    const glm::vec3 spot = rig->position();
    drive(20.f, 30);
    engine.frame(1.f / 60.f);
    EXPECT_EQ(rig->position(), spot);  // stays put while the car passes
    EXPECT_GT(carInRigSpace().z, 0.f);
    EXPECT_NEAR(carInRigSpace().x, 0.f, 1e-3f);
    drive(20.f, 300);  // far beyond the range: a new point ahead
    EXPECT_NE(rig->position(), spot);
    EXPECT_LT(glm::length(rig->position() - car->position()), chase->cinematicRangeM);
    chase->nextMode();
    EXPECT_EQ(chase->mode(), ChaseCamera::ViewMode::ThirdPerson);
}

TEST_F(ChaseCameraTest, WithoutACarOrAfterItIsDestroyedNothingMoves) {
    rig->setPosition({1, 2, 3});
    engine.frame(1.f / 60.f);
    EXPECT_EQ(rig->position(), glm::vec3(1, 2, 3));
    chase->setPlayerCar(car);
    const glm::vec3 p = rig->position();
    engine.destroy(car);
    engine.frame(1.f / 60.f);
    engine.frame(1.f / 60.f);
    EXPECT_EQ(chase->playerCar(), nullptr);
    EXPECT_EQ(rig->position(), p);
    chase->reset();
}

TEST(MinimapWidgetTest, MapPointsTurnWithTheTarget) {
    Engine engine;
    Object* car = engine.createObject("car");
    auto* map = engine.createObject("miniMap")->addComponent<MinimapWidget>();
    map->viewRadiusM = 100.f;
    EXPECT_EQ(map->mapPoint({50, 0, 0}), glm::vec2(0.f));
    map->setTarget(car);
    car->setPosition({10, 0, 10});
    car->setEulerAngles({0, 90, 0});  // heading +X: ahead is up on the map
    const glm::vec2 ahead = map->mapPoint({60, 0, 10});
    EXPECT_NEAR(ahead.x, 0.f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.5f, 1e-5f);
    const glm::vec2 right = map->mapPoint({10, 0, -20});  // -Z is the car's right when heading +X
    EXPECT_NEAR(right.x, 0.3f, 1e-5f);
    EXPECT_NEAR(right.y, 0.f, 1e-5f);
    EXPECT_TRUE(map->onMap({60, 0, 10}));
    EXPECT_FALSE(map->onMap({200, 0, 10}));
}

TEST(CameraTest, ViewKeepsTheCamerasRightOnTheScreensRight) {
    Engine engine;
    Object* o = engine.createObject("cam");
    o->setPosition({0, 1, 0});
    o->setEulerAngles({0, 90, 0});  // looking along +X; its right is -Z
    auto* cam = o->addComponent<Camera>();
    const glm::mat4 view = cam->viewMatrix();
    const glm::vec4 ahead = view * glm::vec4(5, 1, 0, 1);
    const glm::vec4 right = view * glm::vec4(0, 1, -2, 1);
    EXPECT_NEAR(ahead.z, -5.f, 1e-5f);
    EXPECT_NEAR(right.x, 2.f, 1e-5f);
    const glm::vec4 clip = cam->projectionMatrix(16.f / 9.f) * ahead;
    EXPECT_NEAR(clip.x / clip.w, 0.f, 1e-5f);
    EXPECT_GT(clip.z / clip.w, -1.f);
    EXPECT_LT(clip.z / clip.w, 1.f);
}

}  // namespace
}  // namespace nr
