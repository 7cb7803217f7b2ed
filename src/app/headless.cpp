#include "headless.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace nitro::app {

namespace {

// For the start-up benchmark (bench/startup.sh): with NITRORUN_FIRST_FRAME_CLOCK
// set, the moment the first simulated frame is done (the first to run a physics
// step, which is where the track's colliders are built) goes to stderr as the
// monotonic clock and the CPU time used so far. Only read and printed, never
// fed to the game, so a race stays what it is.
void reportFirstFrame() {
    if (!std::getenv("NITRORUN_FIRST_FRAME_CLOCK")) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::fprintf(stderr, "nitrorun: first frame done at monotonic %.6f s, CPU %.6f s\n",
                 double(now.tv_sec) + double(now.tv_nsec) * 1e-9, cpu);
}

}  // namespace

HeadlessRun runHeadless(nr::Engine& engine, int fps, double maxSeconds,
                        const std::function<bool()>& done, const std::function<void()>& afterFrame,
                        const std::function<float(std::int64_t, float)>& stepOf) {
    HeadlessRun r;
    const float dt = 1.f / static_cast<float>(fps > 0 ? fps : 60);
    const double start = engine.time().realtimeSinceStartup();
    bool simulated = false;
    while (!engine.quitRequested()) {
        if (done && done()) break;
        if (engine.time().realtimeSinceStartup() - start >= maxSeconds - 1e-9) break;
        engine.frame(stepOf ? stepOf(engine.time().frameCount() + 1, dt) : dt);
        ++r.frames;
        if (!simulated && engine.time().fixedTime() > 0.0) {
            simulated = true;
            reportFirstFrame();
        }
        if (afterFrame) afterFrame();
    }
    r.quit = engine.quitRequested();
    r.realSeconds = engine.time().realtimeSinceStartup() - start;
    return r;
}

}  // namespace nitro::app
