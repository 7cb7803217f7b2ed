// Tween costs: one frame's advance of many running tweens, and making and
// finishing short tweens the way interface panels do.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/engine.h"
#include "platform/services/tween_system.h"

namespace {

// Advancing N running float tweens by one frame.
void BM_TweenFrame(benchmark::State& state) {
    nr::Engine engine;
    auto& tweens = engine.addSystem<nr::TweenSystem>(engine);
    const int n = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<std::size_t>(n), 0.f);
    for (float& v : values) tweens.to(&v, 1.f, 1e9f);  // never ends during the run
    for (auto _ : state) tweens.onTweens();
    benchmark::DoNotOptimize(values.data());
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TweenFrame)->Arg(100)->Arg(1000)->Arg(10000);

// A panel entrance: three tweens made, run to their end over 30 frames.
void BM_PanelEntrance(benchmark::State& state) {
    nr::Engine engine;
    auto& tweens = engine.addSystem<nr::TweenSystem>(engine);
    nr::Object* panel = engine.createObject("panel");
    glm::vec4 color(1.f);
    for (auto _ : state) {
        tweens.localMoveTo(panel, {0, 0, 0}, 0.5f).from(glm::vec3(0, -500, 0));
        tweens.scaleTo(panel, 1.f, 0.5f).from(glm::vec3(2.f));
        tweens.alphaTo([&] { return color; }, [&](glm::vec4 c) { color = c; }, 1.f, 0.5f).from(0.f);
        for (int f = 0; f < 30; ++f) engine.frame(1.f / 60.f);
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PanelEntrance);

}  // namespace

BENCHMARK_MAIN();
