// The headless frame driver: fixed frame time, simulated clocks, no window.
#pragma once

#include <functional>

#include "platform/core/engine.h"

namespace nitro::app {

struct HeadlessRun {
    int frames = 0;
    double realSeconds = 0.0;  // simulated real time
    bool quit = false;         // the game asked to quit
};

// Runs frames of 1/fps s until the game asks to quit, `done` returns true, or
// maxSeconds of simulated real time have passed. afterFrame runs after every
// frame (a screenshot taker). stepOf, when given, says the step of the frame
// about to run (by its number, given the fixed one): a replayed window run's.
HeadlessRun runHeadless(nr::Engine& engine, int fps, double maxSeconds,
                        const std::function<bool()>& done = {},
                        const std::function<void()>& afterFrame = {},
                        const std::function<float(std::int64_t frame, float fixed)>& stepOf = {});

}  // namespace nitro::app
