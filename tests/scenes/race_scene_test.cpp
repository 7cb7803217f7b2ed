// The race scene as built from data: the controller's references, the named
// interface objects and buttons, the level objects and the car templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include <glm/gtc/constants.hpp>
#include "base/game_services.h"
#include "gameplay/clip_synth.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/services/minimap_widget.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interaction.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/ui/traced_panel.h"
#include "race/ai_wrapper.h"
#include "race/lap_counter.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "scenes/race_scene.h"
#include "scenes/touch_controls.h"
#include "scenes/track_geometry.h"
#include "vehicle/car_sounds.h"
#include "vehicle/engine_sound_bridge.h"
#include "vehicle/input_adapters.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_debug.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/vehicle_root.h"
#include "waypoint_ai/path_avoidance.h"

using namespace nitro;
using namespace nitro::scenes;

namespace {

// Loads the race scene from the game's data files into an engine without a window, steps it in
// frames of 1/60 second and checks the objects that result. Scene does the setup; the tests then
// reach the running game through the GamePlayScript_Handler and RaceManager globals and through
// object paths under Canvas. Tests that need a running race press the objective dialog's start
// button and step frames until raceStarted() or a limit of 20 seconds. The layout tests measure
// the same live objects as rectangles for several screen sizes.
std::string dataDir() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

// Reads the files anew at each call, so no two callers share a copy. A test that compares the
// scene with its data usually keeps one result and hands the same pointer to Scene.
std::shared_ptr<const GameContent> shippedContent() {
    DataProblems p;
    auto c = loadGameContent(dataDir(), p);
    EXPECT_TRUE(c) << p.text();
    return std::make_shared<const GameContent>(std::move(*c));
}

// The test oval with some fields changed, as the only level.
std::shared_ptr<const GameContent> ovalContent(const std::function<void(nlohmann::json&)>& edit) {
    DataProblems p;
    auto c = loadGameContent(dataDir(), p);
    EXPECT_TRUE(c) << p.text();
    std::ifstream in(dataDir() + "/levels/test_oval.json");
    // The edit is made on the JSON before parseLevel sees it, so a changed field takes the same
    // path as one written in the file. Cars and game settings stay as loaded.
    std::stringstream s;
    s << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(s.str());
    edit(j);
    auto L = parseLevel(j.dump(), "oval.json", 1, p);
    EXPECT_TRUE(L) << p.text();
    // Replacing the whole list puts the oval at index 0, which is the level Scene picks by
    // default.
    c->levels = {std::move(*L)};
    return std::make_shared<const GameContent>(std::move(*c));
}

// An engine with the race scene already loaded. The order in the constructor matters: the services
// go in before the preferences are used, and the level number is stored before the load, because
// the scene builds the level it names. Loading happens at once, so the globals can be read right
// after construction, before a frame has run.
struct Scene {
    explicit Scene(std::shared_ptr<const GameContent> content, int level = 0) {
        nr::logging::setConsoleQuiet(true);
        addGameServices(engine);
        prefs(engine).setInt("CurrentLevelNumber", level);
        engine.addSystem<nr::Input>(engine.time());
        registerRaceScene(engine, std::move(content));
        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
        engine.loadSceneNow(kRaceSceneIndex);
    }
    void run(double seconds) {
        // Adding 0.5 rounds to the nearest frame count, so a product just under a whole number
        // does not lose a frame: 0.2 seconds is 12 frames and 0.05 seconds is 3.
        for (int i = 0; i < int(seconds * 60.0 + 0.5); ++i) engine.frame(1.f / 60.f);
    }
    nr::Engine engine{3};
};

}  // namespace

TEST(RaceScene, ControllerHoldsEveryReference) {
    Scene s(shippedContent());
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->hitEarthQuakeEffect && g->boostCameraFilterEffect && g->grayScaleEffect &&
                g->brokenGlassEffect);
    EXPECT_TRUE(g->miniMap && g->chaseCameraObject && g->startingCamera && g->mainCamera &&
                g->chaseCamera);
    EXPECT_EQ(g->postProcessingEffects.size(), 3u);
    // The list holds the addresses of the fields, so the loop reads the controller's own
    // references and not copies of them.
    for (const auto* h :
         {&g->gp_1, &g->gp_2, &g->gp_3, &g->pause_dailoug, &g->level_fail, &g->level_complete,
          &g->watchVideoForNOSDialog, &g->boostEffect, &g->rate_us_dialoug, &g->wrongWayObject,
          &g->cityEnvironment, &g->desertEnvironment, &g->tokyoEnvironment, &g->winterEnvironment,
          &g->ObjectiveDialog})
        EXPECT_TRUE(*h);
    EXPECT_TRUE(g->healthFiller && g->readyRaceImage && g->nosBottlesText &&
                g->raceCompleteHeadingText && g->positionText && g->timerText);
    EXPECT_FALSE(g->opponentNames.empty());
    // These lists must be as long as the data they come from, so a car, countdown picture or level
    // added to the files needs no change here.
    EXPECT_EQ(g->opponentCars.size(), shippedContent()->cars.cars.size());
    EXPECT_EQ(g->raceStartSprites.size(), shippedContent()->game.countdown.size());
    EXPECT_EQ(g->totalLevels.size(), shippedContent()->levels.size());
    // The chase camera sits on the root of the main camera's rig.
    EXPECT_EQ(g->mainCamera->root()->component<nr::ChaseCamera>(), g->chaseCamera.get());
}

TEST(RaceScene, InterfaceObjectsAreNamedAfterTheirFieldsAndOperations) {
    Scene s(shippedContent());
    // The last part of each path is the operation the button calls, so renaming an operation also
    // changes the path that finds its button.
    const char* buttons[] = {
        "Canvas/ObjectiveDialog/StartTheGame",
        "Canvas/watchVideoForNOSDialog/StartTheGame",
        "Canvas/watchVideoForNOSDialog/WatchVideoForNOS",
        "Canvas/pause_dailoug/resume_game_play",
        "Canvas/pause_dailoug/restart_game_play",
        "Canvas/pause_dailoug/home",
        "Canvas/level_complete/next_button_pressed",
        "Canvas/level_complete/restart_game_play",
        "Canvas/level_complete/home",
        "Canvas/level_fail/restart_game_play",
        "Canvas/level_fail/home",
        "Canvas/rate_us_dialoug/rateUSButton",
        "Canvas/rate_us_dialoug/not_now_rate",
        "Canvas/HUD/gp_1/pause_game_play",
        "Canvas/HUD/gp_1/ChangeCamera",
        "Canvas/HUD/gp_1/Reset",
        "Canvas/HUD/gp_2/ChangeControls",
    };
    for (const char* path : buttons) {
        nr::Object* o = s.engine.findByPath(path);
        ASSERT_NE(o, nullptr) << path;
        nr::Button* b = o->component<nr::Button>();
        ASSERT_NE(b, nullptr) << path;
        // Exactly one listener: with none the button would be dead, and with two a press would run
        // its operation twice.
        EXPECT_EQ(b->onClick.listenerCount(), 1u) << path;
    }
    // These act for as long as they are held, so they are checked for TouchHoldButton and not for
    // a click listener.
    for (const char* path :
         {"Canvas/HUD/gp_2/ControlButtons/Accelerator", "Canvas/HUD/gp_2/ControlButtons/SteerLeft",
          "Canvas/HUD/gp_2/ControlTilt/Brake", "Canvas/HUD/gp_3/Boost"})
        EXPECT_TRUE(s.engine.findByPath(path) &&
                    s.engine.findByPath(path)->component<TouchHoldButton>())
            << path;
    for (const char* path :
         {"Canvas/ObjectiveDialog", "Canvas/watchVideoForNOSDialog", "Canvas/pause_dailoug",
          "Canvas/level_complete", "Canvas/level_fail", "Canvas/rate_us_dialoug", "Canvas/HUD/gp_1",
          "Canvas/HUD/gp_2", "Canvas/HUD/gp_3", "Canvas/HUD/wrongWayObject"}) {
        nr::Object* o = s.engine.findByPath(path);
        ASSERT_NE(o, nullptr) << path;
        EXPECT_TRUE(o->component<nr::TracedPanel>()) << path;
    }
}

TEST(RaceScene, OnlyTheChosenLevelIsActiveWithItsTrack) {
    auto content = shippedContent();
    // The test plays index 1, so the data needs at least two levels. The other expected values are
    // read from that same entry.
    ASSERT_GE(content->levels.size(), 2u);
    Scene s(content, 1);
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    for (std::size_t i = 0; i < g->totalLevels.size(); ++i)
        EXPECT_EQ(g->totalLevels[i]->activeSelf(), i == 1) << "level " << i + 1;
    RaceManager* race = RaceManager::instance.get();
    ASSERT_NE(race, nullptr);
    // The manager sits on the level object itself, so finding it also shows which level is
    // running.
    EXPECT_EQ(&race->object(), g->totalLevels[1].get());
    const LevelData& L = content->levels[1];
    EXPECT_EQ(race->prizeAmount, L.prize);
    // The two enums are different types and are compared by number, so their values must stay in
    // the same order.
    EXPECT_EQ(int(race->environmentType), int(L.environment));
    EXPECT_EQ(race->opponents.size(), L.opponents.size());
    ASSERT_TRUE(race->vantor_Storage);
    EXPECT_EQ(race->vantor_Storage->allPositionSensors.size(),
              L.geometry->placeSensors(L.track.sensorSpacingM).size());
    EXPECT_EQ(race->vantor_Storage->isPointToPoint, !L.track.loop);
    EXPECT_EQ(race->vantor_Storage->object().name(), "Vantor_Storage");
    EXPECT_TRUE(race->playerSpawnTransform && race->startingCameraTransform);
    for (const Opponent& o : race->opponents) EXPECT_TRUE(o.aiTarget && o.spawnTransform);

    nr::Object* level = &race->object();
    nr::Object* finish = level->findChild("Finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->tag(), "Levelcomplete");
    EXPECT_EQ(finish->layer(),
              nr::kIgnoreRaycastLayer);  // path avoidance rays pass through triggers
    // Wrong-way gates face along the track.
    nr::Object* guard = level->findChild("LapGuard");
    ASSERT_NE(guard, nullptr);
    ASSERT_FALSE(guard->children().empty());
    for (nr::Object* gate : guard->children()) {
        EXPECT_EQ(gate->tag(), "AntiCheat");
        // The gate is compared with the track's direction at the nearest point. A dot product
        // above 0.99 allows about 8 degrees of error, and a gate turned round would give about -1.
        const auto near = L.geometry->nearest(gate->position());
        EXPECT_GT(glm::dot(gate->forward(), L.geometry->directionAt(near.distanceM)), 0.99f)
            << gate->name();
    }
    // The objective dialog tells this level's objective.
    nr::Object* objective = g->ObjectiveDialog->findChild("objectiveText");
    ASSERT_NE(objective, nullptr);
    if (!L.objective.empty()) {
        EXPECT_EQ(objective->component<nr::Text>()->text(), L.objective);
    }
    // The scene's look is the level's environment.
    nr::Object* env[] = {g->cityEnvironment.get(), g->desertEnvironment.get(),
                         g->tokyoEnvironment.get(), g->winterEnvironment.get()};
    // The array order must follow the numbers of the level's environment value, 0 to 3. Comparing
    // all four also shows that the other three are off.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(env[k]->activeSelf(), k == int(L.environment));
}

// Only the chosen level is built with the scene; another one is built when it
// is switched on, and then is what the scene would have built.
TEST(RaceScene, ALevelNotChosenIsBuiltWhenSwitchedOnAsTheSceneWouldHave) {
    auto content = shippedContent();
    ASSERT_GE(content->levels.size(), 3u);
    // Names, active flags, component counts and places of a level's objects.
    std::function<void(const nr::Object&, std::ostringstream&)> describe =
        [&](const nr::Object& o, std::ostringstream& out) {
            const glm::vec3 p = o.position();
            out << o.name() << (o.activeSelf() ? " on " : " off ") << o.components().size() << " "
                << p.x << "," << p.y << "," << p.z << " [";
            for (const nr::Object* c : o.children()) describe(*c, out);
            out << "] ";
        };
    // Leaves out the level object itself and describes only what was built beneath it.
    auto children = [&](const nr::Object& level) {
        std::ostringstream out;
        for (const nr::Object* c : level.children()) describe(*c, out);
        return out.str();
    };
    const LevelData& L = content->levels[2];
    // The text is kept outside the two blocks because each scene ends with its block. The scenes
    // must not overlap, since both are read through the same global controller.
    std::string built, late;
    {
        Scene s(content, 2);
        built = children(*GamePlayScript_Handler::gph->totalLevels[2]);
    }
    {
        Scene s(content, 1);
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        nr::Object& level = *g->totalLevels[2];
        EXPECT_TRUE(level.children().empty()) << "built before it was switched on";
        EXPECT_EQ(level.name(), "Level_03");
        // The running level goes off before the other comes on, so two levels are never active
        // together here.
        g->totalLevels[1]->setActive(false);
        level.setActive(true);
        // No frame runs between switching on and describing, so the level must be built within
        // setActive itself.
        late = children(level);
        // Its controller (the scene's stays the first level's, which came first).
        RaceManager* race = level.component<RaceManager>();
        ASSERT_NE(race, nullptr);
        EXPECT_EQ(race->prizeAmount, L.prize);
        EXPECT_EQ(race->opponents.size(), L.opponents.size());
        ASSERT_TRUE(race->vantor_Storage);
        EXPECT_EQ(race->vantor_Storage->allPositionSensors.size(),
                  L.geometry->placeSensors(L.track.sensorSpacingM).size());
        EXPECT_TRUE(race->playerSpawnTransform && race->startingCameraTransform);
    }
    // Two empty descriptions would be equal too, so this keeps the comparison below from passing
    // on nothing.
    EXPECT_FALSE(built.empty());
    EXPECT_EQ(late, built);
}

TEST(RaceScene, CarTemplatesCarryTheGamesComponents) {
    auto content = shippedContent();
    Scene s(content);
    // Template 1 must carry the tuning of cars[1], which the torque check below relies on.
    nr::Object* player =
        s.engine.instantiate(playerCarTemplate(content, 1), glm::vec3(0.f), glm::quat(1, 0, 0, 0));
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->activeSelf());  // the spawner activates it once placed
    Racer* r = player->component<Racer>();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isPlayer);
    EXPECT_EQ(r->Name, content->game.playerName);
    EXPECT_TRUE(r->boostEffect);
    EXPECT_EQ(r->boostTrails.size(), 2u);
    EXPECT_TRUE(player->component<nr::VehicleRoot>() && player->component<Vantor_Position>() &&
                player->component<MobileInputGet>() && player->component<VehicleDebug>());
    // The player's car has input and no driver; the opponent further down has a driver and no
    // input. A car with both would have two sources of control.
    EXPECT_FALSE(player->component<nr::AIDriver>());
    nr::Object* engineObj = player->findChild("engine");
    ASSERT_NE(engineObj, nullptr);
    EXPECT_TRUE(engineObj->component<CombustionMotor>());
    EXPECT_TRUE(player->componentInChildren<EngineSoundBridge>(true));
    EXPECT_FLOAT_EQ(player->component<nr::VehicleRoot>()->tuning().maxTorqueNm,
                    content->cars.cars[1].tuning.maxTorqueNm);

    nr::Object* opp = s.engine.instantiate(opponentCarTemplate(content, 2), glm::vec3(0.f),
                                           glm::quat(1, 0, 0, 0));
    ASSERT_NE(opp, nullptr);
    EXPECT_FALSE(opp->component<Racer>()->isPlayer);
    // An ASSERT, because the next lines follow these pointers.
    ASSERT_TRUE(opp->component<nr::AIDriver>() && opp->component<AIWrapper>() &&
                opp->component<SimplePathAvoidance>());
    EXPECT_FALSE(opp->component<nr::AIDriver>()->enabled());  // the race start enables them
    EXPECT_FALSE(opp->component<SimplePathAvoidance>()->enabled());
    EXPECT_FALSE(opp->component<MobileInputGet>());
}

TEST(RaceScene, CarsSoundAsTheirDataSaysAndTheMusicFitsTheWorld) {
    auto content = shippedContent();
    // The fourth level's world: its own race music, set on the manager the
    // controller's start-up plays.
    Scene s(content, 3);
    // The environment's number also picks the music, so the expected clip comes from the level's
    // data and not from its place in the list.
    const int world = int(content->levels[3].environment);
    ASSERT_TRUE(SoundManager_Script::_instance);
    EXPECT_EQ(SoundManager_Script::_instance->gpSound, synth::raceMusic(world));
    for (int car = 0; car < int(content->cars.cars.size()); ++car) {
        const EngineSoundData& data = content->cars.cars[std::size_t(car)].engine;
        nr::Object* player = s.engine.instantiate(playerCarTemplate(content, car), glm::vec3(0.f),
                                                  glm::quat(1, 0, 0, 0));
        // This local shares its name with the synth namespace. The two can be used together
        // because a name in front of :: is looked up only among namespaces and types, so
        // synth::boostLoop() below still finds the function.
        auto* synth = player->componentInChildren<EngineSoundSynth>(true);
        ASSERT_NE(synth, nullptr);
        EXPECT_EQ(synth->character.cylinders, data.cylinders);
        EXPECT_FLOAT_EQ(synth->character.idleRpm, data.idleRpm);
        EXPECT_FLOAT_EQ(synth->character.redlineRpm, data.redlineRpm);
        EXPECT_FLOAT_EQ(synth->character.tone, data.tone);
        // The motor's lowest pitch is heard as idle, its highest as the red line.
        synth->rpm = synth->bridgeRpmHigh;
        EXPECT_NEAR(EngineSynth::heardRpm(synth->params()), data.redlineRpm, 1.f);
        synth->rpm = synth->bridgeRpmLow;
        EXPECT_NEAR(EngineSynth::heardRpm(synth->params()), data.idleRpm, 1.f);

        Motor* motor = player->componentInChildren<Motor>(true);
        ASSERT_TRUE(motor && motor->boostLoopSnd);
        EXPECT_EQ(motor->boostLoopSnd->clip, synth::boostLoop());
        EXPECT_TRUE(motor->boostLoopSnd->loop);
        EXPECT_EQ(motor->boostStart, synth::boostStart());
        EXPECT_EQ(motor->boostEnd, synth::boostEnd());
        auto* sounds = player->componentInChildren<CarSounds>(true);
        ASSERT_TRUE(sounds && sounds->screech && sounds->wind && sounds->crunch);
        EXPECT_EQ(sounds->screech->clip, synth::tyreScreech());
        EXPECT_EQ(sounds->crunchClip, synth::impactCrunch());
        // Each car is removed before the next one is made, so the searches never have an earlier
        // car beside them.
        s.engine.destroy(player);
    }
    // Only the player's car carries the screech, wind and crunch.
    nr::Object* opp = s.engine.instantiate(opponentCarTemplate(content, 2), glm::vec3(0.f),
                                           glm::quat(1, 0, 0, 0));
    EXPECT_FALSE(opp->componentInChildren<CarSounds>(true));
    EXPECT_TRUE(opp->componentInChildren<EngineSoundSynth>(true));
}

// Headless there is no sound device: a race makes none of the clips' samples
// and none of the engines' streams.
TEST(RaceScene, AHeadlessRaceMakesNoSound) {
    Scene s(shippedContent());
    s.run(12.0);
    // Asking for a clip only returns a reference to it. Its samples must still be unmade after
    // this call, so the list can be checked without causing what it tests for.
    for (const nr::ClipRef& c :
         {synth::raceMusic(0), synth::raceMusic(1), synth::raceMusic(2), synth::raceMusic(3),
          synth::menuMusic(), synth::click(), synth::boostLoop(), synth::boostStart(),
          synth::boostEnd(), synth::tyreScreech(), synth::wind(), synth::impactCrunch()})
        EXPECT_FALSE(c->made()) << c->name;
    const auto engines = s.engine.findAll<EngineSoundSynth>(true);
    // Without engines the loop below would check nothing.
    EXPECT_FALSE(engines.empty());
    for (EngineSoundSynth* e : engines) EXPECT_FALSE(e->hasStream());
}

TEST(RaceScene, LastCrossingOfTheLapLineFinishes) {
    Scene s(ovalContent([](nlohmann::json& j) { j["laps"] = 3; }));
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    s.run(0.2);
    ASSERT_TRUE(nr::clickButton(s.engine, "ObjectiveDialog/StartTheGame"));
    // The limit is 1200 frames, or 20 seconds of game time. A start that never comes then fails
    // the next check and does not hang the test.
    for (int i = 0; i < 60 * 20 && !g->raceStarted(); ++i) s.engine.frame(1.f / 60.f);
    ASSERT_TRUE(g->raceStarted());
    RaceManager* race = RaceManager::instance.get();
    nr::Object* line = race->object().findChild("Finish");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->tag(), "LapLine");

    // An opponent: a lap counter, and lap counting in its ranking.
    nr::Object* car = &race->vantor_Storage->positionScript[1]->object();
    auto* counter = car->component<LapCounter>();
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(car->component<Vantor_Lap>());
    EXPECT_EQ(car->component<Vantor_Lap>()->lastLap, 3);
    Racer* racer = car->component<Racer>();
    car->component<nr::RigidBody>()->setKinematic(
        true);  // hold it still: the crossings are made by hand

    // The car never moves between the calls, so only its rotation can tell a forward crossing from
    // a backward one. Facing as the line does counts as forward.
    car->setRotation(line->rotation());
    counter->onTriggerEnter(*line);  // lap 1 done
    counter->onTriggerEnter(*line);  // lap 2 done
    // Half a turn about the vertical axis makes the same call a crossing in the wrong direction.
    car->setRotation(line->rotation() * glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
    counter->onTriggerEnter(*line);  // backwards over the line: lap 2 undone
    car->setRotation(line->rotation());
    // Lap 2 is done for the second time: the laps go 1, 2, 1, 2. Had the backward crossing been
    // ignored, this would be the third lap and the race would already be over.
    counter->onTriggerEnter(*line);
    EXPECT_EQ(racer->raceState, RaceState::Racing);
    counter->onTriggerEnter(*line);  // lap 3 done: the finish
    EXPECT_EQ(racer->raceState, RaceState::Finished);
    EXPECT_TRUE(counter->finished);
}

// The start as a player sees it, pressed before the cars exist (as the
// autopilot does): the pictures run READY, 3, 2, 1, GO; no stunt label shows
// while the cars are held; and the intro flight ends where the chase camera
// sits behind the player's car, not at the empty rig's origin.
TEST(RaceScene, TheStartCountsDownToTheCarWithNoStuntLabel) {
    Scene s(shippedContent());
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    s.run(0.2);
    // The button is pressed while no car is placed yet, which is the case this test is about.
    ASSERT_FALSE(g->carsPlaced());
    ASSERT_TRUE(nr::clickButton(s.engine, "ObjectiveDialog/StartTheGame"));
    nr::Object* stunt = s.engine.findByPath("Canvas/HUD/stuntObject");
    ASSERT_NE(stunt, nullptr);
    std::vector<std::string> pictures;
    bool stuntShown = false;
    glm::vec3 chaseAtStart{0.f};
    for (int i = 0; i < 60 * 20 && !g->raceStarted(); ++i) {
        s.engine.frame(1.f / 60.f);
        const nr::Object& image = g->readyRaceImage->object();
        // A picture is noted only while it is visible and only when it differs from the last one
        // noted, so one shown for many frames appears once and a hidden image adds nothing.
        if (image.activeInHierarchy() &&
            (pictures.empty() || pictures.back() != g->readyRaceImage->sprite()))
            pictures.push_back(g->readyRaceImage->sprite());
        stuntShown = stuntShown || stunt->activeInHierarchy();
        // Overwritten in each frame. The loop ends after the frame in which the race starts, so
        // the value left is the chase camera's place at that moment.
        chaseAtStart = g->chaseCameraObject->object().position();
    }
    ASSERT_TRUE(g->raceStarted());
    EXPECT_EQ(pictures,
              (std::vector<std::string>{"countdown_ready", "countdown_three", "countdown_two",
                                        "countdown_one", "countdown_go"}));
    EXPECT_FALSE(stuntShown);

    nr::Object* player = g->chaseCamera->playerCar();
    ASSERT_NE(player, nullptr);
    // A rig that was never moved would still be at the origin, with a length near 0.
    EXPECT_GT(glm::length(chaseAtStart), 5.f);  // the rig went to the car
    const glm::vec3 introAt = g->startingCamera->object().position();
    EXPECT_LT(glm::distance(introAt, chaseAtStart), 0.5f)
        << "the flight ends behind the player's car";
    // From the camera the car is ahead, in view: within 20 degrees of where it looks.
    const glm::vec3 toCar = glm::normalize(player->position() - introAt);
    // Turning the +z axis by the camera's rotation gives its view direction. The cosine of 20
    // degrees is about 0.94, so the dot product of the two unit vectors must be larger than that.
    const glm::vec3 looks = g->startingCamera->object().rotation() * glm::vec3(0.f, 0.f, 1.f);
    EXPECT_GT(glm::dot(toCar, glm::normalize(looks)), std::cos(glm::radians(20.f)));
}

// ---- the HUD's layout ------------------------------------------------------------

namespace {

// Everything the HUD draws while racing (the warnings and labels that come
// and go shown too), as named rectangles in screen pixels.
std::vector<std::pair<std::string, nr::Rect>> hudRects(nr::Engine& e, glm::vec2 screen) {
    std::vector<std::pair<std::string, nr::Rect>> out;
    nr::Object* hud = e.findByPath("Canvas/HUD");
    std::vector<nr::Object*> drawn;
    std::function<void(nr::Object*)> walk = [&](nr::Object* o) {
        // An inactive object hides all that lies beneath it, so the walk need not go further down.
        if (!o->activeInHierarchy()) return;
        bool draws = false;
        for (const nr::Image* i : o->allComponents<nr::Image>()) draws = draws || i->enabled();
        // A text that is switched on but empty puts nothing on the screen and does not count as a
        // widget.
        for (const nr::Text* t : o->allComponents<nr::Text>())
            draws = draws || (t->enabled() && !t->text().empty());
        if (o->component<nr::MinimapWidget>()) draws = true;
        // The tint is left out because it is meant to lie beneath the widgets and would overlap
        // them.
        if (draws && o->name() != "boostEffect") {
            drawn.push_back(o);
            return;  // a widget's own parts (a button's caption) lie on it by design
        }
        for (nr::Object* c : o->children()) walk(c);
    };
    walk(hud);
    for (nr::Object* o : drawn)
        if (auto r = nr::screenRect(*o, screen)) out.emplace_back(o->path(), *r);
    return out;
}

bool overlap(const nr::Rect& a, const nr::Rect& b) {
    // The comparisons are strict, so rectangles that only touch do not overlap: one from 0 to 10
    // and one from 10 to 20 fail 10 < 10.
    return a.min.x < b.max().x && b.min.x < a.max().x && a.min.y < b.max().y && b.min.y < a.max().y;
}

}  // namespace

// No two HUD widgets meet, and all lie inside the screen, at 4:3, 16:9, 19.5:9
// and 21:9, 720 and 1080 pixels high, with the touch buttons and without.
TEST(RaceScene, NoTwoHudWidgetsOverlapOnAnyScreenShape) {
    for (const char* touchButtons : {"on", "off"}) {
        Scene s(shippedContent(), 4);  // two laps: the lap counter shows
        // Set before the first frame runs, so the whole start is played with the chosen mode.
        prefs(s.engine).setString("nr.TouchButtons", touchButtons);
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        s.run(0.2);
        ASSERT_TRUE(nr::clickButton(s.engine, "ObjectiveDialog/StartTheGame"));
        for (int i = 0; i < 60 * 20 && !g->raceStarted(); ++i) s.engine.frame(1.f / 60.f);
        s.run(1.0);
        // These come and go during a race, so they are switched on by hand to have all of them on
        // the screen at once.
        for (const char* transient :
             {"Canvas/HUD/stuntObject", "Canvas/HUD/splitText", "Canvas/HUD/wrongWayObject"})
            s.engine.findByPath(transient)->setActive(true);
        // Both labels need a text, since hudRects skips empty ones. These give the layout
        // something of realistic width.
        s.engine.findByPath("Canvas/HUD/stuntObject")
            ->component<nr::Text>()
            ->setText("Back Flip x2");
        s.engine.findByPath("Canvas/HUD/splitText")->component<nr::Text>()->setText("-0.42");
        s.run(0.05);
        const glm::vec2 sizes[] = {{960, 720},  {1440, 1080}, {1280, 720}, {1920, 1080},
                                   {1560, 720}, {2340, 1080}, {1680, 720}, {2520, 1080}};
        for (glm::vec2 screen : sizes) {
            SCOPED_TRACE(std::string("touch buttons ") + touchButtons + " at " +
                         std::to_string(int(screen.x)) + "x" + std::to_string(int(screen.y)));
            const auto rects = hudRects(s.engine, screen);
            // Guards against a walk that finds almost nothing, which would pass all the checks
            // below.
            EXPECT_GE(rects.size(), 12u);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const nr::Rect& r = rects[i].second;
                EXPECT_TRUE(r.min.x >= 0.f && r.min.y >= 0.f && r.max().x <= screen.x &&
                            r.max().y <= screen.y)
                    << rects[i].first << " leaves the screen";
                // Starting at i + 1 compares each pair once and never a widget with itself.
                for (std::size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(overlap(r, rects[j].second))
                        << rects[i].first << " overlaps " << rects[j].first;
            }
        }
        const bool on = std::string(touchButtons) == "on";
        // The touch buttons and the key hints take turns: exactly one of them is visible in each
        // mode.
        EXPECT_EQ(s.engine.findByPath("Canvas/HUD/gp_2/ControlButtons")->activeInHierarchy(), on);
        EXPECT_EQ(s.engine.findByPath("Canvas/HUD/keyHints")->activeInHierarchy(), !on);
        EXPECT_EQ(s.engine.findByPath("Canvas/HUD/lapText")->component<nr::Text>()->text(),
                  "LAP 1/2");
    }
}

// The boost tint lies under every HUD widget: it colours the race's picture,
// never the interface drawn over it.
TEST(RaceScene, TheBoostTintDrawsUnderTheWholeInterface) {
    Scene s(shippedContent());
    nr::Object* tint = s.engine.findByPath("Canvas/HUD/boostEffect");
    ASSERT_NE(tint, nullptr);
    tint->setActive(true);
    std::vector<std::string> order;
    // The list runs from the first object drawn to the last, so whatever stands before the tint
    // lies beneath it.
    nr::forEachInDrawOrder(s.engine,
                           [&](nr::Object& o, nr::Canvas&) { order.push_back(o.path()); });
    const auto at = std::find(order.begin(), order.end(), "Canvas/HUD/boostEffect");
    ASSERT_NE(at, order.end());
    // The test asks whether "Canvas/HUD" begins with the path found. "Canvas" and "Canvas/HUD"
    // pass, as the tint's own parents, while a path such as "Canvas/HUD/lapText" is longer and
    // fails.
    for (auto it = order.begin(); it != at; ++it)
        EXPECT_TRUE(std::string("Canvas/HUD").rfind(*it, 0) == 0) << *it << " draws under the tint";
}

// With nr.TouchButtons "auto" (the default) the touch buttons come with the
// first touch and the key hints go; "off" keeps them hidden whatever is touched.
TEST(RaceScene, TouchButtonsComeWithTheFirstTouchUnlessTurnedOff) {
    for (const char* mode : {"auto", "off"}) {
        SCOPED_TRACE(mode);
        Scene s(shippedContent());
        // In the "auto" round nothing is stored, so that round also checks what the default is.
        if (std::string(mode) == "off") prefs(s.engine).setString("nr.TouchButtons", "off");
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        s.run(0.2);
        ASSERT_TRUE(nr::clickButton(s.engine, "ObjectiveDialog/StartTheGame"));
        for (int i = 0; i < 60 * 20 && !g->raceStarted(); ++i) s.engine.frame(1.f / 60.f);
        s.run(0.5);
        nr::Object* buttons = s.engine.findByPath("Canvas/HUD/gp_2/ControlButtons");
        nr::Object* hints = s.engine.findByPath("Canvas/HUD/keyHints");
        // Before a touch both modes look the same, so the checks further down can only differ
        // because of the touch.
        EXPECT_FALSE(buttons->activeInHierarchy());
        EXPECT_TRUE(hints->activeInHierarchy());
        // Six frames run between the finger going down and coming up, so the press is seen as a
        // state of its own and not lost within one frame.
        s.engine.system<nr::Input>()->push(
            nr::TouchEvent{0, {100.f, 100.f}, nr::TouchAction::Down});
        s.run(0.1);
        s.engine.system<nr::Input>()->push(nr::TouchEvent{0, {100.f, 100.f}, nr::TouchAction::Up});
        s.run(0.1);
        const bool on = std::string(mode) == "auto";
        // The finger has been lifted by now, so the buttons must stay after the touch that brought
        // them.
        EXPECT_EQ(buttons->activeInHierarchy(), on);
        EXPECT_EQ(hints->activeInHierarchy(), !on);
        EXPECT_EQ(s.engine.findByPath("Canvas/HUD/gp_3/Boost")->activeInHierarchy(), on);
    }
}

namespace {

// overlap() is above, with the HUD's rectangles.
bool inside(const nr::Rect& in, const nr::Rect& frame) {
    // Shared edges count as inside, so a part may lie flush with the frame.
    return in.min.x >= frame.min.x && in.min.y >= frame.min.y && in.max().x <= frame.max().x &&
           in.max().y <= frame.max().y;
}

}  // namespace

// The complete dialog at 16:9 and 4:3: three star slots clear of the heading
// and of the results list, the coins between them, RATE US inside the frame.
TEST(RaceScene, CompleteDialogKeepsItsPartsApartAndInsideTheFrame) {
    Scene s(shippedContent());
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    // The position counts from 0, so 1 is second place, as the heading checked at the end shows.
    // It is set before the dialog opens, which is when the result is shown.
    g->playerPosition = 1;
    g->level_complete_dailoug();
    s.run(1.5);  // the drop-in tween is over
    for (glm::vec2 screen :
         {glm::vec2(1280.f, 720.f), glm::vec2(1920.f, 1080.f), glm::vec2(1024.f, 768.f)}) {
        SCOPED_TRACE(std::to_string(int(screen.x)) + "x" + std::to_string(int(screen.y)));
        // A missing object is reported and gives an empty rectangle, so the remaining parts are
        // still measured. It uses EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        auto rect = [&](const std::string& path) {
            nr::Object* o = s.engine.findByPath("Canvas/level_complete/" + path);
            EXPECT_NE(o, nullptr) << path;
            return o ? nr::screenRect(*o, screen).value_or(nr::Rect{}) : nr::Rect{};
        };
        const nr::Rect frame = rect("Panel");
        nr::Rect rows = rect("Standings/Row_1");
        const nr::Rect last = rect("Standings/Row_8");
        // Stretches the first row's rectangle to the far corner of the eighth, so the whole list
        // counts as one part. With a first row starting at 100 and a last row ending at 340, the
        // height becomes 240.
        rows.size = last.max() - rows.min;
        const nr::Rect parts[] = {rect("raceCompleteHeadingText"),
                                  rect("StarSlot_1"),
                                  rect("StarSlot_3"),
                                  rect("coinsEarnedText"),
                                  rect("coinBalanceText"),
                                  rows,
                                  rect("home"),
                                  rect("ShowRateUs")};
        for (const nr::Rect& p : parts) EXPECT_TRUE(inside(p, frame));
        // The index numbers in a failure message refer to the order of the array above.
        for (std::size_t i = 0; i < std::size(parts); ++i)
            for (std::size_t j = i + 1; j < std::size(parts); ++j)
                EXPECT_FALSE(overlap(parts[i], parts[j])) << i << " " << j;
        // The earned stars sit in their slots.
        EXPECT_EQ(rect("Star_2").min, rect("StarSlot_2").min);
    }
    EXPECT_EQ(s.engine.findByPath("Canvas/level_complete/raceCompleteHeadingText")
                  ->component<nr::Text>()
                  ->text(),
              "2ND PLACE");
}

// Level 11 lines up eight cars: no name twice on its board.
TEST(RaceScene, OpponentNamesDoNotRepeatOnABoard) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        Scene s(shippedContent(), 10);
        // Seeded after the scene has loaded and before its first frame, so the seed governs the
        // random draws made while run() steps the game.
        s.engine.random().reseed(seed);
        s.run(1.5);
        std::vector<std::string> names;
        for (Racer* r : s.engine.findAll<Racer>())
            if (!r->isPlayer) names.push_back(r->Name);
        // Eight cars less the player's. A shorter list would make repeated names less likely to
        // show.
        ASSERT_EQ(names.size(), 7u);
        // adjacent_find sees only neighbours, so sorting first brings equal names together.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "seed " << seed;
    }
}
