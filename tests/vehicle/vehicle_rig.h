// Hand-made scenes for the vehicle layer's tests: an engine with a physics
// world and flat ground, a drivable car (the package's builder plus the
// game's motor, racer with flame and trails), the gameplay controller's boost
// objects, and a spawner that AddBoost goes through.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "platform/services/chase_camera.h"
#include "platform/services/screen_filters.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "race/racer.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"

namespace vtest {

// A motor whose engine sound target is set by the test.
class PitchMotor : public nitro::Motor {
  public:
    float torqueNm(float, float, float) override { return 0.f; }
};

struct Car {
    nr::Object* root = nullptr;
    nr::VehicleParts parts;
    nitro::Motor* motor = nullptr;
    nitro::Racer* racer = nullptr;
    nr::MeshRenderer* flame = nullptr;
    std::vector<nr::Object*> trails;
    nr::VehicleRoot& vp() const { return *parts.vehicle; }
    nr::RigidBody& body() const { return *parts.body; }
};

class Rig {
  public:
    explicit Rig(float stepS = 0.01f, bool physics = true) {
        nr::logging::setConsoleQuiet(true);
        engine.time().setFixedDeltaTime(stepS);
        // Made up front: a service first asked for inside a tween callback would
        // be added while the engine walks its systems.
        nitro::tweens(engine);
        nitro::addGameServices(engine);
        if (physics) {
            world = &engine.addSystem<nr::PhysicsWorld>(engine);
            nr::Object* g = engine.createObject("ground");
            const float h = 500.f;
            g->addComponent<nr::MeshCollider>(
                std::vector<glm::vec3>{{-h, 0.f, -h}, {h, 0.f, -h}, {h, 0.f, h}, {-h, 0.f, h}},
                std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2});
        }
    }
    ~Rig() {
        nitro::GamePlayScript_Handler::gph.reset();
        nitro::VehicleMenu::VM.reset();
    }

    // One frame holding exactly one physics step.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.frame(engine.time().fixedDeltaTime());
    }
    // Frames until one physics step has run (also in slow motion).
    void physicsStep() {
        const float scale = engine.time().timeScale();
        engine.frame(engine.time().fixedDeltaTime() / (scale > 0.f ? scale : 1.f));
    }
    void run(float seconds) { step(int(std::lround(seconds / engine.time().fixedDeltaTime()))); }

    // A car on the ground at the origin facing +z. M is the motor type.
    template <class M = nitro::CombustionMotor>
    Car car(glm::vec3 at = {0.f, 0.1f, 0.f}) {
        Car c;
        c.root = engine.createObject("car");
        c.root->setPosition(at);
        c.parts = nr::buildVehicle(engine, c.root, nr::VehicleTuning{});
        c.racer = c.root->addComponent<nitro::Racer>();
        c.racer->isPlayer = true;
        nr::Object* flame = engine.createObject("flame", c.root);
        c.flame = flame->addComponent<nr::MeshRenderer>();
        c.flame->materials.push_back(std::make_shared<nr::Material>());
        c.racer->boostEffect = c.flame;
        for (int i = 0; i < 2; ++i) {
            nr::Object* t = engine.createObject("trail", c.root);
            t->setActive(false);
            c.trails.push_back(t);
            c.racer->boostTrails.emplace_back(t);
        }
        c.motor = c.parts.engineObject->addComponent<M>();
        return c;
    }

    // The gameplay controller's boost objects, on a controller that is never
    // started (only its fields and NOSManager are used), and the spawner.
    void controller(int bottles, bool highEnd = true) {
        nr::Object* holder = engine.createObject("GamePlay");
        holder->setActive(false);
        gph = holder->addComponent<nitro::GamePlayScript_Handler>();
        gph->nosBottles = bottles;
        gph->isHighEndDevice = highEnd;
        nr::Object* overlay = engine.createObject("boostEffect");
        overlay->setActive(false);
        overlayImage = overlay->addComponent<nr::Image>();
        overlayImage->setColor({0.2f, 0.6f, 1.f, 1.f});
        gph->boostEffect = overlay;
        nr::Object* cam = engine.createObject("camera");
        filter = cam->addComponent<nr::ColorAdjustFilter>();
        filter->setEnabled(false);
        gph->boostCameraFilterEffect = filter;
        nr::Object* rig = engine.createObject("chaseRig");
        chase = rig->addComponent<nr::ChaseCamera>();
        gph->chaseCamera = chase;
        nr::Object* bottlesText = engine.createObject("nosBottlesText");
        gph->nosBottlesText = bottlesText->addComponent<nr::Text>();
        nitro::GamePlayScript_Handler::gph = gph;

        nr::Object* spawner = engine.createObject("VehicleMenu");
        vm = spawner->addComponent<nitro::VehicleMenu>();
        nitro::VehicleMenu::VM = vm;
    }

    nr::Engine engine;
    nr::PhysicsWorld* world = nullptr;
    nitro::GamePlayScript_Handler* gph = nullptr;
    nitro::VehicleMenu* vm = nullptr;
    nr::Image* overlayImage = nullptr;
    nr::ColorAdjustFilter* filter = nullptr;
    nr::ChaseCamera* chase = nullptr;
};

}  // namespace vtest
