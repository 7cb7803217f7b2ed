// The race's game logic alone, per frame: ranking on the sensors, ordering,
// the position board, the pace control and the racers' timers. No physics
// world: the cars are moved along a loop by hand each frame.
//
// Targets: 8 cars on 400 sensors at most 0.2 ms a frame; 64 cars on 4,000
// sensors at most 2 ms; flat growth with the track's length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <memory>
#include <vector>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/services/chase_camera.h"
#include "platform/ui/text.h"
#include "race/ai_wrapper.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "vehicle_physics/ai_driver.h"

namespace {

constexpr float kDt = 1.f / 60.f;

struct LogicRace {
    nr::Engine engine{3};
    float radius = 0.f;
    std::vector<nr::Object*> cars;
    std::vector<float> angle, speed;

    LogicRace(int carCount, int sensorCount) {
        nitro::addGameServices(engine);
        nitro::tweens(engine);
        nr::Object* g = engine.createObject("GamePlay");
        g->setActive(false);
        auto* gph = g->addComponent<nitro::GamePlayScript_Handler>();
        nitro::GamePlayScript_Handler::gph = gph;
        gph->positionText = engine.createObject("positionText")->addComponent<nr::Text>();
        gph->timerText = engine.createObject("timerText")->addComponent<nr::Text>();
        auto* chase = engine.createObject("ChaseRig")->addComponent<nr::ChaseCamera>();
        gph->chaseCamera = chase;

        // Sensors 5 m apart round a circle.
        radius = 5.f * sensorCount / glm::two_pi<float>();
        nr::Object* st = engine.createObject("Vantor_Storage");
        auto* storage = st->addComponent<nitro::Vantor_Storage>();
        std::vector<glm::vec3> pts;
        for (int i = 0; i < sensorCount; ++i) {
            const float a = glm::two_pi<float>() * i / sensorCount;
            pts.push_back({radius * std::cos(a), 0.f, radius * std::sin(a)});
        }
        nitro::layPositionSensors(engine, *storage, pts, true, st);

        auto* rm = engine.createObject("Level")->addComponent<nitro::RaceManager>();
        rm->vantor_Storage = storage;
        for (int i = 0; i < carCount; ++i) {
            const bool player = i == 0;
            nr::Object* o = engine.createObject("car" + std::to_string(i));
            o->addComponent<nr::RigidBody>(1200.f);
            auto* r = o->addComponent<nitro::Racer>();
            r->isPlayer = player;
            r->Name = "Car " + std::to_string(i);
            storage->positionScript.push_back(o->addComponent<nitro::Vantor_Position>());
            if (player) {
                chase->setPlayerCar(o);
            } else {
                o->addComponent<nr::AIDriver>()->setEnabled(false);
                auto* w = o->addComponent<nitro::AIWrapper>();
                w->initialSpeed = 1.f;
            }
            cars.push_back(o);
            angle.push_back(0.02f * i);
            speed.push_back(30.f + (i * 7) % 13);  // m/s, so the order keeps changing
        }
        place();
        rm->StartRace();
        for (int i = 0; i < 30; ++i) step();
    }
    void place() {
        for (std::size_t i = 0; i < cars.size(); ++i)
            cars[i]->setPosition({radius * std::cos(angle[i]), 0.f, radius * std::sin(angle[i])});
    }
    void step() {
        for (std::size_t i = 0; i < cars.size(); ++i) angle[i] += speed[i] * kDt / radius;
        place();
        engine.frame(kDt);
    }
};

void BM_RaceLogicFrame(benchmark::State& state) {
    nr::logging::setConsoleQuiet(true);
    LogicRace race(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) race.step();
    state.counters["cars"] = static_cast<double>(state.range(0));
    state.counters["sensors"] = static_cast<double>(state.range(1));
}
// 8 cars at 1,600 sensors: the same race on a track four times as long.
BENCHMARK(BM_RaceLogicFrame)
    ->Args({8, 400})
    ->Args({8, 1600})
    ->Args({64, 4000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
