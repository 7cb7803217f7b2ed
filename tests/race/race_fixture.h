// A small race made by hand: the gameplay controller (held inactive, so its
// own start-up stays out of the way) with the labels the race writes, a
// straight track of position sensors along +z, the storage, the level's race
// controller and cars that carry no physics (tests move them by hand).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/physics/rigid_body.h"
#include "platform/services/chase_camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/ui/text.h"
#include "race/ai_wrapper.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "vehicle_physics/ai_driver.h"
#include "waypoint_ai/path_avoidance.h"

namespace racetest {

inline constexpr float kDt = 1.f / 60.f;

// Collects the trace events (and the game's log lines) of one test.
struct TraceCapture {
    nr::Trace trace;
    std::vector<nlohmann::json> events;
    explicit TraceCapture(nr::Engine& e) {
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        e.setTrace(&trace);
        nr::logging::setTrace(&trace);
    }
    ~TraceCapture() { nr::logging::setTrace(nullptr); }
    int count(const std::string& ev, const std::string& key = "",
              const std::string& value = "") const {
        int n = 0;
        for (const auto& j : events)
            if (j.value("ev", "") == ev && (key.empty() || j.value(key, "") == value)) ++n;
        return n;
    }
};

struct Race {
    nr::Engine engine{7};
    nitro::GamePlayScript_Handler* gph = nullptr;
    nr::Text* positionText = nullptr;
    nr::Text* timerText = nullptr;
    nr::Object* wrongWay = nullptr;
    nr::ChaseCamera* chase = nullptr;
    nr::MinimapWidget* minimap = nullptr;
    nitro::Vantor_Storage* storage = nullptr;
    nr::Object* level = nullptr;
    nitro::RaceManager* rm = nullptr;

    // sensors: how many, 10 m apart along +z from z = 0 (a sprint).
    explicit Race(int sensors = 41) {
        nr::logging::setConsoleQuiet(true);
        nitro::addGameServices(engine);
        nitro::tweens(engine);

        nr::Object* g = engine.createObject("GamePlay");
        g->setActive(false);
        gph = g->addComponent<nitro::GamePlayScript_Handler>();
        nitro::GamePlayScript_Handler::gph = gph;
        positionText = engine.createObject("positionText")->addComponent<nr::Text>();
        timerText = engine.createObject("timerText")->addComponent<nr::Text>();
        wrongWay = engine.createObject("wrongWayObject");
        wrongWay->setActive(false);
        gph->positionText = positionText;
        gph->timerText = timerText;
        gph->wrongWayObject = wrongWay;
        chase = engine.createObject("ChaseRig")->addComponent<nr::ChaseCamera>();
        gph->chaseCamera = chase;
        minimap = engine.createObject("miniMap")->addComponent<nr::MinimapWidget>();
        gph->miniMap = minimap;
        gph->opponentNames = {"Rex", "Vik", "Juno", "Kai"};
        for (const char* name : {"gp_1", "gp_2", "gp_3"}) {
            nr::Object* o = engine.createObject(name);
            o->setActive(false);
            (name[3] == '1' ? gph->gp_1 : name[3] == '2' ? gph->gp_2 : gph->gp_3) = o;
        }

        nr::Object* st = engine.createObject("Vantor_Storage");
        storage = st->addComponent<nitro::Vantor_Storage>();
        std::vector<glm::vec3> points;
        for (int i = 0; i < sensors; ++i) points.push_back({0.f, 0.f, 10.f * i});
        nitro::layPositionSensors(engine, *storage, points, false, st);

        level = engine.createObject("Level1");
        rm = level->addComponent<nitro::RaceManager>();
        rm->vantor_Storage = storage;
    }
    ~Race() { nr::logging::setConsoleQuiet(false); }

    // A car at z with a racer and ranking; opponents also carry the driver,
    // pace control and path avoidance (disabled until the start).
    nr::Object* car(const std::string& name, bool player, float z, bool addToStorage = true,
                    bool pace = true) {
        nr::Object* o = engine.createObject(name);
        o->setPosition({0.f, 0.f, z});
        o->addComponent<nr::RigidBody>(1200.f);
        auto* r = o->addComponent<nitro::Racer>();
        r->isPlayer = player;
        r->Name = name;
        auto* vp = o->addComponent<nitro::Vantor_Position>();
        if (!player) {
            o->addComponent<nr::AIDriver>()->setEnabled(false);
            if (pace) o->addComponent<nitro::AIWrapper>();
            o->addComponent<nitro::SimplePathAvoidance>()->setEnabled(false);
        } else {
            chase->setPlayerCar(o);
        }
        if (addToStorage) storage->positionScript.push_back(vp);
        return o;
    }

    // A template of an opponent car, as the level data would carry.
    nr::ObjectTemplate opponentTemplate(const std::string& name) {
        return {name, [name](nr::Engine& e, nr::Object* parent) {
                    nr::Object* o = e.createObject(name, parent);
                    o->setActive(false);
                    o->addComponent<nr::RigidBody>(1200.f);
                    o->addComponent<nitro::Racer>()->Name = name;
                    o->addComponent<nitro::Vantor_Position>();
                    o->addComponent<nr::AIDriver>()->setEnabled(false);
                    o->addComponent<nitro::AIWrapper>();
                    o->addComponent<nitro::SimplePathAvoidance>()->setEnabled(false);
                    return o;
                }};
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kDt);
    }
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }

    static nitro::Racer& racer(nr::Object* car) { return *car->component<nitro::Racer>(); }
    static nitro::Vantor_Position& ranking(nr::Object* car) {
        return *car->component<nitro::Vantor_Position>();
    }

    // A trigger volume with a tag, facing along +z unless turned.
    nr::Object* trigger(const std::string& tag, float yawDeg = 0.f) {
        nr::Object* o = engine.createObject(tag);
        o->setTag(tag);
        o->setEulerAngles({0.f, yawDeg, 0.f});
        return o;
    }
};

}  // namespace racetest
