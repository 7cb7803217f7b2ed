// `nitrorun play`: the whole game from scene 0, headless: boot, consent,
// loading, menu, level select, race, results, Next, and round again for
// --races N races. With --autopilot a computer player answers the consent
// question, finds its way through the menu to the newest open level, drives,
// and leaves the results through Next (Restart after a lost race).
//
// One line per race (level, place, time, stars, coins, balance) and a
// progress line while a race runs: rewritten in place every second of game
// time on a terminal, a line every ten seconds elsewhere, none with --quiet.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct PlayOptions {
    bool autopilot = false;     // --autopilot
    int races = 1;              // --races N
    float skill = 0.8f;         // --skill 0..1
    std::string injectPath;     // --inject FILE
    std::string gameDataDir;    // --game-data DIR
    double maxSeconds = 900.0;  // --max-seconds: game seconds a race (or the way to it) may take
    bool keepReplays = false;   // --keep-replays: keep each race as a window run does (headless)
};

CLI::App* addPlayCommand(CLI::App& app, PlayOptions& options);

// The header options of a recording of a play session (--record's, and those
// of the races a window session keeps).
std::vector<std::pair<std::string, std::string>> playRecordOptions(const GlobalOptions& g,
                                                                   const PlayOptions& o);

// What a replay changes in a play run.
struct RunOutcome;
struct PlayReplay {
    bool active = false;
    std::string scriptPath;         // the recording
    RunOutcome* outcome = nullptr;  // when set, receives each race's result and the keys written
};

// Runs it; returns the exit code (0 the races were run, 1 the game got stuck
// or failed, 2 bad usage or data).
int runPlay(const GlobalOptions& g, const PlayOptions& o, const std::string& dataDir,
            const std::string& programPath, std::ostream& out, std::ostream& err,
            const PlayReplay& replay = {});

}  // namespace nitro::app
