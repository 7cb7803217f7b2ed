// The replay viewer's frame in an offscreen window: level 12 (eight cars),
// 1280x720, the recording in tests/replays played at 1x from 10 s on, each
// camera in turn. One window frame is one replay frame (engine frame with the
// 3D renderer), the viewer's screen (its engine frame with the interface)
// and the present; timed from present to present, median and 90th
// percentile in milliseconds. The same with the viewer's screen undrawn
// (screen_off) tells its own share; the plain race frame to compare with is
// bench_race_scene's. With sound=1 the replay is heard as in a window: its
// own mixer fed every replay frame, and the window's mixer (the race's mixed
// in) mixed here, a frame's worth after each frame: the audio thread's work
// done on the main thread, so an upper bound.
//
//   bench_replay_viewer --benchmark_counters_tabular=true
//   LP_NUM_THREADS=2 bench_replay_viewer
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "app/game_session.h"
#include "app/replay_viewer.h"
#include "app/window_game.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/input/input_script.h"
#include "platform/ui_draw/ui_renderer.h"
#include "scenes/game_data.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const nitro::scenes::GameContent> content() {
    nitro::scenes::DataProblems p;
    auto c = nitro::scenes::loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    if (!c) return nullptr;
    return std::make_shared<const nitro::scenes::GameContent>(std::move(*c));
}

// This thread's CPU time: the game's own work and the driver's share done on
// the calling thread, not the rasteriser's threads; steadier than the wall
// clock on a busy machine.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void BM_ViewerFrame(benchmark::State& state) {
    nr::logging::setConsoleQuiet(true);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool screenOn = state.range(0) != 0;
    const bool sound = state.range(1) != 0;
    auto c = content();
    if (!c) return state.SkipWithError("no game data");
    // To 10 s, then 4 s of each camera on the player's car.
    const char* script =
        "2 key Right down\n3 key Right up\n"
        "250 key C down\n251 key C up\n490 key C down\n491 key C up\n"
        "730 key C down\n731 key C up\n";
    for (auto _ : state) {
        nitro::app::SessionSetup setup;
        setup.inMemorySave = true;
        setup.script = nr::InputScript::parse(script, "bench").events;
        nitro::app::GlobalOptions g;
        g.noAnalytics = true;
        std::ostringstream out, err;
        int code = 0;
        auto shell = nitro::app::GameSession::create(g, c, std::move(setup), err, &code);
        if (!shell) return state.SkipWithError("no session");
        shell->engine().setHeadless(false);
        nitro::app::ScreenOptions so;
        so.sound = false;
        so.forceOffscreen = true;
        auto screen = nitro::app::GameScreen::open(*shell, "", so, err, &code);
        if (!screen) return state.SkipWithError("no offscreen drawing here");
        screen->ui().clearNotices();
        nr::AudioDevice* device =
            sound ? &shell->engine().addSystem<nr::AudioDevice>(
                        shell->engine(), nr::AudioDeviceOptions{.openDevice = false})
                  : nullptr;
        std::vector<float> mixed(735 * 2);
        nitro::app::WatchOptions w;
        w.path = std::string(NR_SOURCE_DIR) + "/tests/replays/level12.rec";
        w.gameDataDir = std::string(NR_SOURCE_DIR) + "/data";
        w.clock = [] { return 1.0 / 60.0; };
        w.maxSeconds = 970.0 / 60.0;
        std::vector<double> frames, cpu;
        Clock::time_point last{};
        double lastCpu = 0.0;
        long n = 0;
        w.afterFrame = [&](nr::Engine&) {
            if (!screenOn && n == 0) screen->ui().drawing = false;
            if (device) device->mixer().mix(mixed.data(), 735);  // 1/60 s at 44.1 kHz
            const auto now = Clock::now();
            const double nowCpu = threadCpuMs();
            if (++n > 10) {
                frames.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                cpu.push_back(nowCpu - lastCpu);
            }
            last = now;
            lastCpu = nowCpu;
        };
        nitro::app::watchReplay(*shell, *screen, w, out, err);
        state.counters["median_ms"] = percentile(frames, 0.5);
        state.counters["p10_ms"] = percentile(frames, 0.1);
        state.counters["p90_ms"] = percentile(frames, 0.9);
        state.counters["main_cpu_median_ms"] = percentile(cpu, 0.5);
        state.counters["main_cpu_p90_ms"] = percentile(cpu, 0.9);
        state.counters["frames"] = double(frames.size());
    }
}
BENCHMARK(BM_ViewerFrame)
    ->ArgNames({"screen", "sound"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
