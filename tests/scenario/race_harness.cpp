/*
 * Runs the game inside the test process, either as a whole command or as a race scene that a test
 * steps by hand. A command gets its arguments as a vector, and its exit code and both output
 * streams come back as one result. The scene harness loads the content, builds a headless engine
 * around it and collects the trace events in memory, where tests pick them by name. Engine,
 * logging and save store share that one trace, so it has to be unhooked before the harness goes
 * away. Game objects are looked up afresh on each call, since they come and go with the scene.
 */
#include "race_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/cli.h"

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/render_model.h"
#include "platform/ui/interaction.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/race_scene.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/touch_input.h"

namespace nitro::test {

CommandRun nitrorun(std::vector<std::string> args) {
    args.insert(args.begin(), "nitrorun");
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, which must not change from here until the run has
    // returned.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    CommandRun r;
    r.code = nitro::app::run(int(argv.size()), argv.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

RaceHarness::RaceHarness(HarnessOptions o) {
    nr::logging::setConsoleQuiet(true);
    const std::string dir = std::string(NR_SOURCE_DIR) + "/data";
    scenes::DataProblems problems;
    auto content = scenes::loadGameContent(dir, problems);
    if (!content) ADD_FAILURE() << problems.text();
    // The named files replace the career's levels, so a level's index is its position in this
    // list.
    if (!o.levelFiles.empty()) {
        content->levels.clear();
        for (const std::string& name : o.levelFiles) {
            auto L = scenes::loadLevelFile(dir + "/levels/" + name + ".json", name + ".json", 0,
                                           problems);
            if (!L) ADD_FAILURE() << problems.text();
            content->levels.push_back(std::move(*L));
        }
    }
    // The last chance to change the content: after this it is shared as const.
    if (o.editContent) o.editContent(*content);
    content_ = std::make_shared<const scenes::GameContent>(std::move(*content));

    engine_ = std::make_unique<nr::Engine>(o.seed);
    engine_->setHeadless(true);
    engine_->setMemoryMb(o.memoryMb);
    if (o.drawsScene) engine_->addSystem<nr::SceneDrawer>();
    trace_.setClock([this] {
        return std::pair{engine_->time().realtimeSinceStartup(), engine_->time().frameCount()};
    });
    trace_.setListener([this](const nlohmann::json& e) { events_.push_back(e); });
    engine_->setTrace(&trace_);
    nr::logging::setTrace(&trace_);
    nitro::addGameServices(*engine_);
    // The store exists only once the game services are added, so its trace is hooked up here and
    // not with the other two.
    nr::SaveStore& store = nitro::prefs(*engine_);
    store.setTrace(&trace_);
    nr::Input& input = engine_->addSystem<nr::Input>(engine_->time());
    input.setClickAction([this](std::string_view path) { return nr::clickButton(*engine_, path); });
    if (o.autopilot) autopilot_ = &engine_->addSystem<app::Autopilot>(*engine_, o.autopilotConfig);
    if (o.addSystems) o.addSystems(*engine_);
    scenes::RaceSystemsConfig rc;
    rc.analyticsFile = false;
    scenes::addRaceSystems(*engine_, content_->game, rc);
    // Has to run before the scene is loaded, so that the race starts from the progress set here.
    if (o.prepare) o.prepare(store);
    scenes::registerRaceScene(*engine_, content_);
    // Scene 1 is just a single object, so a race that leaves for the menu has something to load.
    engine_->registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
    engine_->loadSceneNow(scenes::kRaceSceneIndex);
}

RaceHarness::~RaceHarness() {
    // Logging is global and outlives the harness, so it would keep a pointer to a destroyed trace.
    // The store is reached through the engine, which is why the engine is released last.
    nr::logging::setTrace(nullptr);
    prefs().setTrace(nullptr);
    engine_->setTrace(nullptr);
    engine_.reset();
}

nr::SaveStore& RaceHarness::prefs() {
    return nitro::prefs(*engine_);
}

std::vector<nlohmann::json> RaceHarness::events(const std::string& ev) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
        if (e.value("ev", "") == ev) out.push_back(e);
    return out;
}

// Needs a loaded race scene, as the handle is dereferenced unchecked. runToRaceStart tests it
// first.
GamePlayScript_Handler& RaceHarness::gph() const {
    return *GamePlayScript_Handler::gph;
}
RaceManager* RaceHarness::race() const {
    return RaceManager::instance.get();
}

nr::Object* RaceHarness::playerCar() const {
    VehicleMenu* vm = VehicleMenu::VM.get();
    return vm ? vm->newVehicle.get() : nullptr;
}

Racer* RaceHarness::playerRacer() const {
    nr::Object* car = playerCar();
    return car ? car->component<Racer>() : nullptr;
}

Motor* RaceHarness::playerMotor() const {
    nr::Object* car = playerCar();
    return car ? car->componentInChildren<Motor>(true) : nullptr;
}

nr::TouchInput* RaceHarness::touch() const {
    return engine_->findFirst<nr::TouchInput>(true);
}

void RaceHarness::frame() {
    engine_->frame(1.f / 60.f);
}

double RaceHarness::realTime() const {
    return engine_->time().realtimeSinceStartup();
}

void RaceHarness::run(double seconds) {
    // The small slack keeps rounding in the summed clock from adding one more frame at the end.
    const double end = realTime() + seconds;
    while (realTime() < end - 1e-9) frame();
}

// The condition is tested before each frame and once more after the last, so one that already
// holds runs no frame, and a limit of 0 tests it just once.
bool RaceHarness::runUntil(const std::function<bool()>& pred, double maxSeconds) {
    const double end = realTime() + maxSeconds;
    while (!pred()) {
        if (realTime() >= end) return false;
        frame();
    }
    return true;
}

bool RaceHarness::runToRaceStart(double maxSeconds) {
    return runUntil([this] { return GamePlayScript_Handler::gph && gph().raceStarted(); },
                    maxSeconds);
}

bool RaceHarness::dialogOpen(const nr::Handle<nr::Object>& d) const {
    return d && d->activeInHierarchy();
}

}  // namespace nitro::test
