// `nitrorun replay FILE`: plays a recording made with --record back,
// headless, with the options and the saved progress it started from (read
// from its '#' header), and no autopilot: every input comes from the file.
// The run repeats the recorded one to the bit (compare the traces).
#pragma once

#include <iosfwd>
#include <string>

#include "app/cli.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct ReplayOptions {
    std::string path;         // the recording
    std::string gameDataDir;  // --game-data DIR
};

CLI::App* addReplayCommand(CLI::App& app, ReplayOptions& options);
// g's --trace, --record and --quiet apply; seed, fps, memory and the rest
// come from the recording.
// A `race` run fed from a recording (race_command.cpp): o as the header says,
// no autopilot, saved progress as it was when the recording began.
struct RaceOptions;
int runRaceReplay(const GlobalOptions& g, const RaceOptions& o, const std::string& programPath,
                  const std::string& scriptPath, std::ostream& out, std::ostream& err);

int runReplay(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath, std::ostream& out,
              std::ostream& err);

}  // namespace nitro::app
