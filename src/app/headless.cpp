#include "headless.h"

namespace nitro::app {

HeadlessRun runHeadless(nr::Engine& engine, int fps, double maxSeconds,
                        const std::function<bool()>& done, const std::function<void()>& afterFrame,
                        const std::function<float(std::int64_t, float)>& stepOf) {
    HeadlessRun r;
    const float dt = 1.f / static_cast<float>(fps > 0 ? fps : 60);
    const double start = engine.time().realtimeSinceStartup();
    while (!engine.quitRequested()) {
        if (done && done()) break;
        if (engine.time().realtimeSinceStartup() - start >= maxSeconds - 1e-9) break;
        engine.frame(stepOf ? stepOf(engine.time().frameCount() + 1, dt) : dt);
        ++r.frames;
        if (afterFrame) afterFrame();
    }
    r.quit = engine.quitRequested();
    r.realSeconds = engine.time().realtimeSinceStartup() - start;
    return r;
}

}  // namespace nitro::app
