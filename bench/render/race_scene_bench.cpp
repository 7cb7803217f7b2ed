// The game's own race scene drawn offscreen: level 12 (eight cars), 1280x720,
// quality 4 (and 3, 2, 1), the autopilot driving and the race camera following, the HUD
// drawn over it. Reported per frame (engine frame with the 3D renderer and
// the interface, then present), median and 90th percentile in milliseconds:
// frame_* as the game runs (present to present, one frame drawn while the
// next is made), serial_* with the GPU finished inside each frame; and the
// process's peak resident memory. Also the time from the start of the program
// to the first menu frame on screen, and the time to build each level's world.
//
//   bench_race_scene --benchmark_counters_tabular=true
//   LP_NUM_THREADS=2 bench_race_scene
//   NR_BENCH_LEVEL=11 bench_race_scene   (another career level: a night one, a desert one)
#include <benchmark/benchmark.h>
#include <time.h>

#include <epoxy/gl.h>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/autopilot.h"
#include "app/game_session.h"
#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "look/sprites.h"
#include "look/world_look.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/interaction.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/game_data.h"
#include "scenes/level_track.h"
#include "scenes/menu_scene.h"
#include "scenes/race_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kProgramStart = Clock::now();

std::shared_ptr<const nitro::scenes::GameContent> content() {
    nitro::scenes::DataProblems p;
    auto c = nitro::scenes::loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    if (!c) return nullptr;
    return std::make_shared<const nitro::scenes::GameContent>(std::move(*c));
}

struct Screen {
    explicit Screen(nr::Engine& e) {
        nr::WindowConfig wc;
        wc.videoDriver = "offscreen";
        wc.vsync = false;
        window = nr::Window::open(e, wc);
        if (!window) return;
        win = &e.adoptSystem(std::move(window));
        renderer = &e.addSystem<nr::Renderer>(e, *win);
        ui = &e.addSystem<nr::UiRenderer>(e, win->sdlWindow());
        nitro::look::registerGameSprites(ui->sprites());
    }
    bool ok() const { return win && renderer && renderer->ready(); }
    std::unique_ptr<nr::Window> window;
    nr::Window* win = nullptr;
    nr::Renderer* renderer = nullptr;
    nr::UiRenderer* ui = nullptr;
};

// This thread's CPU time: the game's own work and the driver's share done on
// the calling thread (vertex work, binning), not the rasteriser's threads.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The whole process's CPU time, the rasteriser's threads included: the work
// a frame costs, which other programs on a busy machine do not inflate the
// way they do the wall time.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// This thread's time on a CPU and waiting for one (ready but not running,
// other programs had the cores), from the scheduler, milliseconds. What is
// neither, of a stretch of wall time, the thread spent blocked: waiting for
// the rasteriser, whatever the machine's load.
struct SchedTimes {
    double runMs = 0.0, readyMs = 0.0;
};
SchedTimes threadSchedTimes() {
    SchedTimes t;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long run = 0, ready = 0;
        if (std::fscanf(f, "%llu %llu", &run, &ready) == 2) {
            t.runMs = double(run) * 1e-6;
            t.readyMs = double(ready) * 1e-6;
        }
        std::fclose(f);
    }
    return t;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Start to the first menu frame: the systems a window run has, the menu
// scene built, one frame drawn and swapped (the boot's splash is skipped: it
// waits for its own clock).
void BM_StartToFirstMenuFrame(benchmark::State& state) {
    nr::logging::setConsoleQuiet(true);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto c = content();
        nr::Engine engine(7);
        engine.setHeadless(false);
        nitro::addGameServices(engine);
        engine.addSystem<nr::Input>(engine.time());
        Screen screen(engine);
        if (!screen.ok()) return state.SkipWithError("no offscreen drawing here");
        nitro::scenes::registerMenuScene(engine, c);
        engine.loadSceneNow(1);
        engine.frame(1.f / 60.f);
        glFinish();
        screen.win->present();
        state.counters["first_menu_frame_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.counters["since_program_start_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - kProgramStart).count();
    }
}
BENCHMARK(BM_StartToFirstMenuFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RaceSceneFrame(benchmark::State& state) {
    nr::logging::setConsoleQuiet(true);
    auto c = content();
    if (!c) return state.SkipWithError("no game data");
    nr::Engine engine(7);
    engine.setHeadless(false);
    nitro::addGameServices(engine);
    auto& input = engine.addSystem<nr::Input>(engine.time());
    // Clicks press the interface's buttons, as in a game run (the autopilot
    // starts the race with one).
    input.setClickAction(
        [&engine](std::string_view path) { return nr::clickButton(engine, path); });
    Screen screen(engine);
    if (!screen.ok()) return state.SkipWithError("no offscreen drawing here");
    const int quality = int(state.range(0));  // the menu's 1..4
    nitro::scenes::LevelLook::buildWorlds =
        state.range(1) != 0;  // 0: the bare track, for comparison
    nitro::prefs(engine).setInt("QualitySettings", quality);
    // NR_BENCH_LEVEL=N races career level N (1-based) instead of the last.
    int level = int(c->levels.size());
    if (const char* v = std::getenv("NR_BENCH_LEVEL")) level = std::clamp(std::atoi(v), 1, level);
    nitro::prefs(engine).setInt("CurrentLevelNumber", level - 1);
    nitro::app::AutopilotConfig ac;
    engine.addSystem<nitro::app::Autopilot>(engine, ac);
    nitro::scenes::registerRaceScene(engine, c);
    engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
    engine.loadSceneNow(nitro::scenes::kRaceSceneIndex);
    // Into the race: the autopilot starts it; a few seconds in, the field is spread.
    for (int i = 0; i < 60 * 8; ++i) {
        engine.frame(1.f / 60.f);
        screen.win->present();
    }
    // Two figures. frame: the game's own loop, frame after frame, each
    // presented once the one before it is drawn (the window's offscreen
    // present), so the rasteriser's threads draw one frame while the next is
    // made; timed from present to present. serial: the same with the GPU
    // finished inside every frame, so nothing overlaps. They take turns in
    // runs of 50 frames, so both see the same stretch of the race; the first
    // two frames of a run are left out (the change). With the frame figure
    // also: main_cpu, this thread's CPU time in the engine frame, and
    // main_wall, the engine frame's wall time (the difference is waiting
    // for the rasteriser inside the frame, and for the cores other programs
    // had); main_blocked, the part of main_wall the thread was neither on a
    // core nor waiting for one: its waits for the rasteriser, which the
    // machine's load does not sway. all_cpu: the process's CPU time
    // per frame, all threads (over the frame runs, present to present).
    std::vector<double> frame, serial, cpu, wallIn, allCpu, blocked;
    double tris = 0.0, shadowTris = 0.0, draws = 0.0, switches = 0.0, particles = 0.0;
    double ahead = 0.0, shadowPasses = 0.0;
    int sampled = 0;
    int n = 0;
    auto last = Clock::now();
    double lastAll = processCpuMs();
    for (auto _ : state) {
        const bool finish = (n / 50) % 2 == 1, counted = n % 50 >= 2;
        ++n;
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        const SchedTimes s0 = threadSchedTimes();
        engine.frame(1.f / 60.f);
        if (!finish && counted) {
            cpu.push_back(threadCpuMs() - c0);
            const double wall =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            wallIn.push_back(wall);
            const SchedTimes s1 = threadSchedTimes();
            blocked.push_back(
                std::max(0.0, wall - (s1.runMs - s0.runMs) - (s1.readyMs - s0.readyMs)));
        }
        if (finish) glFinish();
        screen.win->present();
        const auto t1 = Clock::now();
        const double all = processCpuMs();
        if (counted)
            (finish ? serial : frame)
                .push_back(
                    std::chrono::duration<double, std::milli>(t1 - (finish ? t0 : last)).count());
        if (counted && !finish) {
            allCpu.push_back(all - lastAll);
            tris += double(screen.renderer->stats().triangles);
            shadowTris += double(screen.renderer->stats().shadowTriangles);
            draws += double(screen.renderer->stats().drawCalls);
            switches += double(screen.renderer->stats().programChanges);
            particles += double(screen.renderer->stats().particles);
            ahead += screen.renderer->stats().shadowAhead ? 1.0 : 0.0;
            shadowPasses += double(screen.renderer->stats().shadowPasses);
            ++sampled;
        }
        last = t1;
        lastAll = all;
    }
    auto put = [&state](std::vector<double>& ms, const std::string& name) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        state.counters[name + "_median_ms"] = ms[ms.size() / 2];
        state.counters[name + "_p90_ms"] = ms[ms.size() * 9 / 10];
    };
    put(frame, "frame");
    put(cpu, "main_cpu");
    put(wallIn, "main_wall");
    put(blocked, "main_blocked");
    put(serial, "serial");
    put(allCpu, "all_cpu");
    if (sampled > 0) {
        state.counters["triangles"] = tris / sampled;
        state.counters["shadow_tris"] = shadowTris / sampled;
        state.counters["draw_calls"] = draws / sampled;
        state.counters["program_changes"] = switches / sampled;
        state.counters["particles"] = particles / sampled;
        // The share of frames that sampled a shadow map drawn the frame
        // before (the rest drew their own and waited for it).
        state.counters["shadow_ahead"] = ahead / sampled;
        state.counters["shadow_passes"] = shadowPasses / sampled;
    }
    state.counters["scene_px"] = double(screen.renderer->stats().sceneSize.x);
    state.counters["filtered"] = screen.renderer->stats().filtered ? 1.0 : 0.0;
    state.counters["meshes"] = screen.renderer->stats().meshesDrawn;
    state.counters["cars"] = double(nitro::GamePlayScript_Handler::gph ? 8 : 0);
    state.counters["peak_rss_mb"] = double(peakRssKb()) / 1024.0;
}
// Args: quality 1..4, and whether the world around the track is built.
BENCHMARK(BM_RaceSceneFrame)
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({3, 1})
    ->Args({2, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// Building each career level's world (terrain, scenery, markings) from
// nothing, at the highest quality: the median and the slowest level.
void BM_BuildLevelWorlds(benchmark::State& state) {
    auto c = content();
    if (!c) return state.SkipWithError("no game data");
    std::vector<double> ms;
    for (auto _ : state) {
        for (const nitro::scenes::LevelData& L : c->levels) {
            nitro::look::clearWorldCache();
            const auto t0 = Clock::now();
            auto v = nitro::look::worldVisuals(nitro::scenes::worldRequest(L, 3));
            benchmark::DoNotOptimize(v);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["level_median_ms"] = ms[ms.size() / 2];
    state.counters["level_max_ms"] = ms.back();
}
BENCHMARK(BM_BuildLevelWorlds)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
