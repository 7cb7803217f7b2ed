// Save-store costs: one committed write (target: at most 50 us median) and
// 1,000 reads (target: at most 2 ms). Run with --benchmark_repetitions=N
// --benchmark_report_aggregates_only=true to see medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/save/save_store.h"

namespace {

// A save file in a scratch folder that is removed afterwards.
struct ScratchStore {
    ScratchStore() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "nr-save-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        store = nr::SaveStore::open(dir);
    }
    ~ScratchStore() {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<nr::SaveStore> store;
};

// The game's write: a handful of keys rewritten (NOS bottles, coins, best time).
void BM_WriteInt(benchmark::State& state) {
    ScratchStore s;
    if (!s.store->persistent()) state.SkipWithError(s.store->problem().c_str());
    int v = 0;
    for (auto _ : state) {
        if (!s.store->setInt("GameScore", ++v)) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteInt)->Unit(benchmark::kMicrosecond);

void BM_WriteString(benchmark::State& state) {
    ScratchStore s;
    int v = 0;
    for (auto _ : state) {
        if (!s.store->setString("VehicleWheelsColor" + std::to_string(++v % 8),
                                "AAAAgD8AAIA/AACAPwAAgD8="))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteString)->Unit(benchmark::kMicrosecond);

// The first write of a key (a level's first best time, a new car bought).
void BM_WriteNewKey(benchmark::State& state) {
    ScratchStore s;
    int v = 0;
    for (auto _ : state) {
        if (!s.store->setFloat("BestTime" + std::to_string(++v), 61.5f))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteNewKey)->Unit(benchmark::kMicrosecond);

// 1,000 reads over a store holding a full career's keys.
void BM_Read1000(benchmark::State& state) {
    ScratchStore s;
    std::vector<std::string> keys;
    for (int i = 1; i <= 100; ++i) {
        keys.push_back("BestTime" + std::to_string(i));
        s.store->setFloat(keys.back(), 60.f + static_cast<float>(i));
        keys.push_back("LevelStar" + std::to_string(i));
        s.store->setInt(keys.back(), i % 4);
    }
    for (int i = 0; i < 20; ++i) {
        keys.push_back("BoughtVehicle" + std::to_string(i));
        s.store->setInt(keys.back(), 1);
    }
    for (auto _ : state) {
        float sum = 0.f;
        for (int i = 0; i < 1000; ++i) {
            const std::string& k = keys[static_cast<std::size_t>(i) % keys.size()];
            sum += s.store->getFloat(k, 599.f) + static_cast<float>(s.store->getInt(k));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Read1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    nr::logging::setConsoleQuiet(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
