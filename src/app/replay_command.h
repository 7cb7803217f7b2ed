// `nitrorun replay FILE`: plays a recording made with --record back,
// headless, with the options and the saved progress it started from (read
// from its '#' header), and no autopilot: every input comes from the file.
// The run repeats the recorded one to the bit (compare the traces).
//
// What a replay came to (its outcome: each race's place, time, stars and
// coins, and the saved-progress keys it wrote) can be written with
// --outcome FILE or checked against a stored one with --expect FILE; the
// replay regressions in tests/replays keep one beside every recording.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/race_command.h"

namespace CLI {
class App;
}

namespace nitro::app {

class GameSession;

struct ReplayOptions {
    std::string path;         // the recording
    std::string gameDataDir;  // --game-data DIR
    std::string outcomePath;  // --outcome FILE: write what the replay came to
    std::string expectPath;   // --expect FILE: compare it with a stored outcome
    // --video FILE: make the replay into a video instead (video_export.h),
    // --size of the global options, and these:
    std::string videoPath;
    int videoFps = 30;             // --fps 30|60
    std::string camera = "chase";  // --camera chase|cinematic|top|orbit
    std::optional<double> fromS;   // --from SECONDS
    std::optional<double> toS;     // --to SECONDS
    bool noSound = false;          // --no-sound
    bool progressLines = false;    // progress for a parent process, one line a picture
};

// One race of a run, as its results showed it.
struct RaceOutcome {
    int level = 0;           // 1-based
    bool completed = false;  // false: the race was failed
    int place = 0;           // 1-based
    float timeS = 0.f;       // the player's race time
    int stars = 0;
    int coins = 0;  // paid by this race
};

// What a run came to.
struct RunOutcome {
    int fps = 60;  // times are rounded to this frame rate
    int exitCode = 0;
    std::vector<RaceOutcome> races;  // in the order they ended
    // The last value written to each saved-progress key (null: deleted).
    nlohmann::json keys = nlohmann::json::object();
};

// Collects the saved-progress writes of the session into outcome (through
// the session's trace, which it turns on).
void watchOutcome(GameSession& session, RunOutcome& outcome);

// The outcome as stored: {"exit", "results", "levels", "places", "times",
// "stars", "coins", "keys"}; times in seconds, rounded to the frame.
nlohmann::json outcomeJson(const RunOutcome& outcome);
// The stored text: one field a line, each key of "keys" on its own line,
// so a change reads well in a diff.
std::string outcomeText(const nlohmann::json& outcome);
// What differs, one line each, e.g. "places[0]: expected 1, got 2" or
// "keys.GameScore: expected 400, got nothing"; empty when they agree.
std::vector<std::string> outcomeDifferences(const nlohmann::json& expected,
                                            const nlohmann::json& got);

CLI::App* addReplayCommand(CLI::App& app, ReplayOptions& options);

struct RecordingHeader;

// What a recording's header says its run was, read and checked in one place
// for `replay`, the viewer and the video export.
struct RecordedRun {
    GlobalOptions g;    // as given, headless, with the header's seed, fps, memory and ads
    bool play = false;  // a play session (else one race)
    RaceOptions race;   // a race recording's level, car, autopilot, then, time limit
    int races = 1;      // a play recording's race count
    double playMaxSeconds = 900.0;  // a play recording's time limit a race
};
// False, with why ("FILE: what is wrong", for "nitrorun: " to lead), when the
// header is not of a race or play recording or holds a value the command
// line would refuse (a header edited by hand gets no more than it).
bool readRecordedRun(const RecordingHeader& header, const std::string& path,
                     const GlobalOptions& given, RecordedRun& out, std::string& why);

// A `race` run fed from a recording (race_command.cpp): o as the header says,
// no autopilot, saved progress as it was when the recording began. outcome,
// when given, receives the race's result and the keys written.
struct RaceOptions;
int runRaceReplay(const GlobalOptions& g, const RaceOptions& o, const std::string& programPath,
                  const std::string& scriptPath, std::ostream& out, std::ostream& err,
                  RunOutcome* outcome = nullptr);

// g's --trace, --record and --quiet apply; seed, fps, memory and the rest
// come from the recording.
int runReplay(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath,
              std::ostream& out, std::ostream& err);

}  // namespace nitro::app
