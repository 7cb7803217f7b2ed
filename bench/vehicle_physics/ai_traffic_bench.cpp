// Eight cars with computer drivers lapping the test oval, one core: how many
// simulated seconds run in one second of wall time (target: 200 or more).
//
//   nr_vehicle_physics_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "crowd_field.h"
#include "test_world.h"

namespace {

struct Traffic {
    explicit Traffic(float stepS) : world(stepS) {
        world.ground();
        oval = world.oval(30.f);
        for (int i = 0; i < 8; ++i) {
            // Two lanes on the right straight, one car length and a gap apart.
            const float x = oval.radiusM + (i % 2 == 0 ? -3.f : 3.f);
            nrtest::TestCar car = world.car({x, 0.f, -90.f + 9.f * float(i)});
            auto* ai = car.object->addComponent<nr::AIDriver>();
            ai->setFollowTarget(oval.path);
            ai->setSpeedFactor(0.8f + 0.05f * float(i));
            drivers.push_back(ai);
        }
        world.run(2.f);  // settled and under way
    }
    nrtest::TestWorld world;
    nrtest::Oval oval;
    std::vector<nr::AIDriver*> drivers;
};

void eightAiCars(benchmark::State& state) {
    const float step = float(state.range(0)) / 1000.f;
    Traffic traffic(step);
    const int stepsPerIteration = int(1.f / step);  // one simulated second
    double simulated = 0.0;
    for (auto _ : state) {
        traffic.world.step(stepsPerIteration);
        simulated += 1.0;
    }
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    double progress = 0.0;
    for (nr::AIDriver* d : traffic.drivers) progress += d->progressM();
    state.counters["mean_progress_m"] = progress / double(traffic.drivers.size());
}

// Scale: N cars on an oval stretched by a factor (1: 690 m, 4: 2.8 km), the
// normal 20 ms step. ms_per_s_car is wall milliseconds per simulated second
// per car; its ratio between 64 and 8 cars is the cost of crowding, between
// the long and the short oval the cost of track length (targets: at most 1.3
// and flat).
void crowdAndLength(benchmark::State& state) {
    const int cars = int(state.range(0));
    nrbench::Field field(cars, float(state.range(1)));
    double simulated = 0.0;
    for (auto _ : state) {
        field.world.step(50);  // one simulated second
        simulated += 1.0;
    }
    state.counters["cars"] = cars;
    state.counters["ms_per_s_car"] = benchmark::Counter(
        simulated * cars / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Physics step in milliseconds: 10 (race start-up) and 20 (the normal step).
BENCHMARK(eightAiCars)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// Every case runs the same simulated minute and a half from the start: the
// cost per car changes as a field spreads out and its cars stop touching, so
// a run as long as a time budget allows (some thousand seconds for 8 cars,
// a hundred for 64, more for a faster build) would compare different races.
BENCHMARK(crowdAndLength)
    ->Args({8, 1})
    ->Args({64, 1})
    ->Args({8, 4})
    ->Args({64, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(90)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
