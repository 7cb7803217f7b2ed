// A whole headless race with eight cars: the race scene built from the game's
// data, the autopilot in the player's seat, seven opponents, every game
// component running, from the objective dialog to the results. Reported: how
// many seconds of the race run in one second of wall time on one core
// (target: 200 or more), and the scene's build time. Then each career level
// once with its own opponents, for the same figures and for cars that never
// finish (stuck, overturned). Levels 11 and 12 (8 cars, 2.9 km) run three
// times as the career's target figures. Whole processes, start-up included:
// bench/whole_race.sh and bench/startup.sh.
//
//   race_scene_bench --benchmark_counters_tabular=true
//   race_scene_bench --benchmark_filter=EightCars   (the target figure alone)
#include <benchmark/benchmark.h>

#include "platform/ui/interaction.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/autopilot.h"
#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/race_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string dataDir() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

// The test oval with a full grid: the player and seven opponents.
std::shared_ptr<const nitro::scenes::GameContent> eightCars() {
    nitro::scenes::DataProblems p;
    auto c = nitro::scenes::loadGameContent(dataDir(), p);
    if (!c) throw std::runtime_error(p.text());
    std::ifstream in(dataDir() + "/levels/test_oval.json");
    std::stringstream s;
    s << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(s.str());
    j["playerSlot"] = 7;
    j["opponents"] = nlohmann::json::array();
    for (int k = 0; k < 7; ++k)
        j["opponents"].push_back({{"slot", k},
                                  {"initialSpeed", 0.8},
                                  {"minSpeed", 0.6},
                                  {"maxSpeed", 0.95},
                                  {"path", {{"laneM", k % 2 == 0 ? -2.5 : 2.5}, {"speedMs", 27}}}});
    auto L = nitro::scenes::parseLevel(j.dump(), "eight.json", 1, p);
    if (!L) throw std::runtime_error(p.text());
    c->levels = {std::move(*L)};
    return std::make_shared<const nitro::scenes::GameContent>(std::move(*c));
}

// The career's level N (1-based) alone, with its own opponents.
std::shared_ptr<const nitro::scenes::GameContent> careerLevel(int n) {
    nitro::scenes::DataProblems p;
    auto c = nitro::scenes::loadGameContent(dataDir(), p);
    if (!c) throw std::runtime_error(p.text());
    if (n < 1 || n > int(c->levels.size()))
        throw std::runtime_error("no level " + std::to_string(n));
    nitro::scenes::LevelData L = c->levels[std::size_t(n - 1)];
    c->levels = {std::move(L)};
    return std::make_shared<const nitro::scenes::GameContent>(std::move(*c));
}

void raceWhole(benchmark::State& state,
               const std::shared_ptr<const nitro::scenes::GameContent>& content) {
    nr::logging::setConsoleQuiet(true);
    double simulated = 0.0, racing = 0.0, build = 0.0;
    int races = 0;
    int stuck = 0;
    int cars = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        nr::Engine engine(11);
        engine.setHeadless(true);
        nitro::addGameServices(engine);
        auto& input = engine.addSystem<nr::Input>(engine.time());
        input.setClickAction(
            [&engine](std::string_view path) { return nr::clickButton(engine, path); });
        engine.addSystem<nitro::app::Autopilot>(engine, nitro::app::AutopilotConfig{});
        nitro::scenes::RaceSystemsConfig rc;
        rc.analyticsFile = false;
        nitro::scenes::addRaceSystems(engine, content->game, rc);
        nitro::scenes::registerRaceScene(engine, content);
        engine.loadSceneNow(nitro::scenes::kRaceSceneIndex);
        const auto t1 = Clock::now();
        // Until the complete dialog has opened and every car has finished, or
        // 30 s of real time after the dialog opened (a car left stuck on a
        // wall shows as "unfinished" instead of stopping the benchmark).
        auto dialogOpen = [&] {
            nitro::GamePlayScript_Handler* g = nitro::GamePlayScript_Handler::gph.get();
            return g && g->level_complete && g->level_complete->activeInHierarchy();
        };
        auto unfinished = [&] {
            int n = 0;
            if (nitro::RaceManager* race = nitro::RaceManager::instance.get())
                for (const auto& r : race->racers)
                    if (r && r->raceState != nitro::RaceState::Finished) ++n;
            return n;
        };
        int frames = 0, framesSinceDialog = 0;
        while (frames < 60 * 600 &&
               !(dialogOpen() && (unfinished() == 0 || framesSinceDialog >= 60 * 30))) {
            engine.frame(1.f / 60.f);
            ++frames;
            if (dialogOpen()) ++framesSinceDialog;
        }
        const auto t2 = Clock::now();
        const double wall = std::chrono::duration<double>(t2 - t0).count();
        state.SetIterationTime(wall);
        build += std::chrono::duration<double>(t1 - t0).count();
        racing += std::chrono::duration<double>(t2 - t1).count();
        simulated += engine.time().realtimeSinceStartup();
        stuck += unfinished();
        if (nitro::RaceManager* race = nitro::RaceManager::instance.get())
            cars = int(race->racers.size());
        ++races;
        if (!dialogOpen()) state.SkipWithError("the player's race did not end within 600 s");
    }
    state.counters["unfinished"] = static_cast<double>(stuck) / races;
    state.counters["race_s"] = simulated / races;
    state.counters["sim_per_wall"] = simulated / racing;
    state.counters["build_ms"] = 1000.0 * build / races;
    // Wall ms per simulated second per car (target: 0.6 or less on the career's 8-car levels).
    if (cars > 0 && simulated > 0.0)
        state.counters["ms_per_s_car"] = 1000.0 * racing / simulated / cars;
}

void BM_WholeRaceEightCars(benchmark::State& state) {
    raceWhole(state, eightCars());
}

void BM_CareerLevel(benchmark::State& state) {
    raceWhole(state, careerLevel(int(state.range(0))));
}

// The career's 8-car levels of 2.9 km, a loop (11) and a sprint (12): the
// target figures beside the oval's.
void BM_WholeRaceLevel(benchmark::State& state) {
    raceWhole(state, careerLevel(int(state.range(0))));
}

}  // namespace

BENCHMARK(BM_WholeRaceEightCars)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeRaceLevel)
    ->Arg(11)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CareerLevel)
    ->DenseRange(1, 12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
