// `nitrorun race --level N`: races one level of the career from the game's
// data, headless, with the objective dialog, intro camera and countdown, live
// board and timer once a second, the finish and the results paid into saved
// progress. With --autopilot a computer driver plays the player's part.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "app/cli.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct RaceOptions {
    int level = 0;              // --level N, 1-based
    std::optional<int> car;     // --car K, 0-based car index; default: the stored "CurrentVehicle"
    bool autopilot = false;     // --autopilot
    float skill = 0.8f;         // --skill 0..1
    std::string jsonPath;       // --json FILE
    std::string injectPath;     // --inject FILE
    std::string gameDataDir;    // --game-data DIR; default: found beside the program
    std::string then = "stay";  // --then stay|next|home: the autopilot's button after the results
    double maxSeconds = 900.0;  // --max-seconds: real seconds of game before giving up
    bool keepReplays = false;   // --keep-replays: keep the race as a window run does (headless)
};

// Adds the `race` subcommand with its options.
CLI::App* addRaceCommand(CLI::App& app, RaceOptions& options);

// Runs it; returns the exit code (0 raced, 1 the race did not end, 2 bad usage or data).
int runRace(const GlobalOptions& g, const RaceOptions& o, const std::string& dataDir,
            const std::string& programPath, std::ostream& out, std::ostream& err);

}  // namespace nitro::app
