// A small race scene made by hand for the gameplay tests: the controller with
// its dialogs, labels, cameras and filters, one or more level objects with a
// race controller, the vehicle spawner with a player car, an opponent pool,
// the sound manager and the platform services. Cars here carry no physics;
// the one test that burns boost builds a drivable car of its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "gameplay/star_fx.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/screen_filters.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/touch_input.h"

namespace gptest {

// A motor with no drive of its own: only its health matters here.
class StandInMotor : public nitro::Motor {
  public:
    // Zero torque at every input, so a car carrying this motor moves only when Cruise shifts it.
    float torqueNm(float, float, float) override { return 0.f; }
};

// Read by the RaceScene constructor and again by build each time scene 2 loads. A later change to
// the scene's copy therefore reaches only what the next load creates.
struct Options {
    int memoryMb = 4096;
    int levels = 1;
    int opponentSlots = 2;
    // One more than the default opponentSlots, so by default the pool offers more cars than there
    // are places on the track.
    int poolSize = 3;
    int countdownPictures = 5;
    int starObjects = 3;
    int prize = 300;
    bool soundManager = true;
    // A physics world with flat ground, for a drivable player car.
    bool physics = false;
    // The player's car; a stand-in without physics when empty.
    nr::ObjectTemplate playerCar{};
    // Saved progress before the scene loads.
    std::function<void(nr::SaveStore&)> saved{};
};

// Drives its car straight along +z while its racer is racing, at a fixed
// speed of scaled time: enough for the ranking to change places.
class Cruise : public nr::Component {
  public:
    float speedMs = 0.f;
    // Moves the object directly, with no forces or collisions. At 12 m/s and a 1/60 s step at
    // normal time scale the car gains 0.2 m per frame; slowed time shortens the step to match.
    void update() override {
        // Looked up on each update because standInCar adds Cruise before the Racer. A car without
        // a Racer stands still.
        auto* racer = component<nitro::Racer>();
        if (!racer || racer->raceState != nitro::RaceState::Racing) return;
        object().setPosition(object().position() +
                             glm::vec3(0.f, 0.f, speedMs * time().deltaTime()));
    }
};

// A car object: a racer and ranking, the damage component and an engine part
// carrying a motor (the damage walks to it).
inline nr::ObjectTemplate standInCar(std::string name, bool player, float speedMs) {
    // The lambda captures by value because the template is kept and run long after standInCar has
    // returned.
    return {name, [name, player, speedMs](nr::Engine& e, nr::Object* parent) {
                nr::Object* car = e.createObject(name, parent);
                car->addComponent<nitro::Vantor_Position>();
                car->addComponent<Cruise>()->speedMs = speedMs;
                auto* racer = car->addComponent<nitro::Racer>();
                racer->isPlayer = player;
                racer->Name = name;
                auto* damage = car->addComponent<nr::DamageModel>();
                // No minimum gap between impacts, so several calls to hit in a row are not held
                // apart by it.
                damage->minTimeBetweenImpactsS = 0.f;
                nr::Object* engine = e.createObject("engine", car);
                // The motor sits on a child object, not on the car itself, and is in place before
                // that child is handed to the damage model as a part.
                engine->addComponent<StandInMotor>();
                damage->addPart(engine);
                return car;
            }};
}

// Constructing one loads the whole scene; a test then calls startRace, advances frames, and checks
// the game objects or the recorded events. The engine owns the objects behind the raw pointers.
// Callbacks given to the engine and the trace capture this, so a RaceScene must stay at one
// address: do not copy or move it. Keep one alive at a time, since the log target and vehicleNo
// are shared.
class RaceScene {
  public:
    explicit RaceScene(Options o = {}) : opt(std::move(o)) {
        // A static value that outlives any one scene; resetting it stops one test's choice of car
        // from leaking into the next. The spawner's list below has a single entry, at index 0.
        nitro::GameConstant::vehicleNo = 0;
        engine.setMemoryMb(opt.memoryMb);
        trace.setClock([this] {
            return std::make_pair(engine.time().realtimeSinceStartup(), engine.time().frameCount());
        });
        // Installed before the services and the scene, so events raised while they load are
        // recorded too.
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        engine.setTrace(&trace);
        // The logger is given the same trace as the engine, so log lines land in events, where
        // logged looks for them.
        nr::logging::setTrace(&trace);
        nr::logging::setConsoleQuiet(true);

        nitro::addGameServices(engine);
        nr::SaveStore& p = nitro::prefs(engine);
        // The callback fetches the save store when it is called and writes the given integer under
        // the given key.
        engine.addSystem<nr::AdService>(
            engine, nr::AdConfig{},
            [this](const std::string& k, int v) { nitro::prefs(engine).setInt(k, v); });
        engine.addSystem<nr::AnalyticsService>(engine, nr::AnalyticsConfig{});
        nitro::tweens(engine);
        // Must precede the scene load, because build adds the ground's mesh collider when physics
        // is on.
        if (opt.physics) engine.addSystem<nr::PhysicsWorld>(engine);
        // Runs before loadSceneNow so the objects of the scene find the prepared progress. The
        // check is needed because calling an empty std::function throws.
        if (opt.saved) opt.saved(p);

        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
        // Reloading scene 2 runs build again, which points gph, vm, stars, touch and levels at the
        // new objects.
        engine.registerScene(2, [this](nr::Engine& e) { build(e); });
        engine.loadSceneNow(2);
    }

    ~RaceScene() {
        // The engine outlives the trace and its event list; tearing the scene
        // down must not write to them.
        engine.setTrace(nullptr);
        // The logger's pointer is not tied to this object's life, so it would be left dangling
        // once the trace is destroyed.
        nr::logging::setTrace(nullptr);
    }

    // ---- driving the clock ----
    void frames(int n) {
        // A fixed step keeps results independent of the machine's speed. A count of zero or less
        // runs nothing.
        for (int i = 0; i < n; ++i) engine.frame(1.f / 60.f);
    }
    // Adding 0.5 rounds to the nearest frame, so a product just under a whole number does not lose
    // one. For example, 0.5 s gives 30 frames, 0.01 s gives 1 and 0.005 s gives none.
    void seconds(double s) { frames(int(s * 60.0 + 0.5)); }
    // Runs until the cars are placed and the countdown is over.
    void startRace() {
        // Gives the new scene two frames to settle before the game is told to start.
        frames(2);
        gph->StartTheGame();
        // Stops after 1200 frames, which is 20 s, so a countdown that never ends cannot hang the
        // test. It returns the same way in both cases; a test that relies on a running race should
        // check raceStarted.
        for (int i = 0; i < 60 * 20 && !gph->raceStarted(); ++i) frames(1);
    }

    // ---- reading the trace ----
    std::vector<nlohmann::json> named(const std::string& ev) const {
        // Returns copies in order of arrival. An event without an "ev" field is read as having an
        // empty one.
        std::vector<nlohmann::json> out;
        for (const auto& j : events)
            if (j.value("ev", "") == ev) out.push_back(j);
        return out;
    }
    // Searches everything recorded since construction for a case-sensitive substring; an empty
    // text matches the first log event that exists.
    bool logged(const std::string& text) const {
        for (const auto& j : events)
            if (j.value("ev", "") == "log" && j.value("text", "").find(text) != std::string::npos)
                return true;
        return false;
    }
    // Unlike logged, this needs the whole name to match.
    int analyticsCount(const std::string& name) const {
        int n = 0;
        for (const auto& j : named("analytics"))
            if (j.value("name", "") == name) ++n;
        return n;
    }

    nr::SaveStore& prefs() { return nitro::prefs(engine); }
    nr::AdService& ads() { return *engine.system<nr::AdService>(); }
    // Null until the spawner has made the car, so call it after startRace or enough frames.
    nitro::Racer* playerRacer() const {
        return vm->newVehicle ? vm->newVehicle->component<nitro::Racer>() : nullptr;
    }
    nr::DamageModel* playerDamage() const {
        return vm->newVehicle ? vm->newVehicle->component<nr::DamageModel>() : nullptr;
    }
    // One damaging impact on a car.
    static void hit(nr::DamageModel* dm) {
        // Goes straight to the damage model, so it works without a physics world. The pointer is
        // dereferenced: playerDamage returns null before the car exists.
        nr::Collision c;
        c.impulse = 1e6f;
        c.normal = glm::vec3(1.f, 0.f, 0.f);
        dm->consider(c);
    }

    Options opt;
    // Declared before trace and events, hence destroyed after them; the destructor relies on
    // detaching the trace first.
    nr::Engine engine{7};
    nr::Trace trace;
    std::vector<nlohmann::json> events;

    nitro::GamePlayScript_Handler* gph = nullptr;
    nitro::RaceManager* rm = nullptr;
    nitro::VehicleMenu* vm = nullptr;
    nitro::starFxController* stars = nullptr;
    nr::TouchInput* touch = nullptr;
    std::vector<nr::Object*> levels;

  private:
    void build(nr::Engine& e) {
        // Without this, a reload would leave pointers to the previous load's levels at the front
        // of the list.
        levels.clear();
        // ---- interface ----
        nr::Object* canvas = e.createObject("Canvas");
        auto panel = [&](const char* name, bool active) {
            nr::Object* o = e.createObject(name, canvas);
            o->setActive(active);
            return o;
        };
        auto text = [&](const char* name) { return panel(name, true)->addComponent<nr::Text>(); };
        // The dialogs and effects start inactive, so a test can tell when game code has opened
        // one.
        nr::Object* gp1 = panel("gp_1", false);
        nr::Object* gp2 = panel("gp_2", false);
        nr::Object* gp3 = panel("gp_3", false);
        nr::Object* objective = panel("ObjectiveDialog", false);
        nr::Object* nosOffer = panel("watchVideoForNOSDialog", false);
        nr::Object* pause = panel("pause_dailoug", false);
        nr::Object* fail = panel("level_fail", false);
        nr::Object* complete = panel("level_complete", false);
        nr::Object* rate = panel("rate_us_dialoug", false);
        nr::Object* wrongWay = panel("wrongWayObject", false);
        nr::Object* boost = panel("boostEffect", false);
        boost->addComponent<nr::Image>();
        // The star controller and its star objects all hang on the hidden level_complete panel.
        stars = complete->addComponent<nitro::starFxController>();
        stars->delay = 0.5f;
        for (int i = 0; i < opt.starObjects; ++i) {
            nr::Object* s = e.createObject("star" + std::to_string(i), complete);
            s->setActive(false);
            stars->starFX.push_back(s);
        }
        auto* health = panel("healthFiller", true)->addComponent<nr::Image>();
        health->type = nr::ImageType::Filled;
        auto* ready = panel("readyRaceImage", false)->addComponent<nr::Image>();
        auto* nosText = text("nosBottlesText");
        auto* heading = text("raceCompleteHeadingText");
        auto* board = text("positionText");
        auto* timer = text("timerText");
        touch = panel("TouchControls", true)->addComponent<nr::TouchInput>();

        // ---- cameras and filters ----
        nr::Object* rig = e.createObject("MainCamera");
        auto* chase = rig->addComponent<nr::ChaseCamera>();
        nr::Object* camObj = e.createObject("Camera", rig);
        // Three units up and eight behind the rig, which stays at the origin here.
        camObj->setPosition({0.f, 3.f, -8.f});
        auto* cam = camObj->addComponent<nr::Camera>();
        auto* quake = camObj->addComponent<nr::EarthquakeShake>();
        auto* colour = camObj->addComponent<nr::ColorAdjustFilter>();
        auto* gray = camObj->addComponent<nr::GrayscaleFilter>();
        auto* glass = camObj->addComponent<nr::BrokenGlassFilter>();
        // The list type is spelled out because the four pointers differ in type and could not be
        // deduced as one. The bloom effect is added after this loop and is not switched off.
        for (auto* f : std::initializer_list<nr::Component*>{quake, colour, gray, glass})
            f->setEnabled(false);
        auto* bloom = camObj->addComponent<nr::PostProcessingEffect>("bloom");
        nr::Object* introObj = e.createObject("StartingCamera");
        auto* intro = introObj->addComponent<nr::Camera>();
        introObj->setActive(false);

        // ---- environments ----
        nr::Object* envs = e.createObject("Environments");
        nr::Object* city = e.createObject("City", envs);
        city->setActive(false);

        // ---- levels ----
        for (int l = 0; l < opt.levels; ++l) {
            // Names count from 1 while indices count from 0, so levels[0] is "Level1".
            nr::Object* level = e.createObject("Level" + std::to_string(l + 1));
            // Nothing in build activates a level; they are only handed to the controller through
            // totalLevels.
            level->setActive(false);
            auto* race = level->addComponent<nitro::RaceManager>();
            race->prizeAmount = opt.prize;
            nr::Object* storage = e.createObject("Vantor_Storage", level);
            auto* store = storage->addComponent<nitro::Vantor_Storage>();
            race->vantor_Storage = store;
            std::vector<glm::vec3> line;
            for (int k = 0; k <= 100; ++k) line.push_back({0.f, 0.f, 5.f * float(k)});
            nitro::layPositionSensors(e, *store, line, false, level);
            nr::Object* spawn = e.createObject("PlayerSpawn", level);
            // Lifts a physics car clear of the ground plane at y = 0.
            if (opt.physics) spawn->setPosition({0.f, 0.8f, 0.f});
            race->playerSpawnTransform = spawn;
            nr::Object* introPoint = e.createObject("IntroCamera", level);
            introPoint->setPosition({0.f, 20.f, -40.f});
            race->startingCameraTransform = introPoint;
            for (int s = 0; s < opt.opponentSlots; ++s) {
                nitro::Opponent slot;
                nr::Object* sp = e.createObject("OpponentSpawn" + std::to_string(s), level);
                sp->setPosition({3.f, 0.f, 10.f * float(s + 1)});
                slot.spawnTransform = sp;
                race->opponents.push_back(slot);
            }
            levels.push_back(level);
        }

        // ---- vehicle spawner ----
        nr::Object* vmObj = e.createObject("VehicleMenu");
        vm = vmObj->addComponent<nitro::VehicleMenu>();
        vm->vehicles.push_back(opt.playerCar ? opt.playerCar : standInCar("You", true, 12.f));
        if (opt.physics) {
            nr::Object* ground = e.createObject("ground");
            // Half the side length: the ground reaches z = 600, 100 m past the last track point.
            const float h = 600.f;
            // Two triangles make the square. By the right-hand rule this index order gives normals
            // pointing up; reversing it would turn them down.
            ground->addComponent<nr::MeshCollider>(
                std::vector<glm::vec3>{{-h, 0.f, -h}, {h, 0.f, -h}, {h, 0.f, h}, {-h, 0.f, h}},
                std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2});
        }

        if (opt.soundManager) nitro::SoundManager_Script::create(e);

        // ---- the controller ----
        nr::Object* ctl = e.createObject("GamePlayScript_Handler");
        // Created last because its fields refer to nearly everything above. They are all filled
        // before build returns, so before the first frame runs.
        gph = ctl->addComponent<nitro::GamePlayScript_Handler>();
        gph->hitEarthQuakeEffect = quake;
        gph->boostCameraFilterEffect = colour;
        gph->grayScaleEffect = gray;
        gph->brokenGlassEffect = glass;
        gph->postProcessingEffects.push_back(bloom);
        gph->opponentNames = {"Ann", "Bob", "Cid"};
        gph->chaseCameraObject = cam;
        gph->startingCamera = intro;
        gph->gp_1 = gp1;
        gph->gp_2 = gp2;
        gph->gp_3 = gp3;
        gph->pause_dailoug = pause;
        gph->level_fail = fail;
        gph->level_complete = complete;
        gph->watchVideoForNOSDialog = nosOffer;
        // The child object that holds the camera and the filters, not the rig above it.
        gph->mainCamera = camObj;
        gph->boostEffect = boost;
        gph->rate_us_dialoug = rate;
        gph->wrongWayObject = wrongWay;
        // These are templates, so no opponent exists yet. The names run Opp0, Opp1, Opp2 by
        // default.
        for (int k = 0; k < opt.poolSize; ++k)
            gph->opponentCars.push_back(standInCar("Opp" + std::to_string(k), false, 4.f));
        gph->cityEnvironment = city;
        (void)chase;
        gph->healthFiller = health;
        gph->readyRaceImage = ready;
        gph->nosBottlesText = nosText;
        gph->raceCompleteHeadingText = heading;
        gph->positionText = board;
        gph->timerText = timer;
        // Only picture names are stored, count0 to count4 by default.
        for (int k = 0; k < opt.countdownPictures; ++k)
            gph->raceStartSprites.push_back("count" + std::to_string(k));
        // Keeps the order of levels, so an index means the same level in both lists.
        for (nr::Object* level : levels) gph->totalLevels.push_back(level);
        gph->ObjectiveDialog = objective;
    }

  public:
    // Reads the shared instance on each call instead of a saved pointer, so it follows whichever
    // race manager currently holds that place. It can be null when none does.
    nitro::RaceManager* race() const { return nitro::RaceManager::instance.get(); }
};

}  // namespace gptest
