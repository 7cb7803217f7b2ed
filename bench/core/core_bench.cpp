// Engine core costs: frame hooks over many components, resuming many routines.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"

namespace {

class Ticker : public nr::Component {
  public:
    int n = 0;
    void update() override { ++n; }
    void lateUpdate() override { ++n; }
};

// One frame (no physics steps due) with 10,000 components on 1,000 objects.
void BM_FrameHooks10k(benchmark::State& state) {
    nr::Engine e;
    e.time().setFixedDeltaTime(1.f);  // keep physics steps out of the figure
    for (int i = 0; i < 1000; ++i) {
        nr::Object* o = e.createObject("o" + std::to_string(i));
        for (int k = 0; k < 10; ++k) o->addComponent<Ticker>();
    }
    e.frame(0.f);
    for (auto _ : state) e.frame(0.f);
    state.counters["components"] = 10000;
}
BENCHMARK(BM_FrameHooks10k)->Unit(benchmark::kMicrosecond);

nr::Routine sleeper(double seconds) {
    for (;;) co_await nr::waitSeconds(seconds);
}

// 100,000 routines waiting on scaled time; each frame resumes those due
// (all of them, every frame, with a wait shorter than a frame: the worst case).
void BM_Resume100kRoutines(benchmark::State& state) {
    nr::Engine e;
    e.time().setFixedDeltaTime(1.f);
    const double wait = state.range(0) ? 0.001 : 1000.0;
    nr::Object* o = e.createObject("host");
    auto* host = o->addComponent<Ticker>();
    for (int i = 0; i < 100000; ++i) host->startRoutine(sleeper(wait));
    e.frame(1.f / 60.f);
    for (auto _ : state) e.frame(1.f / 60.f);
    state.counters["routines"] = 100000;
    state.SetLabel(state.range(0) ? "all due each frame" : "none due");
}
BENCHMARK(BM_Resume100kRoutines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 100,000 routines with waits spread from 0.1 s to 2 s, as game routines are:
// each frame resumes the share that is due.
void BM_Resume100kMixedWaits(benchmark::State& state) {
    nr::Engine e;
    e.time().setFixedDeltaTime(1.f);
    nr::Object* o = e.createObject("host");
    auto* host = o->addComponent<Ticker>();
    for (int i = 0; i < 100000; ++i) host->startRoutine(sleeper(0.1 + 1.9 * (i % 1000) / 1000.0));
    for (int i = 0; i < 120; ++i) e.frame(1.f / 60.f);
    for (auto _ : state) e.frame(1.f / 60.f);
    state.counters["routines"] = 100000;
}
BENCHMARK(BM_Resume100kMixedWaits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
