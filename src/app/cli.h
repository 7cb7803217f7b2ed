// The command line: options shared by every command, the commands, and the
// entry point that main() calls (kept apart from main so tests can run it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"

namespace nitro::app {

class SessionDriver;

// Options every command takes.
struct GlobalOptions {
    std::string dataDir;  // --data-dir; empty: $XDG_DATA_HOME/nitrorun or ~/.local/share/nitrorun
    std::uint64_t seed = 1;       // --seed
    bool headless = false;        // --headless
    std::optional<int> memoryMb;  // --memory-mb, stands in for the device memory
    int fps = 60;                 // --fps, frame rate of headless runs
    std::string tracePath;        // --trace FILE
    std::string recordPath;       // --record FILE
    std::string screenshotPath;   // --screenshot FILE
    double screenshotAt = 0.0;    // --at SECONDS
    bool noAds = false;           // --no-ads
    bool noAnalytics = false;     // --no-analytics
    bool quiet = false;           // --quiet: results, warnings and errors only on the console
    bool verbose = false;         // -v, --verbose: the log's info lines on the console too
    int width = 1280;             // --size WxH: the window's (or offscreen picture's) size
    int height = 720;
    bool terminal = false;  // not an option: the output is a terminal (progress lines in place)
    // Not an option: what drives the run's frames instead of the clock or the
    // headless loop (the replay viewer, game_session.h); null for every command run.
    SessionDriver* driver = nullptr;
};

// What the log shows on the console for these options.
inline nr::logging::Console consoleLevel(const GlobalOptions& g) {
    return g.verbose ? nr::logging::Console::Verbose
           : g.quiet ? nr::logging::Console::Quiet
                     : nr::logging::Console::Normal;
}

// Runs the program as `nitrorun ARGS...`; returns the exit code
// (0 done, 1 the game failed, 2 bad usage or bad input data).
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The device memory in megabytes as the machine reports it.
int machineMemoryMb();

}  // namespace nitro::app
