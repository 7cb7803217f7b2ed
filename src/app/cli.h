// The command line: options shared by every command, the commands, and the
// entry point that main() calls (kept apart from main so tests can run it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nitro::app {

// Options every command takes.
struct GlobalOptions {
    std::string dataDir;        // --data-dir; empty: $XDG_DATA_HOME/nitrorun or ~/.local/share/nitrorun
    std::uint64_t seed = 1;     // --seed
    bool headless = false;      // --headless
    std::optional<int> memoryMb;  // --memory-mb, stands in for the device memory
    int fps = 60;               // --fps, frame rate of headless runs
    std::string tracePath;      // --trace FILE
    std::string recordPath;     // --record FILE
    std::string screenshotPath; // --screenshot FILE
    double screenshotAt = 0.0;  // --at SECONDS
    bool noAds = false;         // --no-ads
    bool noAnalytics = false;   // --no-analytics
    bool quiet = false;         // --quiet: warnings and errors only on the console
    int width = 1280;           // --size WxH: the window's (or offscreen picture's) size
    int height = 720;
};

// Runs the program as `nitrorun ARGS...`; returns the exit code
// (0 done, 1 the game failed, 2 bad usage or bad input data).
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The device memory in megabytes as the machine reports it.
int machineMemoryMb();

}  // namespace nitro::app
